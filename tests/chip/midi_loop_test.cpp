#include "chip/midi_loop.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "chip/dsp.h"
#include "port_script.h"
#include "support/virtual_pc.h"

namespace {

constexpr pc::Word kCommandPort = 0x22C;
constexpr pc::Word kResetLine = 0x226;

struct MidiCase {
    const char* name;
    bench::PlugType plug;
    bench::Setting lostBits;
    bench::Setting resetReply;
    bench::Setting resetReplyFrom;
    // What row 10 shows, from column 10, and its attribute there.
    const char* row10;
    int attribute;
    int column;      // where the line starts
    bool bytesSent;  // the four test bytes went out
    bool waitsForKey;
};

const MidiCase kCases[] = {
    {"Healthy", bench::PlugType::kLoopback, 0, 0xAA, 1,
     "          The MIDI PORT Test -- Pass              ", 0x17, 20, true, true},
    {"LostBit", bench::PlugType::kLoopback, 0x01, 0xAA, 1,
     "          The MIDI PORT Test -- Fail             ", 0x47, 20, true, true},
    {"NoPlug", bench::PlugType::kNone, 0, 0xAA, 1, "          The Loop-Back Plug Is BAD or Un-plug",
     0x47, 20, false, false},
    {"NoResetBefore", bench::PlugType::kLoopback, 0, 0x00, 1, "ZQ410 Device Fail To Reset", 0x47,
     10, false, false},
    // The verdict is cleared away before the shorter line further left.
    {"NoResetAfter", bench::PlugType::kLoopback, 0, 0x00, 2,
     "Chip Fail To Reset                                                 ", 0x47, 10, true,
     false},
};

void PrintTo(const MidiCase& c, std::ostream* os) {
    *os << c.name;
}

class MidiLoop : public ::testing::TestWithParam<MidiCase> {};

// The bytes written to the chip's command port after pass-through was asked for.
std::vector<int> BytesAfterPassThrough(const std::vector<bench::TraceEntry>& trace) {
    std::vector<int> bytes;
    bool passThrough = false;
    for (const bench::TraceEntry& t : trace) {
        if (t.port != kCommandPort || t.direction != bench::Direction::kOut) continue;
        if (passThrough) bytes.push_back(t.value);
        if (t.value == 0x34) passThrough = true;
    }
    return bytes;
}

TEST_P(MidiLoop, ShowsItsVerdictAndWaitsOnlyWhenTheTestRan) {
    const MidiCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    config.fixture.present = false;
    config.plug = c.plug;
    config.faults.plug.midiLostBits = c.lostBits;
    config.faults.board.resetReply = c.resetReply;
    config.faults.board.resetReplyFrom = c.resetReplyFrom;
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);

    bool sawPrompt = false;
    if (c.waitsForKey) {
        pc.op()
            .When("The MIDI PORT Test -- ")
            .AfterTicks(30)
            .Do([&](vpc::VirtualPc& pc) {
                // Still waiting, the reset after the test already made.
                sawPrompt = pc.Text(10, 20, 26) != "The MIDI PORT Test -- In P";
            })
            .Press(pc::key::kDown);  // an extended key, read whole
    }
    std::uint64_t start = pc.Micros();
    EXPECT_EQ(pc.Run([] { MidiLoopTest(); }), vpc::VirtualPc::kReturned);
    std::uint64_t ticks = (pc.Micros() - start) / vpc::kTickMicros;

    EXPECT_EQ(pc.Text(3, 20, 31), "MIDI PORT IN/OUT LOOP-BACK TEST");
    EXPECT_EQ(pc.Attr(3, 20), 0x5F);
    EXPECT_EQ(pc.Text(24, 20, 32), "PRESS ANY KEY TO RESUME THE TEST");
    EXPECT_EQ(pc.Attr(24, 20), 0x1F);
    std::string row10 = c.row10;
    EXPECT_EQ(pc.Text(10, 10, int(row10.size())), row10);
    EXPECT_EQ(pc.Attr(10, c.column), c.attribute);
    if (c.plug == bench::PlugType::kNone) {
        EXPECT_EQ(pc.Text(11, 20, 36), "  *****   Please Correct It   ***** ");
        EXPECT_EQ(pc.Attr(11, 20), 0x47);
    }

    std::vector<int> sent = BytesAfterPassThrough(pc.Bench().Trace());
    if (c.bytesSent)
        EXPECT_EQ(sent, (std::vector<int>{0xAA, 0x55, 0x00, 0xFF}));
    else
        EXPECT_TRUE(sent.empty());

