/*
 * Drives a bench through DeviceBus port accesses and checks what comes back: the value of an
 * unanswered port, the trace kept in memory and the trace file. DeviceBus moves its clock 1 us
 * before every access, so the expected times can be counted access by access. The nested cases
 * install a handler in the vector table that writes a port while an outer access is still under
 * way. The trace file path is part of the configuration, and a failure to open it is read from
 * TraceFileError().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/watchdog.h"
#include "device_bus.h"
#include "support/file_bytes.h"

namespace {

using bench::Direction;
using bench::TraceEntry;
using bench_test::BoardInPc;
using bench_test::DeviceBus;

TEST(Bus, APortNoDeviceAnswersReadsFF) {
    DeviceBus pc;
    for (std::uint16_t port : {0x3F8, 0x388, 0x220, 0x201, 0x80, 0xFFFF}) {
        // The write comes first so that a port which merely kept its last value would read back
        // 0x12 and fail.
        pc.Out(port, 0x12);
        EXPECT_EQ(pc.In(port), 0xFF) << port;
    }
}

TEST(Bus, TraceIsOffUntilSwitchedOnAndThenRecordsEveryAccess) {
    DeviceBus pc;
    pc.In(0x21);
    EXPECT_TRUE(pc.bench.Trace().empty());
    pc.bench.SetTracing(true);
    pc.Out(0x21, 0xFF);
    // Taken after the Out, so it is the time of that access itself; the two reads then fall at
    // time + 1 and time + 2.
    std::uint64_t time = pc.cpu.now;
    pc.In(0x21);
    pc.In(0x3F8);
    EXPECT_EQ(pc.bench.Trace(), (std::vector<TraceEntry>{{0x21, Direction::kOut, 0xFF, time},
                                                         {0x21, Direction::kIn, 0xFF, time + 1},
                                                         {0x3F8, Direction::kIn, 0xFF, time + 2}}));
    pc.bench.ClearTrace();
    EXPECT_TRUE(pc.bench.Trace().empty());
}

// A board whose first 0xF2 raises a second request when it is acknowledged,
// with a handler that only ends the interrupt, so that the main code's read
// of the read status is the access that brings the second one in.
class NestedAccesses : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(config.SetFault("irq_extra", 1));
        pc.bench.Configure(config);
        pc.cpu.vectors[0x0F] = [this] { pc.Out(0x20, 0x67); };
        pc.Out(0x21, 0x38);
        pc.bench.SetTracing(true);
        // The clock moves before the access reaches the bench, so the 0xF2 write is stamped now +
        // 1.
        start = pc.cpu.now + 1;
        pc.Out(0x22C, 0xF2);
        pc.In(0x22E);
    }
    // The handler runs with interrupts off, as the processor takes it.
    std::vector<TraceEntry> Expected() const {
        return {{0x22C, Direction::kOut, 0xF2, start, true},
                {0x20, Direction::kOut, 0x67, start + 1, false},
                {0x22E, Direction::kIn, 0x00, start + 2, true},
                {0x20, Direction::kOut, 0x67, start + 3, false}};
    }
    bench::BenchConfig config = BoardInPc();
    DeviceBus pc;
    std::uint64_t start = 0;
};

TEST_F(NestedAccesses, AnAccessIsListedBeforeThoseMadeInsideIt) {
    EXPECT_EQ(pc.bench.Trace(), Expected());
}

TEST(Bus, TheTraceFileIsAppendedToInTheSameOrder) {
    std::string dir = testing::TempDir() + "bench_trace_test";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/trace.txt";
    std::ofstream(path) << "kept\n";
    bench::BenchConfig config = BoardInPc();
    config.traceFile = path;
    ASSERT_TRUE(config.SetFault("irq_extra", 1));
    {
        DeviceBus pc(config);
        EXPECT_EQ(pc.bench.TraceFileError(), "");
        pc.cpu.vectors[0x0F] = [&] { pc.Out(0x20, 0x67); };
        pc.Out(0x21, 0x38);
        pc.Out(0x22C, 0xF2);
        pc.In(0x22E);
        pc.bench.Configure(config);  // the same file: still appended to
        pc.In(0x3E8);
    }
    // Compared after the block has ended and the bench is destroyed, so the result does not depend
    // on when the lines are written out.
    EXPECT_EQ(vpc::FileBytes(path),
              "kept\n"
              "           1 out 0x0021 0x38\n"
              "           2 out 0x022C 0xF2\n"
              "           3 out 0x0020 0x67\n"
              "           4 in  0x022E 0x00\n"
              "           5 out 0x0020 0x67\n"
              "           6 in  0x03E8 0xFF\n");
    std::filesystem::remove_all(dir);
}

TEST(Bus, ATraceFileThatCannotBeOpenedIsReportedAndTheBenchRuns) {
    bench::BenchConfig config = BoardInPc();
    config.traceFile = "/nonexistent/dir/trace.txt";
    DeviceBus pc(config);
    EXPECT_NE(pc.bench.TraceFileError().find("/nonexistent/dir/trace.txt"), std::string::npos);
    EXPECT_EQ(pc.In(0x22E), 0x00);
}

TEST(Bus, ANamedPipeWithoutAReaderAsTheTraceFileIsReportedAtOnce) {
    // Opening a pipe for writing normally blocks until a reader appears; the watchdog is there for
    // that case.
    vpc::Watchdog watchdog(10);
    std::string path = testing::TempDir() + "bench_trace_pipe";
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    bench::BenchConfig config = BoardInPc();
    config.traceFile = path;
    DeviceBus pc(config);
    // ENXIO is what POSIX returns for a non-blocking, write-only open of a pipe that nobody reads.
    EXPECT_EQ(pc.bench.TraceFileError(),
              path + ": cannot be opened for the trace: " + std::strerror(ENXIO));
    std::filesystem::remove(path);
}

}  // namespace
