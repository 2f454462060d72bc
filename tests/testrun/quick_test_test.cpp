/*
 * Checks the quick test from the operator's side: which programs it starts, in what order, and
 * what stands on the screen at each start. QuickTestRun owns the simulated PC, the bench settings
 * and the list of recorded starts, and its tests differ in the option globals and faults they set
 * before calling Run. During the run, scripted operator steps answer prompts and inspect the
 * screen, while program handlers add to seen. The failure cases expect no program to start at all,
 * and the closing test reaches the same code through the main menu.
 */
#include "testrun/quick_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "files/hardware_file.h"
#include "fixture/extender.h"
#include "shell/startup.h"
#include "support/virtual_pc.h"

namespace {

using Args = std::vector<std::string>;

// What the operator saw when a program ran: which one, the status line, and
// whether the rest of the screen was blank.
struct Seen {
    std::string program;
    std::string status;
    bool onlyStatus;
    // Member-wise equality, so a sequence matches only if program, status line and blank-screen
    // flag agree in every entry.
    bool operator==(const Seen&) const = default;
};
// Used by GoogleTest when it prints a mismatch, which shows the differing step in plain text.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.program << " | " << s.status << " | " << s.onlyStatus << "}";
}

std::string Trimmed(std::string text) {
    // Text read from the screen is padded with blanks to the requested width. A blank row comes
    // out as an empty string, because npos + 1 is 0 and everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class QuickTestRun : public ::testing::Test {
   protected:
    QuickTestRun() {
        // As start-up leaves it with the board straight in the PC.
        config.fixture.present = false;
        // QuickTest is entered without start-up having run, so these stand for what start-up would
        // have set: port 0x220, DMA 1, IRQ 7 and no extender.
        gwIoBase = 0x220;
        gwBaseIndex = 0;
        gwDmaChannel = 1;
        gwIrq = 7;
        gwNoExtender = 1;
        for (const char* name : {"vplay.com", "record.com", "rec_line.com"}) {
            // Captures this, so entries land in the seen of the running test. A test that
            // registers the same name again replaces this handler and must do its own recording.
            pc.OnProgram(name, [this](const Args& argv) {
                seen.push_back(Record(argv));
                return 0;
            });
        }
    }
    // Builds the entry from the live screen, so it is meaningful only when called from within a
    // program's handler.
    Seen Record(const Args& argv) {
        std::string status = Trimmed(pc.Text(6, 3, 72));
        bool onlyStatus = true;
        for (int row = 0; row < 25; ++row) {
            // The status row is compared separately, and row 12 may hold text while record.com
            // runs; other text on the 25 rows clears the flag.
            if (row == 6 || (row == 12 && argv[0] == "record.com")) continue;
            if (Trimmed(pc.RowText(row)) != "") onlyStatus = false;
        }
        return {argv[0] + " " + argv[1], status, onlyStatus};
    }
    // Configures the bench first and then runs QuickTest to its end. Changes to config after this
    // point do not reach the run.
    int Run() {
        pc.ConfigureBench(config);
        return pc.Run([] { QuickTest(); });
    }
    std::size_t FmWrites() { return pc.Bench().board().state().fmWrites.size(); }

    bench::BenchConfig config;
    vpc::VirtualPc pc;
    std::vector<Seen> seen;
};

// With no options set there are four starts: two plays, then a recording to temp.raw and the
// playback of that same file.
const std::vector<Seen> kPlainSequence = {
    {"vplay.COM test2.raw", " Sound Play Test: Playing ....", true},
    {"vplay.COM test.raw", " Volume Control Test: Try Control Knob", true},
    {"record.com temp.raw", " MIC-In Record And Playback Test: Recording..", true},
    {"vplay.COM temp.raw", " MIC-In Record And Playback Test: Playing...", true},
};

