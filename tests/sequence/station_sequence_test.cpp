// A board through the station's own tests on the bench, in the station's
// order: find the card, power the slot, reset and identification, the
// automatic tests, the joystick and the MIDI loop-back. Each bench fault is
// caught at its check, and every setting of the board passes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "chip/auto_tests.h"
#include "chip/dsp.h"
#include "chip/irq_check.h"
#include "chip/midi_loop.h"
#include "chip/reset_id_check.h"
#include "chip/test_report.h"
#include "fixture/extender.h"
#include "fixture/joystick_loop.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"

namespace {

using bench::BenchConfig;

constexpr int kJoystickTicks = 28;  // the plug check and a few passes past the verdicts
// The screen rows that hold the four axis counts of the joystick test.
const int kAxisRows[4] = {12, 13, 19, 20};

// For a blank stretch find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an
// empty string and needs no test of its own.
std::string TrimmedText(vpc::VirtualPc& pc, int row, int column, int count) {
    std::string text = pc.Text(row, column, count);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The board's settings as hardware.zel gives them.
void BoardAt(std::uint16_t base) {
    // Both globals have to agree, since the index is worked out from the address: 0x220 gives 0
    // and 0x250 gives 3.
    gwIoBase = base;
    gwBaseIndex = pc::Word((base - 0x220) / 0x10);
}

// The row ResetIdTest failed, "" when it passed.
std::string ResetIdRow(int result) {
    // An unknown code becomes "?", so it cannot pass for an empty, successful result.
    return result == 0 ? "" : result == 1 ? "H/W Reset" : result == 2 ? "Device ID" : "?";
}

// The row RunAutoTests failed, with the DMA code or the FIFO's line; "" when it passed.
std::string AutoRow(vpc::VirtualPc& pc, int result) {
    // The order matters: the name at place n belongs to bit n of the result.
    const char* const kRows[] = {"S/W Reset",      "IRQ",     "DMA", "FIFO",
                                 "Initial Status", "Speaker", "Mixer"};
    if (result == 0) return "";
    // Looks for the one bit that equals the whole result. 8 is 1 << 3 and stops at step 3, the
    // FIFO, while a mix of bits such as 3 matches no step and ends as "?".
    int step = 0;
    while (step < 7 && result != 1 << step) ++step;
    if (step == 7) return "?";
    std::string detail = TrimmedText(pc, 20, 3, 72);
    // Keeps only what follows the last blank of the line, which is how "DMA 1" and "DMA 2" come
    // about.
    if (step == 2) return "DMA " + detail.substr(detail.rfind(' ') + 1);
    // The FIFO test has several failure lines, so the whole line is returned to tell them apart.
    if (step == 3) return detail;
    return kRows[step];
}

struct Joystick {
    std::string plug;      // empty when the plug check passed
    std::string button;    // "", "PASS" or "FAIL"
    std::string position;  // "", "PASS" or "FAIL"
};

// Takes the verdict off the end of its line: "LOOP-BACK TEST: Button PASS" yields "PASS". A row
// that starts differently is returned as it stands, so an unexpected text appears in the outcome
// and a blank row gives "".
std::string Verdict(vpc::VirtualPc& pc, int row, const std::string& what) {
    std::string text = TrimmedText(pc, row, 30, 30);
    std::string prefix = "LOOP-BACK TEST: " + what + " ";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

Joystick JoystickShown(vpc::VirtualPc& pc) {
    // A plug failure leaves the two verdicts empty, and RunBoard looks at the plug first for that
    // reason.
    if (TrimmedText(pc, 5, 20, 40) == "The Loop-Back Plug Is BAD or Un-plug")
        return {"Loop-Back Plug", "", ""};
    return {"", Verdict(pc, 13, "Button"), Verdict(pc, 15, "Position")};
}

// What the MIDI test left on row 10, "" for a pass.
std::string MidiShown(vpc::VirtualPc& pc) {
    std::string row = TrimmedText(pc, 10, 0, 80);
    // The two reset messages are returned word for word, because they tell which of the MIDI
    // test's resets went wrong.
    for (const char* failure : {"ZQ410 Device Fail To Reset", "Chip Fail To Reset"})
        if (row.find(failure) != std::string::npos) return failure;
    if (row.find("The Loop-Back Plug Is BAD") != std::string::npos) return "Loop-Back Plug";
    if (row.find("The MIDI PORT Test -- Fail") != std::string::npos) return "MIDI Fail";
    if (row.find("The MIDI PORT Test -- Pass") != std::string::npos) return "";
    // Anything unknown is handed back with a mark in front. Even an empty row 10 therefore counts
    // as a failure, since only "" means a pass.
    return "? " + row;
}

// The operator's keys: the joystick test left running a while, the MIDI
// test's closing key.
void OperatorKeys(vpc::VirtualPc& pc) {
    // The key is held back for 28 ticks after the heading appears. Typed at once, it could end the
    // test before the verdicts are on the screen. Both rules are set up before Run, because the
    // station code then has control until it returns or exits.
    pc.op().When("JOYSTICK PORT LOOP-BACK TEST").AfterTicks(kJoystickTicks).Type(" ");
    pc.op().When("MIDI PORT IN/OUT LOOP-BACK TEST").Type(" ");
}

// One board through the station; the first failed check, or "pass".
std::string RunBoard(const BenchConfig& config) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(config);
    OperatorKeys(pc);
    std::string outcome;
    // Run gives back the exit code if the station code ends the program, or kReturned if the
    // lambda comes to its end.
    int code = pc.Run([&] {
        BoardAt(config.board.base);
        // The inner lambda lets each check leave with its own text, while the outer one still
        // returns normally to Run.
        outcome = [&]() -> std::string {
            // Without an extender card the power step is skipped and the tests go on, which is why
            // the case NoExtenderCard expects "pass".
            if (FixtureDetect() && FixturePowerOn() != 0) return "Power: fail";
            if (std::string row = ResetIdRow(ResetIdTest(0)); !row.empty())
                return "ResetId: " + row;
            if (std::string row = AutoRow(pc, RunAutoTests(0)); !row.empty())
                return "Auto: " + row;
            // The verdicts are read from the screen, so text left by the automatic tests must be
            // gone first. The same holds before the MIDI test.
            ClearScreen(0);
            JoystickLoopTest();
            Joystick joystick = JoystickShown(pc);
            if (!joystick.plug.empty()) return "Joystick: " + joystick.plug;
            if (joystick.button != "PASS") return "Joystick button: " + joystick.button;
            if (joystick.position != "PASS") return "Joystick position: " + joystick.position;
            ClearScreen(0);
            MidiLoopTest();
            if (std::string line = MidiShown(pc); !line.empty()) return "Midi: " + line;
            return "pass";
        }();
    });
    // On this path the inner lambda did not finish and outcome is still empty, so the code has to
    // be looked at before the text is used.
    if (code == 1) return "Aborted";  // the fifth write time-out ends the station
    EXPECT_EQ(code, vpc::VirtualPc::kReturned) << pc.Dump();
    return outcome;
}

class RomSumSeen : public TestReport {
   public:
    void RowMark(int, bool) override {}
    void FailureLine(const char*) override {}
    void RomSum(pc::Word sum) override { romSum = sum; }
    // A sum is an unsigned word, so -1 means that no sum was reported.
    int romSum = -1;
};

TEST(StationOnTheBench, AHealthyBoardPassesEveryTestAsTheStationRunsIt) {
    vpc::VirtualPc pc;
    // Tracing is turned on before the run, so that the check at the end finds entries.
    pc.Bench().SetTracing(true);
    OperatorKeys(pc);
    RomSumSeen report;
    // The station code now holds a pointer to a local object. It has to be taken back before this
    // test returns.
    ReportTo(&report);
    int code = pc.Run([&] {
        BoardAt(0x220);
        // A failed ASSERT in here leaves only the lambda, so control still comes back to the code
        // after Run.
        ASSERT_EQ(FixtureDetect(), 1);
        EXPECT_EQ(gwFixturePort, 0x300);
        // With no power in the slot nothing drives the bus, and a read gives all ones.
        EXPECT_EQ(pc::InPort(0x220 + 0xE), 0xFF) << "the slot is still off";
        ASSERT_EQ(FixturePowerOn(), 0);

        EXPECT_EQ(ResetIdTest(0), 0);
        // The starting value 0 is an int, so the bytes are added up without being cut to eight
        // bits.
        EXPECT_EQ(report.romSum, std::accumulate(std::begin(bench::kRomSignature),
                                                 std::end(bench::kRomSignature), 0));
        EXPECT_EQ(gwDspFaults, 0);

        EXPECT_EQ(RunAutoTests(0), 0);
        EXPECT_EQ(gwIntFlag, 3) << "one interrupt for each 0xF2";
        EXPECT_EQ(gwDspFaults, 0);
        // Port 0x21 is the mask register of the first interrupt controller. The interrupt check
        // has to leave it as the BIOS had set it.
        EXPECT_EQ(pc::InPort(0x21), bench::Pic8259::kBiosMasterMask) << "the masks are back";

        ClearScreen(0);
        JoystickLoopTest();
        Joystick joystick = JoystickShown(pc);
        EXPECT_EQ(joystick.plug, "");
        EXPECT_EQ(joystick.button, "PASS");
        EXPECT_EQ(joystick.position, "PASS");
        for (int row : kAxisRows) {
            // The count is read from four columns, and stoi skips leading blanks. A field without
            // a number makes it throw.
            int count = std::stoi(pc.Text(row, 20, 4));
            EXPECT_GT(count, 400);
            EXPECT_LT(count, 460) << "well inside the 999-read loop";
        }
        ClearScreen(0);
        MidiLoopTest();
        EXPECT_EQ(MidiShown(pc), "");
        // Compares what left the board, byte by byte and in order, apart from the verdict that the
        // test itself shows.
        EXPECT_EQ(pc.Bench().board().state().midiOut,
                  (std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0xFF}));

        // Power goes off last, since the reads after it expect the board and the joystick port to
        // have left the bus.
        EXPECT_EQ(FixturePowerOff(), 0);
        EXPECT_EQ(pc::InPort(0x220 + 0xE), 0xFF) << "an unpowered board reads like an empty bus";
        EXPECT_EQ(pc::InPort(0x201), 0xFF);
    });
    // Comes before the ASSERT below, which may return early and would leave the pointer to report
    // behind.
    ReportTo(nullptr);
    ASSERT_EQ(code, vpc::VirtualPc::kReturned) << pc.Dump();
    EXPECT_FALSE(pc.Bench().Trace().empty());
}

struct Jumpers {
    std::uint16_t base;
    int irq;
    int dma;
};

// Builds names such as Base220Irq9Dma0. GoogleTest accepts only letters, digits and underscores in
// the name of a parameter, and each name in a suite must be unique.
std::string Name(const Jumpers& j) {
    char text[40];
    std::snprintf(text, sizeof text, "Base%XIrq%dDma%d", j.base, j.irq, j.dma);
    return text;
}
// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of Jumpers. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Jumpers& j, std::ostream* os) {
    *os << Name(j);
}

