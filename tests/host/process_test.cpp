// Child programs and signals on the host.
#include "host/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& text, mode_t mode) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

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

TEST_F(ProcessTest, ChildStartsWithDefaultSignalHandling) {
    // The station's handlers must not make the child immune to Ctrl+C.
    std::string path = Write("interrupted.exe", "#!/bin/sh\nkill -INT $$\nsleep 5\nexit 0\n", 0755);
    const char* argv[] = {"interrupted.exe", nullptr};
    EXPECT_EQ(RunChild(path, argv), 128 + SIGINT);
    // Ctrl+C meant for the child is not left for the station.
    EXPECT_EQ(signals::TakeInterrupts(), 0);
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
