/*
 * Runs the FIFO test against a simulated board, healthy or with one fault, and judges it by its
 * result, its message on row 20 and its port trace. A passing test fills and drains 256 bytes
 * twice and ends with a reset, while a failing one stops at the first wrong flag or byte. The
 * helper does the set-up and hands back result and trace together.
 */
#include "chip/fifo_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip_bench.h"
#include "support/virtual_pc.h"

namespace {

using bench::Direction;
using chiptest::BoardInPc;

constexpr std::uint16_t kResetPort = chiptest::kBase + 0x6;
constexpr std::uint16_t kFifoPort = chiptest::kBase + 0xF;

// A result still at -1 means that the test never returned; 0 is a pass and 1 a failure.
struct FifoRun {
    int result = -1;
    std::vector<bench::TraceEntry> trace;
};

FifoRun RunFifoTest(vpc::VirtualPc& pc, const char* fault, bench::Setting value) {
    bench::BenchConfig config = BoardInPc();
    if (fault) chiptest::SetFault(config, fault, value);
    pc.ConfigureBench(config);
    chiptest::PrepareTestScreen();
    pc.Bench().SetTracing(true);
    FifoRun run;
    pc.Run([&] { run.result = FifoTest(); });
    run.trace = pc.Bench().Trace();
    return run;
}

int Count(const FifoRun& run, std::uint16_t port, Direction direction) {
    int n = 0;
    // Each comparison adds 1 when both port and direction match and 0 otherwise.
    for (const bench::TraceEntry& e : run.trace) n += e.port == port && e.direction == direction;
    return n;
}

TEST(FifoTest, StuckFlagFailsBeforeAnyByteIsWritten) {
    vpc::VirtualPc pc;
    FifoRun run = RunFifoTest(pc, "fifo_flag_stuck", 1);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(Count(run, kFifoPort, Direction::kOut), 0);
    // The flag is checked before the fill, which is why no byte reaches the FIFO port.
    EXPECT_EQ(pc.Text(20, 3, 27), "FIFO Flag for Empty -- Fail");
}

TEST(FifoTest, DroppedByteFailsAtTheFirstShiftedByte) {
    vpc::VirtualPc pc;
    FifoRun run = RunFifoTest(pc, "fifo_drop_byte", 100);  // the byte 0x63 is lost
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(Count(run, kFifoPort, Direction::kOut), 256);
    EXPECT_EQ(Count(run, kFifoPort, Direction::kIn), 100);  // read 100 gives 0x64, not 0x63
    EXPECT_EQ(pc.Text(20, 3, 26), "FIFO RAM Read Test -- Fail");
    // The failing path leaves the chip as it is: only the reset at the start.
    EXPECT_EQ(Count(run, kResetPort, Direction::kOut), 2);
}

TEST(FifoTest, SecondDrainMismatchEndsWithoutAFlagCheck) {
    vpc::VirtualPc pc;
    // Byte 300 lies beyond the first 256, so the first drain passes and the mismatch appears in
    // the second.
    FifoRun run = RunFifoTest(pc, "fifo_alter_byte", 300);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(pc.Text(20, 3, 52), "FIFO Flag Should Be Empty After Read Test (2)-- Fail");
    EXPECT_EQ(run.trace.back().port, kFifoPort);
    EXPECT_EQ(run.trace.back().direction, Direction::kIn);
}

TEST(FifoTest, PassEndsWithAResetAfterTheLastByte) {
    vpc::VirtualPc pc;
    FifoRun run = RunFifoTest(pc, nullptr, 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Count(run, kFifoPort, Direction::kOut), 512);
    EXPECT_EQ(Count(run, kFifoPort, Direction::kIn), 512);
    ASSERT_GE(run.trace.size(), 2u);
    const bench::TraceEntry& release = run.trace.back();
    EXPECT_EQ(release.port, kResetPort);
    EXPECT_EQ(release.value, 0);
    // The positions of the last FIFO access and the last reset assertion are kept, so the reset at
    // the start cannot be mistaken for the final one.
    std::size_t lastFifo = 0, lastAssert = 0;
    for (std::size_t i = 0; i < run.trace.size(); ++i) {
        if (run.trace[i].port == kFifoPort) lastFifo = i;
        if (run.trace[i].port == kResetPort && run.trace[i].value == 1) lastAssert = i;
    }
    EXPECT_GT(lastAssert, lastFifo);
    // A pass writes no message, so the text prepared on row 20 must still be there.
    EXPECT_EQ(pc.Text(20, 3, 18), chiptest::kUntouchedDetail);
}

}  // namespace