class StationJumpers : public testing::TestWithParam<Jumpers> {};

TEST_P(StationJumpers, EverySettingOfTheBoardPasses) {
    // Everything but the three jumpers keeps its default, so a failure here points to the setting.
    BenchConfig config;
    config.board.base = GetParam().base;
    config.board.irq = GetParam().irq;
    config.board.dma = GetParam().dma;
    EXPECT_EQ(RunBoard(config), "pass");
}

// Five boards take the place of the full table of combinations. Together they use four addresses,
// the interrupts 5, 7, 9 and 10, and the DMA channels 0, 1 and 3.
INSTANTIATE_TEST_SUITE_P(Boards, StationJumpers,
                         testing::Values(Jumpers{0x220, 9, 0}, Jumpers{0x230, 5, 3},
                                         Jumpers{0x240, 10, 1}, Jumpers{0x250, 7, 0},
                                         Jumpers{0x220, 10, 3}),
                         [](const auto& info) { return Name(info.param); });

struct Case {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Changes a default configuration when the test runs, not when the table is built.
    std::function<void(BenchConfig&)> setup;
    // Compared with the text of RunBoard character by character, so a message reworded in the
    // station code has to be reworded here.
    const char* outcome;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A void function, because ASSERT_TRUE returns without a value. A misspelt or refused fault fails
// with the bench's own message and does not quietly test a healthy board.
void Fault(BenchConfig& config, const char* name, bench::Setting value) {
    std::string error;
    ASSERT_TRUE(config.SetFault(name, value, &error)) << error;
}

std::function<void(BenchConfig&)> Faults(
    std::initializer_list<std::pair<const char*, bench::Setting>> faults) {
    // The array behind an initializer_list ends with the statement that made it, and the returned
    // function is called much later. It therefore needs its own copy.
    std::vector<std::pair<const char*, bench::Setting>> list(faults);
    return [list](BenchConfig& config) {
        for (const auto& [name, value] : list) Fault(config, name, value);
    };
}

class StationCatches : public testing::TestWithParam<Case> {};

// Each board must fail at the named check and not before it. A fault that starts late proves this:
// reset_reply_from 3 lets the resets of the first check through, so the wrong reply is met in the
// software reset of the automatic tests, and 7 and 8 move it on to the MIDI test.
TEST_P(StationCatches, TheFaultAtItsCheck) {
    BenchConfig config;
    GetParam().setup(config);
    EXPECT_EQ(RunBoard(config), GetParam().outcome);
}

// Many cases come in pairs on either side of a limit. Nine busy polls pass and ten abort the
// station; an interrupt 1000 microseconds late is accepted and one at 1001 is not; for the DMA
// answer the limit lies between 1001 and 1002. The FIFO cases count bytes through both fills of
// 256, so altered byte 100 is caught by the first read and byte 300 after the second. Faults that
// expect "pass" record what the station does not judge, such as the ROM sum.
INSTANTIATE_TEST_SUITE_P(
    Faults, StationCatches,
    testing::Values(
        Case{"Healthy", Faults({}), "pass"},
        Case{"ResetReply", Faults({{"reset_reply", 0x55}}), "ResetId: H/W Reset"},
        Case{"SoftwareResetReply", Faults({{"reset_reply", 0x55}, {"reset_reply_from", 3}}),
             "Auto: S/W Reset"},
        Case{"MidiFirstReset", Faults({{"reset_reply", 0x00}, {"reset_reply_from", 7}}),
             "Midi: ZQ410 Device Fail To Reset"},
        Case{"MidiLastReset", Faults({{"reset_reply", 0x00}, {"reset_reply_from", 8}}),
             "Midi: Chip Fail To Reset"},
        Case{"NoReply", Faults({{"no_reply", 1}}), "ResetId: H/W Reset"},
        Case{"BusyNinePolls", Faults({{"busy_polls", 9}}), "pass"},
        Case{"BusyAlways", Faults({{"busy_always", 1}}), "ResetId: Device ID"},
        Case{"BusyTenPolls", Faults({{"busy_polls", 10}}), "Aborted"},
        Case{"WrongIdentification",
             Faults({{"version_major", 2}, {"id_byte1", 0x00}, {"id_byte2", 0x00}}),
             "ResetId: Device ID"},
        Case{"IdentifiedByVersionAlone", Faults({{"id_byte1", 0x00}, {"id_byte2", 0x00}}), "pass"},
        Case{"IdentifiedById1Alone", Faults({{"version_major", 2}, {"id_byte2", 0x00}}), "pass"},
        Case{"IdentifiedById2Alone", Faults({{"version_major", 2}, {"id_byte1", 0x00}}), "pass"},
        Case{"RomByteIsNotJudged", Faults({{"rom_bad_byte", 1}}), "pass"},
        Case{"NoInterrupt", Faults({{"irq_none", 1}}), "Auto: IRQ"},
        Case{"SecondInterruptLost", Faults({{"irq_drop", 2}}), "Auto: IRQ"},
        Case{"ExtraFirstInterrupt", Faults({{"irq_extra", 1}}), "Auto: IRQ"},
        Case{"ExtraLastInterrupt", Faults({{"irq_extra", 3}}), "Auto: IRQ"},
        Case{"InterruptWithinTheWait", Faults({{"irq_late_micros", 1000}}), "pass"},
        Case{"InterruptAfterTheWait", Faults({{"irq_late_micros", 1001}}), "Auto: IRQ"},
        Case{"InterruptOnAnotherLine", Faults({{"irq_other_line", 10}}), "Auto: IRQ"},
        Case{"NoDmaChannel", [](BenchConfig& c) { c.board.dma = bench::kNone; }, "Auto: DMA 1"},
        // The byte may still come between the last pass and the mask.
        Case{"DmaAnswerBeforeTheMask", Faults({{"dma_late_micros", 1001}}), "pass"},
        Case{"DmaAnswerAfterTheMask", Faults({{"dma_late_micros", 1002}}), "Auto: DMA 1"},
        Case{"DmaAnswerOnAnotherChannel", Faults({{"dma_other_channel", 3}}), "Auto: DMA 1"},
        Case{"BusyFromTheSecondExchange", Faults({{"busy_from", 19}}), "Auto: DMA 2"},
        Case{"BusyFromTheRomRead", Faults({{"busy_from", 6}}), "Aborted"},
        Case{"NoDmaRequest", Faults({{"dma_no_request", 1}}), "Auto: DMA 1"},
        Case{"WrongFirstDmaAnswer", Faults({{"dma_bad_answer", 1}}), "Auto: DMA 1"},
        Case{"WrongSecondDmaAnswer", Faults({{"dma_bad_answer", 2}}), "Auto: DMA 2"},
        Case{"FifoFlagStuck", Faults({{"fifo_flag_stuck", 1}}),
             "Auto: FIFO Flag for Empty -- Fail"},
        Case{"FifoFlagAfterFill", Faults({{"fifo_flag_stuck_after", 256}}),
             "Auto: FIFO Flag for Full -- Fail"},
        Case{"FifoFlagAfterDrain", Faults({{"fifo_flag_stuck_after", 512}}),
             "Auto: FIFO Flag Should Be Empty After Read Test -- Fail"},
        Case{"FifoFlagAfterSecondFill", Faults({{"fifo_flag_stuck_after", 768}}),
             "Auto: FIFO Flag for Full (2) -- Fail"},
        Case{"FifoByteDropped", Faults({{"fifo_drop_byte", 10}}),
             "Auto: FIFO RAM Read Test -- Fail"},
        Case{"FifoByteAltered", Faults({{"fifo_alter_byte", 100}}),
             "Auto: FIFO RAM Read Test -- Fail"},
        Case{"FifoSecondFillAltered", Faults({{"fifo_alter_byte", 300}}),
             "Auto: FIFO Flag Should Be Empty After Read Test (2)-- Fail"},
        Case{"FifoSecondFillDropped", Faults({{"fifo_drop_byte", 512}}),
             "Auto: FIFO Flag Should Be Empty After Read Test (2)-- Fail"},
        Case{"RegisterA4", Faults({{"register_a4", 0x01}}), "Auto: Initial Status"},
        Case{"RegisterA5", Faults({{"register_a5", 0x00}}), "Auto: Initial Status"},
        Case{"RegisterB4", Faults({{"register_b4", 0xFE}}), "Auto: Initial Status"},
        Case{"SpeakerStuckOff", Faults({{"speaker_stuck_off", 1}}), "Auto: Speaker"},
        Case{"MixerRegister38", Faults({{"mixer_register", 0x38}, {"mixer_value", 0x88}}),
             "Auto: Mixer"},
        Case{"MixerRegister04", Faults({{"mixer_register", 0x04}, {"mixer_value", 0x98}}),
             "Auto: Mixer"},
        Case{"MixerOtherBitsNotJudged", Faults({{"mixer_register", 0x0A}, {"mixer_value", 0x13}}),
             "pass"},
        Case{"MixerWithoutItsReset", Faults({{"mixer_no_reset", 1}}), "Auto: Mixer"},
        Case{"SlotDoesNotPower", Faults({{"slot_no_power", 1}}), "Power: fail"},
        Case{"NoBoardInTheSlot", [](BenchConfig& c) { c.board.present = false; },
             "ResetId: H/W Reset"},
        Case{"NoExtenderCard", [](BenchConfig& c) { c.fixture.present = false; }, "pass"},
        Case{"NoPlug", [](BenchConfig& c) { c.plug = bench::PlugType::kNone; },
             "Joystick: Loop-Back Plug"},
        Case{"ButtonOpen", Faults({{"buttons_open", 0x8}}), "Joystick: Loop-Back Plug"},
        Case{"AxisWithoutLoad", Faults({{"joy2_x_micros", bench::kNone}}),
             "Joystick: Loop-Back Plug"},
        Case{"AxisOutOfBalance", Faults({{"joy2_y_micros", 2000}}), "Joystick position: FAIL"},
        Case{"OneAxisLowOthersClose",  // counts 60, 100, 102, 104
             Faults({{"joy1_x_micros", 61},
                     {"joy1_y_micros", 101},
                     {"joy2_x_micros", 103},
                     {"joy2_y_micros", 105}}),
             "Joystick position: FAIL"},
        Case{"TwoAxesTogetherAndSpread",  // counts 90, 90, 100, 110
             Faults({{"joy1_x_micros", 91},
                     {"joy1_y_micros", 91},
                     {"joy2_x_micros", 101},
                     {"joy2_y_micros", 111}}),
             "pass"},
        Case{"MidiBitLost", Faults({{"midi_lost_bits", 0x01}}), "Midi: MIDI Fail"},
        Case{"MidiBytesLost", Faults({{"midi_lost_from", 2}}), "Midi: MIDI Fail"},
        Case{"MidiModeIgnored", Faults({{"midi_mode_ignored", 1}}), "Midi: MIDI Fail"},
        Case{"BusyFromTheMidiBytes", Faults({{"busy_from", 52}}), "Midi: MIDI Fail"},
        Case{"BusyFromTheMidiMode", Faults({{"busy_from", 51}}), "Aborted"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
