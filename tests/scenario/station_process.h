// Whole program runs of the station, each in a process of its own: a run
// starts from zeroed station globals, as a new DOS process does, while the
// station directory on disk carries over from one run to the next.
//
//   StationDirectory dir;                       // hardware.zel, config, tmp, summary
//   ProgramRun run = RunStationProgram(dir.Path(), [](vpc::VirtualPc& pc) {
//       pc.op().When("Please select the choice.").Type("q");
//   });
//   EXPECT_TRUE(run.checksPassed);  EXPECT_TRUE(run.operatorDone);
//   EXPECT_EQ(run.exitCode, 0);
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "shell/startup.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace scenario {

// The 12 bytes of the default hardware.zel: 0x220, DMA 1, IRQ 7, no options.
inline const std::string kDefaultHardware("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);

using vpc::FileBytes;

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A station directory as the station's PC has it after its first start: the
// hardware file and the config, tmp, summary and records directories. Removed with
// everything in it when it goes.
class StationDirectory {
   public:
    explicit StationDirectory(const std::string& hardware = kDefaultHardware) {
        char pattern[] = "/tmp/zq410-station-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a station directory");
        path_ = pattern;
        for (const char* dir : {"config", "tmp", "summary", "records"})
            std::filesystem::create_directory(path_ + "/" + dir);
        WriteFile(path_ + "/hardware.zel", hardware);
    }
    ~StationDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    StationDirectory(const StationDirectory&) = delete;
    StationDirectory& operator=(const StationDirectory&) = delete;

    const std::string& Path() const { return path_; }
    std::string Bytes(const std::string& name) const { return FileBytes(path_ + "/" + name); }
    bool Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

   private:
    std::string path_;
};

// What one program run gave back.
struct ProgramRun {
    int exitCode = -1;          // the station's exit code (VirtualPc::Run's result)
    bool checksPassed = false;  // the child ended normally and no check in it failed
    bool operatorDone = false;  // ... and its operator took every step
    std::string report;         // what the run's report function returned
};

namespace detail {

// The checks recorded so far in this process: the running test's, or the
// process's own outside any test.
inline const ::testing::TestResult& Checks() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? *test->result() : ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
}

inline int FailedChecksFrom(int first) {
    const ::testing::TestResult& checks = Checks();
    int failed = 0;
    for (int i = first; i < checks.total_part_count(); ++i)
        if (checks.GetTestPartResult(i).failed()) ++failed;
    return failed;
}

// The child's exit status: the station's exit code, a bit for a failed
// check and one for an operator with steps left.
constexpr int kCodeMask = 0x3F;
constexpr int kFailedBit = 0x40;
constexpr int kOperatorLeftBit = 0x80;
constexpr unsigned kRunSeconds = 120;  // real time; a whole run takes well under a second

}  // namespace detail

// Runs StationMain once in a forked child, on a virtual PC whose current
// directory is stationDir. prepare scripts the operator and sets up the bench
// before the run; report, run after it with the exit code, returns a text for
// the caller. The
// virtual PC and everything the station did live and die in the child.
inline ProgramRun RunStationProgram(
    const std::string& stationDir, const std::function<void(vpc::VirtualPc&)>& prepare,
    const std::function<std::string(vpc::VirtualPc&, int exitCode)>& report = nullptr) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("cannot make a pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        close(channel[0]);
        // A station that spins without ever idling would hang the test;
        // the alarm ends such a run as failed instead.
        alarm(detail::kRunSeconds);
        int firstCheck = detail::Checks().total_part_count();
        int status = 0;
        {
            vpc::VirtualPc pc;
            // The station's directory, not the fresh one the virtual PC made.
            std::filesystem::current_path(stationDir);
            prepare(pc);
            int code = pc.Run([] { StationMain(); });
            status = (code >= 0 && code <= detail::kCodeMask) ? code : detail::kCodeMask;
            if (!pc.op().Done()) {
                std::fprintf(stderr, "the operator still waits: %s\n", pc.op().NextStep().c_str());
                status |= detail::kOperatorLeftBit;
            }
            std::string text = report ? report(pc, code) : std::string();
            for (std::size_t at = 0; at < text.size();) {
                ssize_t n = write(channel[1], text.data() + at, text.size() - at);
                if (n <= 0) break;
                at += std::size_t(n);
            }
            if (detail::FailedChecksFrom(firstCheck) > 0) status |= detail::kFailedBit;
        }
        close(channel[1]);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    close(channel[1]);
    ProgramRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        run.report.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
    int value = WEXITSTATUS(status);
    run.exitCode = value & detail::kCodeMask;
    run.operatorDone = (value & detail::kOperatorLeftBit) == 0;
    run.checksPassed = (value & detail::kFailedBit) == 0;
    return run;
}

}  // namespace scenario