TEST_F(QuickTestRun, WithNoOptionsRunsTheAutomaticTestsAndTheFourSoundSteps) {
    // Waits for the bottom entry of the list, by which time the heading and all ten names should
    // be on the screen.
    pc.op().When("MIXER Registers Test").Do([](vpc::VirtualPc& pc) {
        EXPECT_EQ(pc.Text(5, 3, 38), " Automatic testing .... Please wait...");
        EXPECT_EQ(pc.Attr(5, 3), 0x70);
        const char* list[] = {"H/W Reset Test",         "Device ID Check",
                              "ROM Code Checksum Test", "S/W Reset Test",
                              "IRQ Channel Check",      "DMA Channel Check",
                              "FIFO RAM Test",          "Initial Status Test",
                              "Speaker On/Off Test",    "MIXER Registers Test"};
        for (int i = 0; i < 10; ++i) {
            // The names start at column 27, and the columns to their left stay free for the
            // failure marks, which the failure test looks for at column 25.
            EXPECT_EQ(Trimmed(pc.Text(7 + i, 27, 48)), list[i]) << "row " << 7 + i;
            EXPECT_EQ(pc.Attr(7 + i, 27), 0x07);
        }
        EXPECT_EQ(pc.Text(20, 3, 33), "PC Extender Card  : Not Installed");
    });
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    // Proves that the scripted step took place, and with it the screen checks it contains.
    EXPECT_TRUE(pc.op().Done());
    EXPECT_EQ(seen, kPlainSequence);
    EXPECT_EQ(Trimmed(pc.Text(6, 3, 72)), " MIC-In Record And Playback Test: Playing Done.");
    EXPECT_EQ(pc.Attr(6, 3), 0x70);
    // The FM and joystick options are off, so neither FM writes nor accesses to the game port at
    // 0x201 may appear.
    EXPECT_EQ(FmWrites(), 0u);
    for (const bench::TraceEntry& t : pc.Bench().Trace()) EXPECT_NE(t.port, 0x201);
}

TEST_F(QuickTestRun, WithFmOnPlaysThePhraseOnAClearedScreenBeforeTheVolumeStep) {
    gwFmTest = 1;
    bool checked = false;
    pc.op()
        .WhenTrue([](vpc::VirtualPc& pc) { return !pc.Bench().board().state().fmWrites.empty(); },
                  "the FM phrase")
        .Do([&](vpc::VirtualPc& pc) {
            // The condition fires on the first FM write, when only test2.raw has been played.
            EXPECT_EQ(seen.size(), 1u);  // after the sound play step
            EXPECT_EQ(Trimmed(pc.Text(6, 3, 72)), " FM Music Play Test: Playing ....");
            for (int row = 0; row < 25; ++row)
                if (row != 6) {
                    EXPECT_EQ(Trimmed(pc.RowText(row)), "") << "row " << row;
                }
            checked = true;
        });
    // Checks the FM count at two starts: 0 at test2.raw, before the phrase, and 468 at test.raw,
    // after it. The playback of temp.raw matches neither name and is only recorded.
    pc.OnProgram("vplay.com", [&](const Args& argv) {
        seen.push_back(Record(argv));
        // The whole phrase is played before the volume knob step.
        if (argv[1] == "test.raw") {
            EXPECT_EQ(FmWrites(), 468u);
        }
        if (argv[1] == "test2.raw") {
            EXPECT_EQ(FmWrites(), 0u);
        }
        return 0;
    });
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    // Tells a phrase that was inspected from one that was never noticed.
    EXPECT_TRUE(checked);
    EXPECT_EQ(seen, kPlainSequence);
    EXPECT_EQ(FmWrites(), 468u);
}

TEST_F(QuickTestRun, WithTheOtherOptionsGoesOnToLineInJoystickAndMidi) {
    gwLineInTest = 1;
    gwJoyMidiTest = 1;
    // Each key is typed only after its prompt has appeared, so the run gets past a prompt only if
    // the expected text was shown.
    pc.op()
        .When(" Press Any Key To Start Line-In Recording ")
        .Type(" ")
        .When(" Press Any Key To Start Line-In Playback ")
        .Type(" ")
        .When("LOOP-BACK TEST: Position PASS")
        .Type(" ")
        .When("The MIDI PORT Test -- Pass")
        .Type(" ");
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done());
    // Stops the test here if the count is off, since the lines below index up to entry 5.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(std::vector<Seen>(seen.begin(), seen.begin() + 4), kPlainSequence);
    EXPECT_EQ(seen[4].program, "rec_line.com temp.raw");
    EXPECT_EQ(seen[5].program, "vplay.COM temp.raw");
    // The MIDI test runs on a screen cleared after the joystick test.
    EXPECT_EQ(pc.Text(3, 20, 31), "MIDI PORT IN/OUT LOOP-BACK TEST");
    EXPECT_EQ(Trimmed(pc.RowText(8)), "");
}

