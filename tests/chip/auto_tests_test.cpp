#include "chip/auto_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "chip/dsp.h"
#include "chip/reset_id_check.h"
#include "chip_bench.h"
#include "support/virtual_pc.h"

namespace {

using chiptest::BoardInPc;
using chiptest::kMarkColumn;
using chiptest::SetFault;

constexpr int kNotRun = -1;
constexpr int kNoItem = -1;

struct Fault {
    const char* name;
    bench::Setting value;
};

// What the station shows for a board with these faults, run as the board
// cycle runs it: ResetIdTest, then RunAutoTests only when it passed.
struct FaultCase {
    const char* label;
    std::vector<Fault> faults;
    int dmaJumper;  // the board's DMA jumper (bench::kNone: none)
    int failRow;    // the row with the red X
    int resetIdResult;
    int autoResult;       // kNotRun when RunAutoTests is not reached
    int item;             // the gwItemFail flag set, kNoItem for none
    const char* detail;   // the row-20 line, nullptr when there is none
    const char* console;  // the count line, nullptr when there is none
};

// clang-format off
const FaultCase kFaultCases[] = {
    {"ResetReplyWrong", {{"reset_reply", 0x55}}, 1, 7, 0x01, kNotRun, kNoItem, nullptr, nullptr},
    {"NoReplyAtAll", {{"no_reply", 1}}, 1, 7, 0x01, kNotRun, kNoItem, nullptr, nullptr},
    {"NotAZq410", {{"version_major", 2}, {"id_byte1", 0x43}, {"id_byte2", 0x4A}},
     1, 8, 0x02, kNotRun, kNoItem, nullptr, nullptr},
    // Two time-outs of the queries: the status bytes fail the identification.
    {"ChipAlwaysBusy", {{"busy_always", 1}}, 1, 8, 0x02, kNotRun, kNoItem, nullptr, nullptr},
    // ResetIdTest resets twice; the third reset is the software reset's.
    {"SoftwareResetWrong", {{"reset_reply", 0x55}, {"reset_reply_from", 3}},
     1, 10, 0, 0x01, 0, nullptr, nullptr},
    {"NoInterrupt", {{"irq_none", 1}}, 1, 11, 0, 0x02, 1, nullptr, "gwIntFlag = 0\n"},
    {"ThirdInterruptAfterTheWait", {{"irq_late_micros", 1001}},
     1, 11, 0, 0x02, 1, nullptr, "gwIntFlag = 2\n"},
    {"InterruptsOnAnotherLine", {{"irq_other_line", 10}},
     1, 11, 0, 0x02, 1, nullptr, "gwIntFlag = 0\n"},
    {"ThirdInterruptLost", {{"irq_drop", 3}}, 1, 11, 0, 0x02, 1, nullptr, "gwIntFlag = 2\n"},
    {"OneInterruptTooMany", {{"irq_extra", 2}}, 1, 11, 0, 0x02, 1, nullptr, "gwIntFlag = 4\n"},
    {"NoDmaChannel", {}, bench::kNone, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    {"NoDmaRequest", {{"dma_no_request", 1}}, 1, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    {"FirstDmaAnswerWrong", {{"dma_bad_answer", 1}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    {"SecondDmaAnswerWrong", {{"dma_bad_answer", 2}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 2", nullptr},
    {"DmaAnswerAfterTheMask", {{"dma_late_micros", 1002}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    {"DmaAnswerOnAnotherChannel", {{"dma_other_channel", 0}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    // Nine bytes in the reset and ID test, five in the IRQ test, two for the
    // DMA select: the exchange's two bytes time out and its wait runs out.
    {"FirstExchangeTimesOut", {{"busy_from", 17}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 1", nullptr},
    {"SecondExchangeTimesOut", {{"busy_from", 19}},
     1, 12, 0, 0x04, 2, "DMA Test Fail = 2", nullptr},
    {"FifoFlagStuck", {{"fifo_flag_stuck", 1}},
     1, 13, 0, 0x08, 3, "FIFO Flag for Empty -- Fail", nullptr},
    {"FifoFlagAfterFirstFill", {{"fifo_flag_stuck_after", 256}},
     1, 13, 0, 0x08, 3, "FIFO Flag for Full -- Fail", nullptr},
    {"FifoDropsAByte", {{"fifo_drop_byte", 100}},
     1, 13, 0, 0x08, 3, "FIFO RAM Read Test -- Fail", nullptr},
    {"FifoAltersAByte", {{"fifo_alter_byte", 7}},
     1, 13, 0, 0x08, 3, "FIFO RAM Read Test -- Fail", nullptr},
    {"FifoFlagAfterFirstDrain", {{"fifo_flag_stuck_after", 512}},
     1, 13, 0, 0x08, 3, "FIFO Flag Should Be Empty After Read Test -- Fail", nullptr},
    {"FifoFlagAfterSecondFill", {{"fifo_flag_stuck_after", 768}},
     1, 13, 0, 0x08, 3, "FIFO Flag for Full (2) -- Fail", nullptr},
    {"FifoSecondDrainWrong", {{"fifo_alter_byte", 300}},
     1, 13, 0, 0x08, 3, "FIFO Flag Should Be Empty After Read Test (2)-- Fail", nullptr},
    {"RegisterA4Wrong", {{"register_a4", 0x01}}, 1, 14, 0, 0x10, 4, nullptr, nullptr},
    {"RegisterA5Wrong", {{"register_a5", 0xF0}}, 1, 14, 0, 0x10, 4, nullptr, nullptr},
    {"RegisterB4Wrong", {{"register_b4", 0x7F}}, 1, 14, 0, 0x10, 4, nullptr, nullptr},
    {"SpeakerStuckOff", {{"speaker_stuck_off", 1}}, 1, 15, 0, 0x20, 5, nullptr, nullptr},
    {"MasterVolumeWrong", {{"mixer_register", 0x04}, {"mixer_value", 0x88}},
     1, 16, 0, 0x40, 6, nullptr, nullptr},
    {"StereoBitMissing", {{"mixer_register", 0x0C}, {"mixer_value", 0x10}},
     1, 16, 0, 0x40, 6, nullptr, nullptr},
    {"LineVolumeWrong", {{"mixer_register", 0x14}, {"mixer_value", 0x77}},
     1, 16, 0, 0x40, 6, nullptr, nullptr},
    {"LastTableRegisterWrong", {{"mixer_register", 0x3E}, {"mixer_value", 0x88}},
     1, 16, 0, 0x40, 6, nullptr, nullptr},
    {"Register38Reads88", {{"mixer_register", 0x38}, {"mixer_value", 0x88}},
     1, 16, 0, 0x40, 6, nullptr, nullptr},
    // Without its reset the mixer keeps what it held since power-up.
    {"MixerWithoutItsReset", {{"mixer_no_reset", 1}}, 1, 16, 0, 0x40, 6, nullptr, nullptr},
};
// clang-format on

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.label;
}

class BenchFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BenchFault, IsCaughtByItsTest) {
    const FaultCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    config.board.dma = c.dmaJumper;
    for (const Fault& f : c.faults) SetFault(config, f.name, f.value);
    pc.ConfigureBench(config);
    chiptest::PrepareTestScreen();

    int resetId = kNotRun;
    int autoResult = kNotRun;
    int code = pc.Run([&] {
        resetId = ResetIdTest(0);
        if (resetId == 0) autoResult = RunAutoTests(0);
    });
    ASSERT_EQ(code, vpc::VirtualPc::kReturned) << pc.Dump();

    EXPECT_EQ(resetId, c.resetIdResult);
    EXPECT_EQ(autoResult, c.autoResult);
    for (int row = chiptest::kFirstListRow; row <= chiptest::kLastListRow; ++row) {
        int wantChar = row < c.failRow ? 0xFB : row == c.failRow ? 'X' : chiptest::kUntouchedMark;
        int wantAttr = row < c.failRow    ? 0x07
                       : row == c.failRow ? 0x47
                                          : chiptest::kUntouchedAttribute;
        EXPECT_EQ(pc.Char(row, kMarkColumn), wantChar) << "row " << row << "\n" << pc.Dump();
        EXPECT_EQ(pc.Attr(row, kMarkColumn), wantAttr) << "row " << row;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gwItemFail[i], i == c.item ? 1 : 0) << "flag " << i;

    const char* detail = c.detail ? c.detail : chiptest::kUntouchedDetail;
    int detailAttr = c.detail ? 0x47 : chiptest::kUntouchedAttribute;
    int length = int(std::strlen(detail));
    EXPECT_EQ(pc.Text(chiptest::kDetailRow, 3, length), detail);
    EXPECT_EQ(pc.Attr(chiptest::kDetailRow, 3), detailAttr);
    if (c.detail) {  // the rest of the line is blanked in the same colour
        EXPECT_EQ(pc.Text(chiptest::kDetailRow, 3 + length, 74 - 2 - length),
                  std::string(74 - 2 - length, ' '));
        EXPECT_EQ(pc.Attr(chiptest::kDetailRow, 74), 0x47);
    }
    EXPECT_EQ(pc.Console(), c.console ? c.console : "");
}

INSTANTIATE_TEST_SUITE_P(Station, BenchFault, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.label);
                         });

// Faults no automatic test is there to catch, and values the checks accept:
// the board still gets all ten marks.
const std::vector<Fault> kPassingVariants[] = {
    {{"mixer_register", 0x0A}, {"mixer_value", 0x13}},  // only bits 0 and 4 are judged
    {{"mixer_register", 0x0E}, {"mixer_value", 0xFF}},
    {{"mixer_register", 0x14}, {"mixer_value", 0x88}},
    {{"mixer_register", 0x38}, {"mixer_value", 0x00}},
    {{"mixer_register", 0x3E}, {"mixer_value", 0x11}},
    {{"fifo_flag_stuck_after", 1024}},  // no flag check after the second drain
    {{"busy_polls", 9}},                // ready on the tenth poll: every byte still taken
    {{"version_major", 3}, {"id_byte1", 0}, {"id_byte2", 0}},
    {{"rom_bad_byte", 5}},  // there is no reference checksum to compare with
    {{"irq_late_micros", 1000}},  // each interrupt within the passes after its 0xF2
    {{"dma_late_micros", 1001}},  // each byte before its channel is masked
};

TEST(AutoTests, AcceptedValuesAndUncheckedFaultsPass) {
    for (const std::vector<Fault>& faults : kPassingVariants) {
        vpc::VirtualPc pc;
        bench::BenchConfig config = BoardInPc();
        for (const Fault& f : faults) SetFault(config, f.name, f.value);
        pc.ConfigureBench(config);
        int resetId = kNotRun;
        int autoResult = kNotRun;
        ASSERT_EQ(pc.Run([&] {
            resetId = ResetIdTest(0);
            autoResult = RunAutoTests(0);
        }),
                  vpc::VirtualPc::kReturned);
        EXPECT_EQ(resetId, 0) << faults[0].name;
        EXPECT_EQ(autoResult, 0) << faults[0].name << "\n" << pc.Dump();
    }
}

TEST(AutoTests, HealthyBoardGetsTenMarksAndReturnsFiveTicksAfterTheLast) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(BoardInPc());
    chiptest::PrepareTestScreen();
    std::uint32_t lastMarkTick = 0;
    pc.op()
        .WhenTrue([](vpc::VirtualPc& pc) { return pc.Char(16, kMarkColumn) == 0xFB; },
                  "the mixer row's check mark")
        .Do([&](vpc::VirtualPc& pc) { lastMarkTick = pc.Ticks(); });

    int resetId = kNotRun;
    int autoResult = kNotRun;
    std::uint32_t start = 0, afterResetId = 0, end = 0;
    ASSERT_EQ(pc.Run([&] {
        // Left over from an earlier board: both runs start afresh.
        for (pc::Word& flag : gwItemFail) flag = 1;
        gwDspFaults = 4;
        start = pc.Ticks();
        resetId = ResetIdTest(0);
        afterResetId = pc.Ticks();
        for (pc::Word& flag : gwItemFail) flag = 1;
        gwDspFaults = 4;
        autoResult = RunAutoTests(0);
        end = pc.Ticks();
    }),
              vpc::VirtualPc::kReturned);

    EXPECT_EQ(resetId, 0);
    EXPECT_EQ(autoResult, 0);
    for (int row = 7; row <= 16; ++row) {
        EXPECT_EQ(pc.Char(row, kMarkColumn), 0xFB) << "row " << row;
        EXPECT_EQ(pc.Attr(row, kMarkColumn), 0x07) << "row " << row;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gwItemFail[i], 0) << "flag " << i;
    EXPECT_EQ(gwDspFaults, 0);
    EXPECT_EQ(pc.Text(chiptest::kDetailRow, 3, 18), chiptest::kUntouchedDetail);
    EXPECT_EQ(pc.Console(), "");

    // Most of it is the 33 ROM reads of two ticks each.
    EXPECT_GE(afterResetId - start, 85u);
    EXPECT_LE(afterResetId - start, 95u);
    ASSERT_TRUE(pc.op().Done());
    EXPECT_GE(end - lastMarkTick, 4u);
    EXPECT_LE(end - lastMarkTick, 5u);
}

TEST(AutoTests, ResultBitsStartAtTheCallersFirstBit) {
    struct Case {
        int first;
        const char* fault;
        int resetId;
        int autoResult;
    } cases[] = {{3, "reset_reply", 0x08, kNotRun},
                 {3, "dma_no_request", 0, 0x20},
                 {8, "speaker_stuck_off", 0, 0x2000}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        bench::BenchConfig config = BoardInPc();
        SetFault(config, c.fault, std::string(c.fault) == "reset_reply" ? 0x55 : 1);
        pc.ConfigureBench(config);
        int resetId = kNotRun;
        int autoResult = kNotRun;
        pc.Run([&] {
            resetId = ResetIdTest(c.first);
            if (resetId == 0) autoResult = RunAutoTests(c.first);
        });
        EXPECT_EQ(resetId, c.resetId) << c.fault;
        EXPECT_EQ(autoResult, c.autoResult) << c.fault;
    }
}

// The chip's answers to the three register reads of the initial status, in order.
std::vector<int> InitialStatusReads(vpc::VirtualPc& pc) {
    std::vector<int> registers;
    const std::vector<bench::TraceEntry>& trace = pc.Bench().Trace();
    std::uint16_t command = chiptest::kBase + 0xC;
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].port != command || trace[i].direction != bench::Direction::kOut) continue;
        if (trace[i].value != 0xC0) continue;
        for (std::size_t j = i + 1; j < trace.size(); ++j) {
            if (trace[j].port == command && trace[j].direction == bench::Direction::kOut) {
                registers.push_back(trace[j].value);
                break;
            }
        }
    }
    return registers;
}

TEST(AutoTests, InitialStatusReadsAllThreeRegistersEvenAfterAMismatch) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    SetFault(config, "register_a4", 0x01);
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    int result = kNotRun;
    pc.Run([&] { result = RunAutoTests(0); });
    EXPECT_EQ(result, 0x10);
    // 0xB1 and 0xB2 for the IRQ and DMA tests, then the three status registers.
    EXPECT_EQ(InitialStatusReads(pc), (std::vector<int>{0xB1, 0xB2, 0xA4, 0xA5, 0xB4}));
}

// The mixer registers asked for after the mixer reset, in order.
std::vector<int> MixerRegistersRead(vpc::VirtualPc& pc) {
    std::vector<int> registers;
    const std::vector<bench::TraceEntry>& trace = pc.Bench().Trace();
    std::uint16_t index = chiptest::kBase + 0x4;
    std::uint16_t data = chiptest::kBase + 0x5;
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].port == index && trace[i + 1].port == data &&
            trace[i + 1].direction == bench::Direction::kIn)
            registers.push_back(trace[i].value);
    }
    return registers;
}

TEST(AutoTests, MixerCheckReadsAllThirteenRegistersEvenAfterAMismatch) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    SetFault(config, "mixer_register", 0x04);  // the first one read
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    int result = kNotRun;
    pc.Run([&] { result = RunAutoTests(0); });
    EXPECT_EQ(result, 0x40);
    EXPECT_EQ(MixerRegistersRead(pc), (std::vector<int>{0x04, 0x0A, 0x0C, 0x0E, 0x22, 0x26, 0x28,
                                                         0x2E, 0x14, 0x32, 0x36, 0x38, 0x3E}));
}

