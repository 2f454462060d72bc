// The host PC with a pipe for its keyboard: keys, interrupts from keys and
// signals, programs, the bench file and the one way out.
#include "host/host_pc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iterator>
#include <string>

#include "shell/startup.h"
#include "support/watchdog.h"
#include "support/file_bytes.h"

namespace host {
namespace {

int breaks = 0;
void CountBreak() {
    ++breaks;
}

// The signal comes to this process after the time, from a timer of its own.
void SignalAfter(int number, long millis) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = number;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) std::exit(97);
    itimerspec when{};
    when.it_value.tv_sec = millis / 1000;
    when.it_value.tv_nsec = millis % 1000 * 1000000L;
    timer_settime(timer, 0, &when, nullptr);
}

class HostPcTest : public testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/host_pc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        ASSERT_EQ(pipe(keyboard_), 0);
        savedStdin_ = dup(0);
        ASSERT_GE(dup2(keyboard_[0], 0), 0);
        breaks = 0;
    }
    void TearDown() override {
        dup2(savedStdin_, 0);
        close(savedStdin_);
        close(keyboard_[0]);
        close(keyboard_[1]);
        (void)!chdir(previous_);
        std::free(previous_);
        std::filesystem::remove_all(dir_);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(keyboard_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void WriteFile(const std::string& name, const std::string& text, mode_t mode = 0644) {
        std::ofstream(name) << text;
        chmod(name.c_str(), mode);
    }

    std::string dir_;
    char* previous_ = nullptr;
    int keyboard_[2] = {-1, -1};
    int savedStdin_ = -1;
};

TEST_F(HostPcTest, TypedBytesBecomeKeysAndCtrlCRaisesInterrupt23h) {
    HostPc pc;
    pc.SetVector(0x23, CountBreak);
    Type("q\x1b[A\x03x");
    ASSERT_TRUE(pc.BiosKeyWaiting(false));
    EXPECT_EQ(pc.BiosReadKey(), 0x1071);
    EXPECT_EQ(pc.BiosReadKey(), pc::key::kUp);
    EXPECT_EQ(breaks, 1);  // not a key in the buffer
    EXPECT_EQ(pc.BiosReadKey(), 0x2D78);
    EXPECT_FALSE(pc.BiosKeyWaiting(false));

    // The console view of an extended key: 0, then the scan code.
    Type("\x1b[B");
    EXPECT_EQ(pc.ConsoleReadChar(), 0);
    EXPECT_EQ(pc.ConsoleReadChar(), 0x50);
}

TEST_F(HostPcTest, SigintRaisesInterrupt23hAtTheNextPoll) {
    HostPc pc;
    pc.SetVector(0x23, CountBreak);
    raise(SIGINT);
    EXPECT_EQ(breaks, 0);  // never from inside the signal handler
    pc.BiosKeyWaiting(false);
    EXPECT_EQ(breaks, 1);
    pc.BiosKeyWaiting(false);
    EXPECT_EQ(breaks, 1);
}

TEST_F(HostPcTest, LoneEscIsAKeyWhileTheStationWaits) {
    HostPc pc;
    Type("\x1b");
    bool waiting = false;
    for (int poll = 0; poll < 5 && !waiting; ++poll) waiting = pc.BiosKeyWaiting(true);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(pc.BiosReadKey(), pc::key::kEscape);
}

// Enter and Esc typed together (a scanner, a fast typist): a poll that must
// not wait still finds the Esc once Enter is read. Esc with a key in one
// burst is Alt with the key.
TEST_F(HostPcTest, AnEscThatHasArrivedCountsAtOnceAndEscWithAKeyIsAlt) {
    HostPc pc;
    Type("\r\x1b");
    ASSERT_TRUE(pc.BiosKeyWaiting(false));
    EXPECT_EQ(pc.BiosReadKey(), pc::key::kEnter);
    ASSERT_TRUE(pc.BiosKeyWaiting(false));
    EXPECT_EQ(pc.BiosReadKey(), pc::key::kEscape);
    EXPECT_FALSE(pc.BiosKeyWaiting(false));

    Type(
        "\x1bq\x1b"
        "1");
    ASSERT_TRUE(pc.BiosKeyWaiting(false));
    EXPECT_EQ(pc.BiosReadKey(), 0x1000);
    ASSERT_TRUE(pc.BiosKeyWaiting(false));
    EXPECT_EQ(pc.BiosReadKey(), 0x7800);
    EXPECT_FALSE(pc.BiosKeyWaiting(false));
}

TEST_F(HostPcTest, EveryBusAccessTakesAMicrosecond) {
    HostPc pc;
    std::uint64_t before = pc.NowMicros();
    for (int i = 0; i < 200; ++i) pc.InPort(0x3F8);
    EXPECT_GE(pc.NowMicros() - before, 200u);
}

TEST_F(HostPcTest, ProgramsRunFromTheCurrentDirectory) {
    HostPc pc;
    WriteFile("sumprint.exe", "#!/bin/sh\n[ \"$1\" = only ] || exit 9\nexit 4\n", 0755);
    const char* argv[] = {"sumprint.exe", "only", nullptr};
    EXPECT_EQ(pc.RunProgram("sumprint.exe", argv), 4);
    EXPECT_EQ(pc.RunProgram("SUMPRINT.EXE", argv), 4);  // found whatever the case
    EXPECT_EQ(pc.RunProgram("vplay.com", argv), -1);
}

TEST_F(HostPcTest, StandardOutputThatIsNoTerminalGetsARefusedMode) {
    if (isatty(1)) GTEST_SKIP() << "standard output is a terminal here";
    HostPc pc;
    EXPECT_EQ(pc.GetVideoMode(), 1);
}

TEST_F(HostPcTest, BenchFileLineItRefusesIsReported) {
    HostPc pc;
    std::string error;
    EXPECT_TRUE(pc.LoadBench(&error));  // no file: the default bench
    WriteFile(HostPc::kBenchFile, "[board]\npresent = yes\nbase = 0x220\n[faults]\nbogus = 1\n");
    EXPECT_FALSE(pc.LoadBench(&error));
    EXPECT_NE(error.find("bench.ini:5"), std::string::npos) << error;
}

TEST_F(HostPcTest, ATraceFileThatCannotBeOpenedIsReported) {
    HostPc pc;
    std::string error;
    WriteFile(HostPc::kBenchFile, "[trace]\nfile = no-such-dir/trace.txt\n");
    EXPECT_FALSE(pc.LoadBench(&error));
    EXPECT_NE(error.find("[trace] file"), std::string::npos) << error;
}

TEST_F(HostPcTest, ANamedPipeAtTheBenchFileIsRefusedAtOnce) {
    vpc::Watchdog watchdog(10);
    ASSERT_EQ(mkfifo(HostPc::kBenchFile, 0666), 0);
    HostPc pc;
    std::string error;
    EXPECT_FALSE(pc.LoadBench(&error));
    EXPECT_EQ(error, "bench.ini: cannot be read");
}

// A named pipe at hardware.zel is a file that cannot be opened: the station
// warns and waits for a key, and SIGTERM ends it there.
TEST_F(HostPcTest, ANamedPipeAtTheHardwareFileBlocksNeitherTheStationNorSigterm) {
    ASSERT_EQ(mkfifo("hardware.zel", 0666), 0);
    auto run = [] {
        vpc::Watchdog watchdog(10);
        if (!std::freopen("console.txt", "w", stdout)) std::exit(98);
        HostPc pc;
        pc::Machine::Install(&pc);
        SignalAfter(SIGTERM, 300);
        StationMain();
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(128 + SIGTERM), "");
    std::string console = vpc::FileBytes("console.txt");
    EXPECT_EQ(console.rfind("Warning : Cannot Find Hardware Information File\n", 0), 0u) << console;
}

TEST_F(HostPcTest, ExitProcessEndsWithTheCode) {
    auto end = [] {
        HostPc pc;
        pc.ExitProcess(5);
    };
    EXPECT_EXIT(end(), testing::ExitedWithCode(5), "");
}

// The station's refusal has no line end of its own; the shell's prompt must
// not run on after it.
TEST_F(HostPcTest, AMessageBeforeTheScreenGetsItsLineEndedAtTheEnd) {
    auto end = [] {
        if (!std::freopen("out.txt", "w", stdout)) std::exit(9);
        HostPc pc;
        pc.ConsoleWrite("video must be in 80 column test mode");
        pc.ExitProcess(1);
    };
    EXPECT_EXIT(end(), testing::ExitedWithCode(1), "");
    std::string text = vpc::FileBytes("out.txt");
    EXPECT_EQ(text, "video must be in 80 column test mode\n");
}

TEST_F(HostPcTest, TerminationSignalEndsThroughTheExitPath) {
    auto end = [] {
        HostPc pc;
        raise(SIGTERM);
        pc.BiosKeyWaiting(false);
        std::exit(0);  // not reached
    };
    EXPECT_EXIT(end(), testing::ExitedWithCode(128 + SIGTERM), "");
}

// A read that waits for its key sleeps until one comes, with no tick to wake
// it; a signal that ends the station still ends it there.
TEST_F(HostPcTest, AReadThatWaitsForItsKeyEndsAtASignal) {
    auto run = [] {
        HostPc pc;
        SignalAfter(SIGTERM, 300);
        SignalAfter(SIGKILL, 10000);  // a read that no signal ends fails, not hangs
        pc.BiosReadKey();
        std::exit(0);  // not reached
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(128 + SIGTERM), "");
}

// A poll for a loop that shows the time of day answers "no key" only once
// the time it shows has moved on, not at the next tick.
TEST_F(HostPcTest, APollForTheSecondAnswersOnceTheSecondHasChanged) {
    HostPc pc;
    char before[9], after[9];
    pc.DosTime(before);
    EXPECT_FALSE(pc.BiosKeyWaitingThisSecond());
    pc.DosTime(after);
    EXPECT_STRNE(before, after);
    Type("a");
    EXPECT_TRUE(pc.BiosKeyWaitingThisSecond());
    EXPECT_EQ(pc.BiosReadKey(), 0x1E61);
}

// The name in the station's records: ZQ_STATION, or the host's name when it
// is unset or empty.
TEST_F(HostPcTest, TheStationsNameIsItsSettingOrTheHostsName) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    HostPc pc;
    setenv("ZQ_STATION", "LINE1 ST4", 1);
    EXPECT_EQ(pc.StationName(), "LINE1 ST4");
    setenv("ZQ_STATION", "", 1);
    EXPECT_EQ(pc.StationName(), host);
    unsetenv("ZQ_STATION");
    EXPECT_EQ(pc.StationName(), host);
    char text[4];
    pc::Machine::Install(&pc);
    setenv("ZQ_STATION", "LINE1 ST4", 1);
    pc::StationName(text, sizeof text);
    EXPECT_STREQ(text, "LIN");  // cut to fit
    unsetenv("ZQ_STATION");
    pc::Machine::Install(nullptr);
}

}  // namespace
}  // namespace host
