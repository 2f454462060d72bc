// Child programs and signals on the host.
#include "host/process.h"
#include "support/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host {
namespace {

class ProcessTest : public testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/host_process_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        signals::Install();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text, mode_t mode) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string Read(const std::string& name) { return vpc::FileBytes(dir_ + "/" + name); }

    std::string dir_;
};

TEST_F(ProcessTest, ResultIsTheExitStatusOrMinusOneWhenNotStarted) {
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {Write("seven.exe", "#!/bin/sh\nexit 7\n", 0755), 7},
        {Write("zero.exe", "#!/bin/sh\nexit 0\n", 0755), 0},
        {Write("killed.exe", "#!/bin/sh\nkill -KILL $$\n", 0755), 128 + SIGKILL},
        {dir_ + "/missing.exe", -1},
        {Write("plain.exe", "#!/bin/sh\nexit 0\n", 0644), -1},  // not executable
        {Write("garbage.exe",
               "\x7f"
               "ELF nonsense",
               0755),
         -1},        // not a program
        {dir_, -1},  // a directory
    };
    for (const Case& c : cases) {
        const char* argv[] = {"prog", nullptr};
        EXPECT_EQ(RunChild(c.path, argv), c.expected) << c.path;
    }
}

TEST_F(ProcessTest, ChildGetsItsArgumentsAndTheEnvironmentWithoutAShell) {
    std::string path =
        Write("args.exe", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" \"$HOST_TEST_VALUE\" > \"$OUT\"\n",
              0755);
    setenv("HOST_TEST_VALUE", "kept", 1);
    setenv("OUT", (dir_ + "/out.txt").c_str(), 1);
    // Shell characters reach the child as they are.
    const char* argv[] = {"args.exe", "a b", "$HOME;*", nullptr};
    ASSERT_EQ(RunChild(path, argv), 0);
    EXPECT_EQ(Read("out.txt"), "2|a b|$HOME;*|kept|");
}

TEST_F(ProcessTest, ChildInheritsAnIgnoredCtrlCAndNothingElseOfTheStationsSignals) {
    // Ctrl+C does nothing in the station's programs either; a write beyond
    // the file-size limit is theirs to handle as the system does.
    std::string path = Write("interrupted.exe",
                             "#!/bin/sh\n"
                             "kill -INT $$\n"
                             "ignored=$(awk '/^SigIgn/ {print $2}' /proc/$$/status)\n"
                             "[ $((0x$ignored & 0x1000000)) = 0 ] || exit 3\n"
                             "exit 5\n",
                             0755);
    const char* argv[] = {"interrupted.exe", nullptr};
    EXPECT_EQ(RunChild(path, argv), 5);
    // Ctrl+C meant for the child is not left for the station.
    EXPECT_EQ(signals::TakeInterrupts(), 0);
    std::string ended = Write("ended.exe", "#!/bin/sh\nkill -TERM $$\nsleep 5\nexit 0\n", 0755);
    const char* endedArgv[] = {"ended.exe", nullptr};
    EXPECT_EQ(RunChild(ended, endedArgv), 128 + SIGTERM);
}

TEST_F(ProcessTest, ChildGetsTheStandardFilesAndNoOtherOfTheStation) {
    int open = ::open("/dev/null", O_RDONLY);  // a station file left open, no close-on-exec
    ASSERT_GT(open, 2);
    std::string script = "#!/bin/sh\n[ -e /proc/$$/fd/" + std::to_string(open) +
                         " ] && exit 1\n[ -e /proc/$$/fd/1 ] || exit 2\nexit 0\n";
    std::string path = Write("files.exe", script, 0755);
    const char* argv[] = {"files.exe", nullptr};
    EXPECT_EQ(RunChild(path, argv), 0);
    close(open);
}

// A terminating signal is kept until the process ends, so these run in a
// process of their own.
TEST_F(ProcessTest, TerminationWhileWaitingIsPassedToTheChild) {
    std::string path =
        Write("long.exe", "#!/bin/sh\nkill -TERM $PPID\nsleep 3 >/dev/null 2>&1\nexit 0\n", 0755);
    auto run = [&path] {
        const char* argv[] = {"long.exe", nullptr};
        int code = RunChild(path, argv);
        std::exit(code == 128 + SIGTERM && signals::TerminationSignal() == SIGTERM ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Each signal that would end the process, sent by another process, is
// noted for the main flow, which ends through its exit path.
class EndingSignal : public ProcessTest, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, IsNotedAsTheEndForTheMainFlow) {
    int number = GetParam();
    auto sent = [number] {
        pid_t sender = fork();
        if (sender == 0) {
            kill(getppid(), number);
            _exit(0);
        }
        waitpid(sender, nullptr, 0);
        for (int i = 0; i < 100 && !signals::AnyPending(); ++i) usleep(10000);
        std::exit(signals::TerminationSignal() == number ? 0 : 1);
    };
    EXPECT_EXIT(sent(), testing::ExitedWithCode(0), "");
}

std::vector<int> EndingSignals() {
    std::vector<int> all = {SIGHUP,  SIGTERM, SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,   SIGPIPE,
                            SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGVTALRM, SIGSTKFLT, SIGSEGV,
                            SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS};
    all.push_back(SIGRTMIN);
    all.push_back(SIGRTMAX);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(EndingSignals()),
                         [](const testing::TestParamInfo<int>& info) {
                             if (info.param == SIGRTMIN) return std::string("RTMIN");
                             if (info.param == SIGRTMAX) return std::string("RTMAX");
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(ProcessTest, AWriteBeyondTheFileSizeLimitFailsWithoutEndingTheProcess) {
    std::string path = dir_ + "/big.txt";
    auto write = [&path] {
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char bytes[32] = {};
        ssize_t first = ::write(fd, bytes, sizeof bytes);
        ssize_t second = ::write(fd, bytes, sizeof bytes);
        int error = errno;
        std::exit(first == 16 && second == -1 && error == EFBIG ? 0 : 1);
    };
    EXPECT_EXIT(write(), testing::ExitedWithCode(0), "");
}

// A real fault cannot go back to the main flow: the terminal is put back
// from the handler, and the fault takes its course.
TEST_F(ProcessTest, AFaultPutsTheTerminalBackFromTheHandler) {
    auto died = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(
        {
            dup2(2, 1);  // what would reach the terminal, where the test sees it
            signals::SetCrashRestore(nullptr, "<terminal put back>");
            raise(SIGSEGV);
            std::exit(0);  // a fault the process raised itself is not returned from
        },
        died, "<terminal put back>");
}

TEST_F(ProcessTest, SignalsAreNotedForTheMainFlow) {
    raise(SIGWINCH);
    raise(SIGINT);
    raise(SIGINT);
    EXPECT_TRUE(signals::AnyPending());
    EXPECT_TRUE(signals::TakeResize());
    EXPECT_FALSE(signals::TakeResize());
    EXPECT_EQ(signals::TakeInterrupts(), 2);
    EXPECT_FALSE(signals::AnyPending());
    EXPECT_EQ(signals::TerminationSignal(), 0);
    EXPECT_EXIT(
        {
            raise(SIGHUP);
            raise(SIGTERM);  // the first one counts
            std::exit(signals::TerminationSignal() == SIGHUP && signals::AnyPending() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace host
