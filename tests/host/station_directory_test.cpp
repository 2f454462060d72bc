// The station directory as the host prepares it at start: held by one
// station at a time until that process ends, however it ends; its folders
// made; a killed run's temporary files cleared.
#include "host/station_directory.h"
#include "support/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace host {
namespace {

namespace fs = std::filesystem;

using vpc::FileBytes;

class StationDirectoryTest : public testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/station_dir_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        for (pid_t pid : {holder_, program_}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // Another station: a process that holds the directory, starts a child
    // program that outlives it (run as the station runs its programs), and
    // waits to be ended.
    void StartHolder() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holder_ = fork();
        ASSERT_GE(holder_, 0);
        if (holder_ == 0) {
            std::string error;
            char held = HoldStationDirectory(&error) ? 'y' : 'n';
            // Ready once the program runs: until its exec it shares the station's descriptors.
            int started[2];
            if (pipe2(started, O_CLOEXEC) != 0) _exit(1);
            pid_t program = fork();
            if (program == 0) {
                execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(started[1]);
            char none;
            while (read(started[0], &none, 1) > 0) {
            }
            (void)!write(ready[1], &held, 1);
            (void)!write(ready[1], &program, sizeof program);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char held = 0;
        ASSERT_EQ(read(ready[0], &held, 1), 1);
        ASSERT_EQ(read(ready[0], &program_, sizeof program_), ssize_t(sizeof program_));
        close(ready[0]);
        ASSERT_EQ(held, 'y');
    }
    // A station started now, in a process of its own so that this one holds
    // nothing: whether it holds the directory, and its reason when not.
    static bool SecondStationHolds(std::string* error) {
        int result[2];
        if (pipe(result) != 0) return false;
        pid_t second = fork();
        if (second == 0) {
            std::string reason;
            std::string answer = (HoldStationDirectory(&reason) ? "y" : "n") + reason;
            (void)!write(result[1], answer.data(), answer.size());
            _exit(0);
        }
        close(result[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, std::size_t(n));
        close(result[0]);
        waitpid(second, nullptr, 0);
        *error = answer.empty() ? "no answer" : answer.substr(1);
        return answer.rfind('y', 0) == 0;
    }
    std::string Refusal() const {
        return "Another station (process " + std::to_string(holder_) +
               ") is running in this station directory.";
    }

    void EndHolder(int signal) {
        kill(holder_, signal);
        int status = 0;
        ASSERT_EQ(waitpid(holder_, &status, 0), holder_);
        holder_ = -1;
    }

    fs::path dir_;
    fs::path previous_;
    pid_t holder_ = -1;
    pid_t program_ = -1;
};

TEST_F(StationDirectoryTest, ASecondStationIsRefusedAndTheHoldEndsWithTheProcess) {
    for (int ending : {SIGKILL, SIGTERM, SIGHUP}) {
        StartHolder();
        std::string error;
        EXPECT_FALSE(SecondStationHolds(&error)) << strsignal(ending);
        EXPECT_EQ(error, Refusal());
        // The child program it started is still running, and holds nothing.
        EndHolder(ending);
        ASSERT_EQ(kill(program_, 0), 0);
        EXPECT_TRUE(SecondStationHolds(&error)) << strsignal(ending) << ": " << error;
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
        program_ = -1;
    }
}

// The hold is on the directory, not on a name in it: with station.lck
// removed, or replaced by a file of its own, a second station is still
// refused, and told which process holds the directory.
TEST_F(StationDirectoryTest, TheHoldOutlastsTheLockFile) {
    for (bool replaced : {false, true}) {
        StartHolder();
        ASSERT_TRUE(fs::remove(kLockFile));
        if (replaced) std::ofstream(kLockFile) << "";
        std::string error;
        EXPECT_FALSE(SecondStationHolds(&error)) << (replaced ? "replaced" : "removed");
        EXPECT_EQ(error, Refusal());
        EXPECT_EQ(fs::exists(kLockFile), replaced) << "the refused station made nothing";
        EndHolder(SIGTERM);
        EXPECT_TRUE(SecondStationHolds(&error)) << error;
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
        program_ = -1;
    }
}

// A station of an earlier version holds station.lck alone: it keeps a
// station out too.
TEST_F(StationDirectoryTest, AStationHoldingOnlyTheLockFileKeepsTheDirectory) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
        int fd = open(kLockFile, O_RDWR | O_CREAT, 0666);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        char held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');
    std::string error;
    EXPECT_FALSE(SecondStationHolds(&error));
    EXPECT_EQ(error, Refusal());
}

TEST_F(StationDirectoryTest, ALockFileThatIsALinkOrNoRegularFileIsNotUsed) {
    std::ofstream("outside.txt") << "outside";
    fs::create_symlink(dir_ / "outside.txt", kLockFile);
    std::string error;
    EXPECT_FALSE(HoldStationDirectory(&error));
    EXPECT_EQ(error.rfind(std::string("This station directory cannot be held: ") + kLockFile, 0),
              0u)
        << error;
    EXPECT_EQ(FileBytes("outside.txt"), "outside");
    fs::remove(kLockFile);
    ASSERT_EQ(mkfifo(kLockFile, 0666), 0);
    EXPECT_FALSE(HoldStationDirectory(&error));
    EXPECT_EQ(error, std::string("This station directory cannot be held: ") + kLockFile +
                         ": not a regular file");
}

TEST_F(StationDirectoryTest, TheMissingFoldersAreMadeAndTheOthersKept) {
    for (const std::set<std::string>& present :
         {std::set<std::string>{}, {"config"}, {"tmp", "summary"}, {"config", "tmp", "summary"},
          {"records"}}) {
        for (const std::string& folder : present) {
            fs::create_directory(folder);
            std::ofstream(folder + "/kept") << folder;
        }
        std::string error;
        EXPECT_TRUE(MakeStationFolders(&error)) << error;
        for (const char* folder : kStationFolders) {
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
            std::set<std::string> entries;
            for (const auto& entry : fs::directory_iterator(folder))
                entries.insert(entry.path().filename());
            EXPECT_EQ(entries, present.count(folder) ? std::set<std::string>{"kept"}
                                                     : std::set<std::string>{})
                << folder;
            fs::remove_all(folder);
        }
    }
}

// A folder of the name in another case is the station's folder: no twin is
// made beside it, and what a killed run left in it is cleared.
TEST_F(StationDirectoryTest, AFolderInAnyCaseIsTheFolder) {
    for (const char* folder : {"CONFIG", "Tmp", "SUMMARY"}) {
        fs::create_directory(folder);
        std::ofstream(std::string(folder) + "/kept") << folder;
    }
    std::ofstream("tmp") << "a file named tmp";
    std::ofstream("Tmp/L0042.bak.77.$$$") << "cut short";
    std::string error;
    EXPECT_TRUE(MakeStationFolders(&error)) << error;
    RemoveStaleTemporaryFiles();
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(".")) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, (std::set<std::string>{"CONFIG", "Tmp", "tmp", "SUMMARY", "records"}));
    for (const char* folder : {"CONFIG", "Tmp", "SUMMARY"})
        EXPECT_EQ(FileBytes(std::string(folder) + "/kept"), folder);
    EXPECT_FALSE(fs::exists("Tmp/L0042.bak.77.$$$"));
}