// A chip that stops taking bytes in the ROM read: four time-outs there, a
// fresh four in the automatic tests, and the fifth of those strikes in the
// IRQ test with its line hooked; the stop puts the PC back.
TEST(AutoTests, TheAutomaticTestsStartAFreshAllowanceOfFourTimeOuts) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    SetFault(config, "busy_from", 6);  // E1, E7, FC, 01, FE taken
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    pc::SetVector(0x71, nullptr);
    int resetId = kNotRun;
    int faultsAfterResetId = -1;
    int code = pc.Run([&] {
        resetId = ResetIdTest(0);
        faultsAfterResetId = gwDspFaults;
        RunAutoTests(0);
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(resetId, 0) << "the ROM read is not judged";
    EXPECT_EQ(faultsAfterResetId, 4);
    EXPECT_EQ(gwDspFaults, 5);
    EXPECT_EQ(pc.Text(12, 3, 42), " Test Aborted! Chip's not ready for write.");
    // No reply to the select read: its status byte 0x00 picks IRQ 9. The
    // hook opened lines 2 and 9 (0xB8 & 0xFB, 0x9F & 0xFD) before the stop.
    EXPECT_EQ(chiptest::Accesses(pc, {0x21, 0xA1}, bench::Direction::kOut),
              (std::vector<chiptest::PortAccess>{chiptest::Out(0x21, 0xB8), chiptest::Out(0xA1, 0x9D),
                                                 chiptest::Out(0x21, 0xB8), chiptest::Out(0xA1, 0x9F)}));
    EXPECT_EQ(pc::GetVector(0x71), nullptr);
    EXPECT_EQ(pc.Bench().pic().master().mask, 0xB8);
    EXPECT_EQ(pc.Bench().pic().slave().mask, 0x9F);
}

}  // namespace