// One way for the automatic tests to fail: the two bench faults to set, and whether the list is
// worked through past the reset.
struct AutoFailure {
    const char* name;
    bench::Setting resetReply;
    bench::Setting speakerStuckOff;
    bool autoTestsRan;
};
void PrintTo(const AutoFailure& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with a parameter, so each case gets a fresh PC and an empty seen.
class QuickTestFailure : public QuickTestRun, public ::testing::WithParamInterface<AutoFailure> {};

TEST_P(QuickTestFailure, StopsWithTheRedLineUntilAKey) {
    const AutoFailure& c = GetParam();
    // Both faults are set in each case, so a case must also give the value that leaves the other
    // part working.
    config.faults.resetReply = c.resetReply;
    config.faults.speakerStuckOff = c.speakerStuckOff;
    const std::string line = "The board failed auto-test, Press any key to continue";
    pc.op()
        .When(line)
        .AfterTicks(50)
        .Do([&](vpc::VirtualPc& pc) {
            EXPECT_EQ(pc.Text(18, 5, int(line.size())), line);
            // Attribute 0x4F is bright white on red. It is read 50 ticks after the line appeared,
            // which shows that the line waits for a key.
            EXPECT_EQ(pc.Attr(18, 5), 0x4F);
            // The marks stay beside the list while the line waits.
            if (c.autoTestsRan) {
                EXPECT_EQ(pc.Char(15, 25), 'X');
            } else {
                // Row 7 is the hardware reset test. Its mark must stand while the rows from the
                // software reset downwards stay unmarked.
                EXPECT_EQ(pc.Char(7, 25), 'X');
                for (int row = 10; row <= 16; ++row) EXPECT_EQ(pc.Char(row, 25), ' ') << row;
            }
        })
        .Press(pc::key::kLeft);  // one key, scan code and all
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done());
    // A failed board must end the quick test before the first sound step.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(pc.ProgramsRun().size(), 0u);
    // The single key press must be consumed whole, or its remainder would answer the next prompt.
    EXPECT_FALSE(pc::ConsoleKeyWaiting());
}

// The first case breaks the reset reply and leaves the speaker working; the second gives the reply
// that lets the reset pass, so the speaker fault is reached.
const AutoFailure kFailures[] = {
    {"ResetFails", 0x00, 0, false},
    {"SpeakerStuckOff", 0xAA, 1, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, QuickTestFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an extender card, Space in the main menu runs the quick test once
// and the menu comes back.
TEST(QuickTestFromTheMenu, SpaceRunsItAndTheMenuComesBack) {
    // Built without the fixture, so the settings have to come from hardware.zel, which must be
    // written before StationMain runs. The length 12 is passed explicitly because the data
    // contains zero bytes, and the port is stored low byte first: 20 02 is 0x220.
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    config.fixture.present = false;
    pc.ConfigureBench(config);
    // 0x220, DMA 1, IRQ 7, no optional tests
    std::ofstream("hardware.zel", std::ios::binary)
        << std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);
    int runs = 0;
    for (const char* name : {"vplay.com", "record.com"})
        pc.OnProgram(name, [&](const Args&) { return ++runs, 0; });
    pc.op()
        .When("Please select the choice.")
        .Type(" ")
        .When(" Automatic testing .... Please wait...")
        .When("Please select the choice.")
        .Do([&](vpc::VirtualPc& pc) {
            // By the second menu the four plain steps have run once; the line-in recorder needs no
            // handler here because its option is off.
            EXPECT_EQ(runs, 4);
            EXPECT_EQ(pc.Text(13, 20, 9), " Quit (q)");
        })
        .Type("q");
    // The typed q leaves the menu, and StationMain then returns 0.
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_TRUE(pc.op().Done());
    EXPECT_EQ(gwNoExtender, 1);
}

}  // namespace