    if (c.waitsForKey) {
        EXPECT_TRUE(sawPrompt);
        EXPECT_TRUE(pc.op().Done());
        EXPECT_EQ(pc.KeysWaiting(), 0u);
        EXPECT_FALSE(pc::ConsoleKeyWaiting());  // no scan code left behind
        // The chip is out of pass-through: a reset and its ready byte follow the bytes.
        EXPECT_FALSE(pc.Bench().board().state().midiPassThrough);
    } else {
        // The early exits and the failed reset afterwards pause 100 ticks, no key.
        EXPECT_GE(ticks, 100u);
        EXPECT_LE(ticks, (c.bytesSent ? 130u : 115u));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MidiLoop, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A healthy board straight in the PC through a passing test, traced.
void RunPassingTest(vpc::VirtualPc& pc) {
    bench::BenchConfig config;
    config.fixture.present = false;
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    pc.op().When("The MIDI PORT Test -- Pass").Type(" ");
    EXPECT_EQ(pc.Run([] { MidiLoopTest(); }), vpc::VirtualPc::kReturned);
}

TEST(MidiLoopTrace, ResetsBeforeAndAfterAndChecksThePlugInBetween) {
    vpc::VirtualPc pc;
    RunPassingTest(pc);

    // The outline of the exchange: reset, ready byte, plug check, mode, four
    // bytes each read back, reset, ready byte.
    std::vector<std::string> outline;
    for (const bench::TraceEntry& t : pc.Bench().Trace()) {
        bool out = t.direction == bench::Direction::kOut;
        if (t.port == kResetLine) outline.push_back(out && t.value ? "reset" : "release");
        if (t.port == 0x201) outline.push_back(out ? "start timers" : "read game port");
        if (t.port == kCommandPort && out) outline.push_back("write " + std::to_string(t.value));
        if (t.port == 0x22A) outline.push_back("read " + std::to_string(t.value));
    }
    EXPECT_EQ(outline, (std::vector<std::string>{
                           "reset", "release", "read 170", "start timers", "read game port",
                           "write 52", "write 170", "read 170", "write 85", "read 85", "write 0",
                           "read 0", "write 255", "read 255", "reset", "release", "read 170"}));
}

struct ChipFault {
    const char* name;
    const char* fault;
    bench::Setting value;
    const char* row10;   // from column 20; nullptr: the program stopped
    int timeOuts;        // gwDspFaults afterwards
    std::size_t looped;  // bytes that went out of MIDI OUT
};

void PrintTo(const ChipFault& c, std::ostream* os) {
    *os << c.name;
}

const ChipFault kChipFaults[] = {
    {"AllBytesLost", "midi_lost_from", 1, "The MIDI PORT Test -- Fail", 0, 4},
    // 0x00 comes back as the status byte 0x00 by chance; 0xFF does not.
    {"LastTwoLost", "midi_lost_from", 3, "The MIDI PORT Test -- Fail", 0, 4},
    {"LastOneLost", "midi_lost_from", 4, "The MIDI PORT Test -- Fail", 0, 4},
    // Taken as commands: only 0x00 has a reply (the FIFO control, 0x00).
    {"PassThroughIgnored", "midi_mode_ignored", 1, "The MIDI PORT Test -- Fail", 0, 0},
    {"BusyAfterTheMode", "busy_from", 2, "The MIDI PORT Test -- Fail", 4, 0},
    {"BusyFromTheMode", "busy_from", 1, nullptr, 5, 0},
};

class MidiChipFault : public ::testing::TestWithParam<ChipFault> {};

TEST_P(MidiChipFault, FailsTheTestOrStopsTheProgram) {
    const ChipFault& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    config.fixture.present = false;
    ASSERT_TRUE(config.SetFault(c.fault, c.value));
    pc.ConfigureBench(config);
    pc.op().When("The MIDI PORT Test -- Fail").Type(" ");
    int code = pc.Run([] { MidiLoopTest(); });
    EXPECT_EQ(gwDspFaults, c.timeOuts);
    EXPECT_EQ(pc.Bench().board().state().midiOut.size(), c.looped);
    if (!c.row10) {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(pc.Text(12, 3, 42), " Test Aborted! Chip's not ready for write.");
        return;
    }
    EXPECT_EQ(code, vpc::VirtualPc::kReturned);
    std::string row10 = c.row10;
    EXPECT_EQ(pc.Text(10, 20, int(row10.size())), row10);
    EXPECT_TRUE(pc.op().Done()) << "the verdict waits for a key";
}

INSTANTIATE_TEST_SUITE_P(Faults, MidiChipFault, ::testing::ValuesIn(kChipFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever verdict the bytes gave, the row shows the failed reset alone.
TEST(MidiLoop, AFailedResetAfterTheTestClearsTheVerdictFromItsRow) {
    for (bench::Setting lostBits : {0x00, 0x01}) {
        vpc::VirtualPc pc;
        bench::BenchConfig config;
        config.fixture.present = false;
        config.faults.plug.midiLostBits = lostBits;
        config.faults.board.resetReply = 0x00;
        config.faults.board.resetReplyFrom = 2;
        pc.ConfigureBench(config);
        EXPECT_EQ(pc.Run([] { MidiLoopTest(); }), vpc::VirtualPc::kReturned);
        EXPECT_EQ(pc.Text(10, 0, 75), std::string(10, ' ') + "Chip Fail To Reset" +
                                          std::string(47, ' '))
            << "lost bits " << lostBits;
        EXPECT_EQ(pc.Attr(10, 10), 0x47);
        for (int column = 28; column <= 74; ++column)
            EXPECT_EQ(pc.Attr(10, column), 0x07) << "column " << column;
    }
}

// Every access of a passing test, in order.
const char kHealthyMidi[] = R"(
reset
read AA
out 201 FF              ; the plug check: start the axis timers
pause >= 54000          ; two ticks' wait
in 201 00               ; every button closed, every timer run out
write 34                ; MIDI pass-through
write AA, read AA
write 55, read 55
write 00, read 00
write FF, read FF
reset                   ; out of pass-through
read AA
)";

TEST(MidiLoopTrace, APassingTestMakesExactlyItsSequence) {
    vpc::VirtualPc pc;
    RunPassingTest(pc);
    std::string difference = chiptest::PortScript(kHealthyMidi, 0x220).Check(pc.Bench().Trace());
    EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace
