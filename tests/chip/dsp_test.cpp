/*
 * Runs the chip's reset, write and read routines on a virtual PC with a simulated board and checks
 * time in timer ticks, port accesses and the globals they leave behind. A bench configuration,
 * often with one fault set, goes into the PC first; the routine then runs and the recorded port
 * trace is compared with the expected counts. The routines share gwDspByte, the last byte read,
 * and gwDspFaults, the count of write time-outs. The later tests follow that count to its limit,
 * where the program stops and the interrupt vectors must be back.
 */
#include "chip/dsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bench/bench.h"
#include "files/hardware_file.h"
#include "shell/vectors.h"
#include "support/virtual_pc.h"

namespace {

// A board plugged straight into the PC, powered from the start.
bench::BenchConfig BoardInThePc() {
    bench::BenchConfig config;
    config.fixture.present = false;
    return config;
}

// An unknown fault name fails the test here; otherwise the case would quietly run on a healthy
// board. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
bench::BenchConfig WithFault(const char* name, bench::Setting value) {
    bench::BenchConfig config = BoardInThePc();
    EXPECT_TRUE(config.SetFault(name, value)) << name;
    return config;
}

int Count(const std::vector<bench::TraceEntry>& trace, std::uint16_t port,
          bench::Direction direction) {
    int count = 0;
    for (const bench::TraceEntry& entry : trace)
        if (entry.port == port && entry.direction == direction) ++count;
    return count;
}

TEST(TickDelay, ZeroTicksReturnsAtOnce) {
    vpc::VirtualPc pc;
    std::uint64_t before = pc.Micros();
    TickDelay(0);
    EXPECT_EQ(pc.Micros(), before);
}

TEST(TickDelay, EndsAtTheTickBoundaryThatCompletesTheCount) {
    vpc::VirtualPc pc;
    pc.AdvanceMicros(vpc::kTickMicros / 2);  // start in the middle of a tick
    std::uint32_t ticks = pc.Ticks();
    std::uint64_t micros = pc.Micros();
    TickDelay(3);
    EXPECT_EQ(pc.Ticks(), ticks + 3);
    // The first tick is already half gone, so three ticks last about 2.5 tick lengths: more than 2
    // and less than 3.
    EXPECT_GT(pc.Micros() - micros, 2 * vpc::kTickMicros);
    EXPECT_LT(pc.Micros() - micros, 3 * vpc::kTickMicros);
}

TEST(TickDelay, AWaitAcrossMidnightStillEnds) {
    vpc::VirtualPc pc;
    pc.SetDateTime(1990, 12, 3, 23, 59, 59);
    std::uint64_t micros = pc.Micros();
    TickDelay(40);  // about 2.2 s: the count goes back to 0 on the way
    // The wait starts one second before midnight, about 18 ticks, so some 22 of the 40 ticks fall
    // after the count has restarted. A plain comparison with start + 40 would never be met; the
    // elapsed microseconds show that the full wait was still made.
    EXPECT_LT(pc.Ticks(), 40u);
    EXPECT_GT(pc.Micros() - micros, 39 * vpc::kTickMicros);
    EXPECT_LE(pc.Micros() - micros, 40 * vpc::kTickMicros + vpc::kTickMicros / 2);
}

TEST(ChipPort, EveryBoardBaseAnswersItsResetThroughTheBaseIndex) {
    for (pc::Word index = 0; index < 4; ++index) {
        vpc::VirtualPc pc;
        bench::BenchConfig config = BoardInThePc();
        // Index 0 to 3 gives 0x220, 0x230, 0x240 and 0x250. The routines get only the index, so a
        // ready byte of 0xAA shows that they reached the ports of the board placed at that base.
        config.board.base = pc::Word(0x220 + 0x10 * index);
        pc.ConfigureBench(config);
        gwBaseIndex = index;
        DspReset();
        EXPECT_EQ(DspRead(), 0xAA) << "base index " << index;
    }
}

// How long each operation lasts in ticks, what it leaves in gwDspByte and
// whether the chip took the byte (it then has the version reply waiting).
TEST(DspOperations, TakeTheirTicksAndKeepTheLastByteRead) {
    enum Operation { kWriteVersionQuery, kReadReply, kReset };
    // The two busy counts pin the poll limit. With 9 busy polls the tenth status read finds the
    // chip ready and the byte goes out; with 10 the write gives up after the tenth read, sends
    // nothing, adds one fault and leaves the busy status 0x80 in gwDspByte. Both take 10 ticks, so
    // time alone does not tell them apart.
    struct Case {
        const char* name;
        bench::BenchConfig config;
        bool resetFirst;
        Operation operation;
        std::uint32_t ticks;
        int dspByte;      // gwDspByte afterwards (-1: not checked)
        int writes;       // bytes written to B+0xC
        int statusReads;  // reads of B+0xC
        int faults;
        bool versionWaiting;
    } cases[] = {
        {"write to a ready chip", BoardInThePc(), false, kWriteVersionQuery, 1, 0x00, 1, 1, 0,
         true},
        {"write, busy for 9 polls", WithFault("busy_polls", 9), false, kWriteVersionQuery, 10, 0x00,
         1, 10, 0, true},
        {"write, busy for 10 polls", WithFault("busy_polls", 10), false, kWriteVersionQuery, 10,
         0x80, 0, 10, 1, false},
        {"write, always busy", WithFault("busy_always", 1), false, kWriteVersionQuery, 10, 0x80, 0,
         10, 1, false},
        {"read the ready byte", BoardInThePc(), true, kReadReply, 1, 0xAA, 0, 0, 0, false},
        {"read with no reply", WithFault("no_reply", 1), true, kReadReply, 2, 0x00, 0, 0, 0, false},
        {"reset pulse", BoardInThePc(), false, kReset, 4, -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vpc::VirtualPc pc;
        gwDspFaults = 0;  // the cases share the process
        pc.ConfigureBench(c.config);
        // The preparing reset comes before tracing and before the tick count is taken, so neither
        // its port writes nor its four ticks are charged to the read.
        if (c.resetFirst) DspReset();
        pc.Bench().SetTracing(true);
        std::uint32_t before = pc.Ticks();
        int result = -1;
        switch (c.operation) {
            case kWriteVersionQuery:
                DspWrite(0xE1);
                break;
            case kReadReply:
                result = DspRead();
                break;
            case kReset:
                DspReset();
                break;
        }
        EXPECT_EQ(pc.Ticks() - before, c.ticks);
        if (c.dspByte >= 0) {
            EXPECT_EQ(gwDspByte, c.dspByte);
        }
        if (c.operation == kReadReply) {
            EXPECT_EQ(result, gwDspByte);
        }
        const auto& trace = pc.Bench().Trace();
        EXPECT_EQ(Count(trace, 0x22C, bench::Direction::kOut), c.writes);
        EXPECT_EQ(Count(trace, 0x22C, bench::Direction::kIn), c.statusReads);
        EXPECT_EQ(gwDspFaults, c.faults);
        if (c.operation == kWriteVersionQuery) {
            pc.Bench().SetTracing(false);
            // 0x04 is the first byte of the version reply. After a write that timed out the chip
            // never saw the query, so this read must give something else.
            EXPECT_EQ(DspRead() == 0x04, c.versionWaiting);
        }
    }
}

TEST(DspReset, HoldsTheResetLineForFourTicks) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(BoardInThePc());
    pc.Bench().SetTracing(true);
    DspReset();
    const auto& trace = pc.Bench().Trace();
    // Exactly two accesses also means that the reset does not fetch the ready byte itself; the
    // caller has to read it. The ASSERT guards the indexing below.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].port, 0x226);
    EXPECT_EQ(trace[0].value, 1);
    EXPECT_EQ(trace[1].port, 0x226);
    EXPECT_EQ(trace[1].value, 0);
    std::uint64_t held = trace[1].micros - trace[0].micros;
    // The pulse may start anywhere within a tick, so the first of its four ticks can be a partial
    // one.
    EXPECT_GT(held, 3 * vpc::kTickMicros);
    EXPECT_LE(held, 4 * vpc::kTickMicros);
}

TEST(DspWrite, SendsOnlyTheLowByte) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(BoardInThePc());
    pc.Bench().SetTracing(true);
    DspWrite(0x1E1);
    // Entry 0 is the status poll and entry 1 the byte sent. 0x1E1 loses its high byte and arrives
    // as 0xE1, which the version reply then confirms.
    ASSERT_EQ(pc.Bench().Trace().size(), 2u);
    EXPECT_EQ(pc.Bench().Trace()[1].value, 0xE1);
    EXPECT_EQ(DspRead(), 0x04);
}

TEST(DspRead, WithNoReplyGivesTheStatusByteNeverAReply) {
    struct Case {
        const char* name;
        bench::BenchConfig config;
        int expected;
        std::uint32_t ticks;
    } cases[] = {
        {"silent chip", WithFault("no_reply", 1), 0x00, 2},
        {"nothing asked", BoardInThePc(), 0x00, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vpc::VirtualPc pc;
        pc.ConfigureBench(c.config);
        if (c.config.faults.board.noReply) DspReset();  // a ready byte that never comes
        std::uint32_t before = pc.Ticks();
        EXPECT_EQ(DspRead(), c.expected);
        EXPECT_EQ(gwDspByte, c.expected);
        EXPECT_EQ(pc.Ticks() - before, c.ticks);
    }
}

TEST(DspRead, AnEmptyBusReadsAsAReplyOf0xFF) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInThePc();
    config.board.present = false;
    pc.ConfigureBench(config);
    std::uint32_t before = pc.Ticks();
    // With no board the read ends after one tick, just as it does with a real reply. Timing
    // therefore cannot reveal an empty bus, and a caller has to compare the byte with the value it
    // expects, such as 0xAA.
    EXPECT_EQ(DspRead(), 0xFF);
    EXPECT_EQ(pc.Ticks() - before, 1u);
}

// The two vectors are saved before the station hooks them, so a test can compare them with what is
// installed after the run. writesDone counts the writes that returned, which leaves out one that
// ended the program.
struct AbortRun {
    int code = 0;
    int writesDone = 0;
    pc::InterruptHandler printScreen = nullptr;
    pc::InterruptHandler ctrlBreak = nullptr;
};

// Writes to an always busy chip from inside a started station.
AbortRun WriteToABusyChip(vpc::VirtualPc& pc, int clearAfter, int writes) {
    pc.ConfigureBench(WithFault("busy_always", 1));
    AbortRun run;
    run.printScreen = pc.GetVector(0x05);
    run.ctrlBreak = pc.GetVector(0x23);
    run.code = pc.Run([&] {
        HookVectors();
        for (int i = 0; i < writes; ++i) {
            // A clearAfter of -1 never equals i, so the count then runs on without a break.
            if (i == clearAfter) gwDspFaults = 0;  // as a new board's test run does
            DspWrite(0xE1);
            ++run.writesDone;
        }
    });
    return run;
}

TEST(DspWrite, FourTimeOutsKeepRunningTheFifthAbortsWithTheVectorsBack) {
    vpc::VirtualPc pc;
    AbortRun run = WriteToABusyChip(pc, -1, 6);
    // Six writes are asked for, but the fifth does not return: the exit code is 1, four writes are
    // done and the fault count stands at 5.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.writesDone, 4);
    EXPECT_EQ(gwDspFaults, 5);
    EXPECT_EQ(pc.Text(12, 3, 42), " Test Aborted! Chip's not ready for write.");
    for (int column = 3; column <= 74; ++column) EXPECT_EQ(pc.Attr(12, column), 0x4F) << column;
    EXPECT_EQ(pc.GetVector(0x05), run.printScreen);
    EXPECT_EQ(pc.GetVector(0x23), run.ctrlBreak);
}

TEST(DspWrite, ClearingTheCountStartsTheFiveAgain) {
    vpc::VirtualPc pc;
    AbortRun run = WriteToABusyChip(pc, 4, 8);
    // Four time-outs, a clear and four more make eight writes without reaching five in a row, so
    // the run returns normally.
    EXPECT_EQ(run.code, vpc::VirtualPc::kReturned);
    EXPECT_EQ(run.writesDone, 8);
    EXPECT_EQ(gwDspFaults, 4);
    EXPECT_EQ(pc.RowText(12).find("Aborted"), std::string::npos);
}

}  // namespace
