/*
 * Runs a bench board through the station's test steps and checks the verdict for a healthy board,
 * other jumper settings and injected faults. RunBoard builds a fresh TestPc and Station, calls the
 * steps in order and returns the first failure as text, which the parameterised tests compare with
 * an expected string. The fault table depends on that order: settings such as reset_reply_from and
 * busy_from count resets or command bytes from the start of the run, so an added or removed write
 * in a Station step moves the point where they strike. The last two tests time a button opening
 * against the joystick verdicts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "station_steps.h"

namespace {

using bench::BenchConfig;
using bench_test::Station;
using bench_test::TestPc;

// One board through the station: find the card, power the slot, then every
// chip and port test in the station's order. The first failed check, or
// "pass".
std::string RunBoard(const BenchConfig& config, int joystickPasses = 25) {
    TestPc pc(config);
    Station station(pc, config.board.base);
    try {
        // Without an extender card the power step is skipped and the run goes on, which is why the
        // NoExtenderCard case still passes.
        if (station.FixtureDetect() && station.FixturePowerOn() != 0) return "Power: fail";
        if (std::string row = station.ResetIdTest(); !row.empty()) return "ResetId: " + row;
        if (std::string row = station.RunAutoTests(); !row.empty()) return "Auto: " + row;
        // The first 21 passes give no verdict, so the default of 25 leaves four judged passes.
        bench_test::JoystickResult joystick = station.JoystickTest(joystickPasses);
        if (!joystick.plug.empty()) return "Joystick: " + joystick.plug;
        if (joystick.button != "PASS") return "Joystick button: " + joystick.button;
        if (joystick.position != "PASS") return "Joystick position: " + joystick.position;
        if (std::string line = station.MidiLoopTest(); !line.empty()) return "Midi: " + line;
    } catch (const bench_test::Aborted&) {
        // Thrown by DspWrite at its fifth time-out, from whichever step was running.
        return "Aborted";
    }
    return "pass";
}

TEST(StationOnTheBench, AHealthyBoardPassesEveryTestAsTheStationRunsIt) {
    TestPc pc;
    pc.bench.SetTracing(true);
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    EXPECT_EQ(station.fixturePort, 0x300);
    EXPECT_EQ(pc.In(0x220 + 0xE), 0xFF) << "the slot is still off";
    ASSERT_EQ(station.FixturePowerOn(), 0);

    EXPECT_EQ(station.ResetIdTest(), "");
    // The sum of 33 bytes is at most 33 * 255 = 8415, so the station's 16-bit total cannot wrap
    // and compares directly with the int sum.
    EXPECT_EQ(station.romSum,
              std::accumulate(std::begin(bench::kRomSignature), std::end(bench::kRomSignature), 0));
    EXPECT_EQ(station.dspFaults, 0);

    EXPECT_EQ(station.RunAutoTests(), "");
    EXPECT_EQ(station.intFlag, 3) << "one interrupt for each 0xF2";
    EXPECT_EQ(station.dspFaults, 0);
    EXPECT_EQ(pc.In(0x21), bench::Pic8259::kBiosMasterMask) << "the masks are back";

    bench_test::JoystickResult joystick = station.JoystickTest(25);
    EXPECT_EQ(joystick.plug, "");
    EXPECT_EQ(joystick.button, "PASS");
    EXPECT_EQ(joystick.position, "PASS");
    // A count is the number of reads before an axis drops. An axis that outlasts the loop is
    // recorded as 0, so the lower bound catches that too.
    for (int count : joystick.counts) {
        EXPECT_GT(count, 400);
        EXPECT_LT(count, 460) << "well inside the 999-read loop";
    }
    EXPECT_EQ(station.MidiLoopTest(), "");
    EXPECT_EQ(pc.bench.board().state().midiOut,
              (std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0xFF}));

    EXPECT_EQ(station.FixturePowerOff(), 0);
    EXPECT_EQ(pc.In(0x220 + 0xE), 0xFF) << "an unpowered board reads like an empty bus";
    EXPECT_EQ(pc.In(0x201), 0xFF);
    EXPECT_FALSE(pc.bench.Trace().empty());
}

struct Jumpers {
    std::uint16_t base;
    int irq;
    int dma;
};

// Also serves as the test name, so it holds just letters and digits: 0x220, 9, 0 gives
// Base220Irq9Dma0.
std::string Name(const Jumpers& j) {
    char text[40];
    std::snprintf(text, sizeof text, "Base%XIrq%dDma%d", j.base, j.irq, j.dma);
    return text;
}
void PrintTo(const Jumpers& j, std::ostream* os) {
    *os << Name(j);
}

class StationJumpers : public testing::TestWithParam<Jumpers> {};

TEST_P(StationJumpers, EverySettingOfTheBoardPasses) {
    BenchConfig config;
    config.board.base = GetParam().base;
    config.board.irq = GetParam().irq;
    config.board.dma = GetParam().dma;
    // Reaching the blank button verdict proves that power, reset, the automatic tests and the plug
    // check passed at this setting. The run stops there, so MidiLoopTest is not part of it.
    EXPECT_EQ(RunBoard(config, 0), "Joystick button: ");  // no passes: no verdict
}

// Together the five settings use each line of IrqTest's table and each channel of DmaTest's at
// least once.
INSTANTIATE_TEST_SUITE_P(Boards, StationJumpers,
                         testing::Values(Jumpers{0x220, 9, 0}, Jumpers{0x230, 5, 3},
                                         Jumpers{0x240, 10, 1}, Jumpers{0x250, 7, 0},
                                         Jumpers{0x220, 10, 3}),
                         [](const auto& info) { return Name(info.param); });

// The name becomes the test's name, so it must be unique and alphanumeric. The outcome must match
// RunBoard's text exactly, spacing included.
struct Case {
    const char* name;
    std::function<void(BenchConfig&)> setup;
    const char* outcome;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// ASSERT_TRUE needs a void function and on failure leaves just this one: the test is marked
// failed, but the caller goes on with the config as it is.
void Fault(BenchConfig& config, const char* name, bench::Setting value) {
    std::string error;
    ASSERT_TRUE(config.SetFault(name, value, &error)) << error;
}

std::function<void(BenchConfig&)> Faults(
    std::initializer_list<std::pair<const char*, bench::Setting>> faults) {
    // Copies the list, since the array behind an initializer_list dies with the full expression
    // and the returned function runs later, inside the test. The names stay pointers, so they must
    // outlive it, as string literals do.
    std::vector<std::pair<const char*, bench::Setting>> list(faults);
    return [list](BenchConfig& config) {
        for (const auto& [name, value] : list) Fault(config, name, value);
    };
}

class StationCatches : public testing::TestWithParam<Case> {};

TEST_P(StationCatches, TheFaultAtItsCheck) {
    BenchConfig config;
    GetParam().setup(config);
    // Command bytes are numbered across the run: ResetIdTest sends 1 to 9 and RunAutoTests 10 to
    // 50, with the second DMA command as byte 19. MidiLoopTest sends its mode command as 51 and
    // its data as 52 to 55. Busy from 52, the four time-outs end in a MIDI failure; busy from 51,
    // there is a fifth and it throws.
    EXPECT_EQ(RunBoard(config), GetParam().outcome);
}

// Resets are numbered too: 1 and 2 in ResetIdTest, 3 to 6 in RunAutoTests, 7 and 8 in
// MidiLoopTest, so reset_reply_from picks the check that sees the bad reply. The FIFO flag
// settings count bytes in and out together: 256 is the first fill, 512 its drain, 768 the second
// fill. The altered and dropped byte settings count written bytes, so 300 falls in the second
// fill. Timing cases sit on both sides of a limit: an interrupt 1000 microseconds late is within
// the 1000-pass countdown, and 1001 is not.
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

// The machine time after the joystick test's plug check and its first
// passes; each run of the same bench takes the same time.
std::uint64_t TimeAfterPasses(const BenchConfig& config, int passes) {
    TestPc pc(config);
    Station station(pc);
    // Runs just the joystick test, as the callers do afterwards on their own bench; a step added
    // on one side would shift the times apart.
    station.JoystickTest(passes);
    return pc.cpu.now;
}

TEST(StationOnTheBench, AButtonOpeningAfterThePassVerdictTurnsItToFail) {
    BenchConfig config = bench_test::BoardInPc();
    Fault(config, "buttons_open", 0x1);
    // The button opens at the end of pass 22, the first with a verdict. Passes 23 to 30 then see
    // it open and PASS turns into FAIL. The flag for a given PASS stays set, so the position is
    // still judged.
    Fault(config, "buttons_open_from",
          bench::Setting(TimeAfterPasses(bench_test::BoardInPc(), 22)));
    TestPc pc(config);
    Station station(pc);
    bench_test::JoystickResult result = station.JoystickTest(30);
    EXPECT_EQ(result.button, "FAIL");
    EXPECT_EQ(result.position, "PASS") << "the position verdict goes on";
}

TEST(StationOnTheBench, AButtonOpeningBeforeTheVerdictLeavesItBlank) {
    BenchConfig config = bench_test::BoardInPc();
    Fault(config, "buttons_open", 0x2);
    // Zero passes gives the time just after the plug check, and the extra 1 puts the opening past
    // it. The open button is remembered from an early pass, so pass 22 gives no PASS, and the
    // position, judged only after a button PASS, stays blank.
    Fault(config, "buttons_open_from",
          bench::Setting(TimeAfterPasses(bench_test::BoardInPc(), 0) + 1));
    TestPc pc(config);
    Station station(pc);
    bench_test::JoystickResult result = station.JoystickTest(30);
    EXPECT_EQ(result.plug, "");
    EXPECT_EQ(result.button, "");
    EXPECT_EQ(result.position, "");
}

}  // namespace