TEST_F(StationDirectoryTest, AFolderThatCannotBeMadeIsTold) {
    std::ofstream("tmp") << "a file named tmp";
    std::string error;
    EXPECT_FALSE(MakeStationFolders(&error));
    EXPECT_EQ(error, "The folder tmp cannot be made: something else has its name");
    EXPECT_EQ(FileBytes("tmp"), "a file named tmp");
}

TEST_F(StationDirectoryTest, AKilledRunsTemporaryFilesGoFromTheDirectoryAndItsFolders) {
    std::string error;
    ASSERT_TRUE(MakeStationFolders(&error)) << error;
    fs::create_directory("sounds");
    for (const char* path : {"hardware.zel.77.$$$", "config/product.men.77.$$$",
                             "tmp/L0042.bak.77-2.$$$", "summary/sum1290.txt.77.$$$",
                             "sounds/take.77.$$$", "tmp/L0042.bak"})
        std::ofstream(path) << "cut short";
    RemoveStaleTemporaryFiles();
    for (const char* gone : {"hardware.zel.77.$$$", "config/product.men.77.$$$",
                             "tmp/L0042.bak.77-2.$$$", "summary/sum1290.txt.77.$$$"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // Only the station's own places: anything else is not its to clear.
    EXPECT_TRUE(fs::exists("sounds/take.77.$$$"));
    EXPECT_TRUE(fs::exists("tmp/L0042.bak"));
}

}  // namespace
}  // namespace host
