/*
 * Runs QuickTest() on a virtual PC and checks what the operator sees, which sound programs start
 * and what record is left on disk. The fixture sets the station's globals and puts stubs in place
 * of the sound programs; each stub notes the screen at the moment it is started. A test first
 * changes globals, stubs or the bench configuration and queues the operator's keys, and only then
 * starts the run, because the configuration is handed over at that point. Afterwards the noted
 * starts are compared with a fixed sequence, and the CSV record is read back column by column. The
 * parameterized suites repeat this for stops, programs that cannot start and failing boards, and
 * the last test enters through the main menu.
 */
#include "testrun/quick_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "files/hardware_file.h"
#include "fixture/extender.h"
#include "shared/fatal_stop.h"
#include "shell/startup.h"
#include "support/record_fields.h"
#include "support/virtual_pc.h"

namespace {

using Args = std::vector<std::string>;

// What the operator saw when a program ran: which one, the status line, and
// whether the rest of the screen was blank.
struct Seen {
    // File name and first argument as the caller spelled them, so "vplay.COM" keeps its capitals
    // although the stub is registered as "vplay.com".
    std::string program;
    std::string status;
    bool onlyStatus;
    // Lets whole vectors of starts be compared in one EXPECT_EQ, order included.
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument type and uses it to print a failed comparison readably instead
// of as raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.program << " | " << s.status << " | " << s.onlyStatus << "}";
}

std::string Trimmed(std::string text) {
    // For "ab  " the last non-blank is at 1 and erasing starts at 2. For an all-blank text the
    // search gives npos, and npos + 1 wraps to 0, so the whole text goes; an empty text stays
    // empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class QuickTestRun : public ::testing::Test {
   protected:
    // These globals outlive a test, so each one is set again here; otherwise an option switched on
    // by one test would still be on in the next. Tests that want an option set it after this
    // constructor has run.
    QuickTestRun() {
        // As start-up leaves it with the board straight in the PC.
        config.fixture.present = false;
        gwIoBase = 0x220;
        gwBaseIndex = 0;
        gwDmaChannel = 1;
        gwIrq = 7;
        gwNoExtender = 1;
        gwFmTest = gwLineInTest = gwJoyMidiTest = 0;
        gwSerialNumbers = 0;
        for (const char* name : {"vplay.com", "record.com", "rec_line.com"}) {
            pc.OnProgram(name, [this](const Args& argv) {
                seen.push_back(Record(argv));
                return 0;
            });
        }
    }
    // Called from inside a program's stub, so it sees the screen as it stands while that program
    // would be running. It reads argv[1], so a program has to be started with at least one
    // argument.
    Seen Record(const Args& argv) {
        std::string status = Trimmed(pc.Text(6, 3, 72));
        bool onlyStatus = true;
        for (int row = 0; row < 25; ++row) {
            // Row 6 is the status line itself. While record.com runs, row 12 may hold text too;
            // for the other programs anything there makes onlyStatus false.
            if (row == 6 || (row == 12 && argv[0] == "record.com")) continue;
            if (Trimmed(pc.RowText(row)) != "") onlyStatus = false;
        }
        return {argv[0] + " " + argv[1], status, onlyStatus};
    }
    // Hands over the configuration at the last moment, so faults a test sets beforehand take
    // effect. The result is kReturned when QuickTest comes back by itself and the exit code when a
    // stop ended the program.
    int Run() {
        pc.ConfigureBench(config);
        return pc.Run([] { QuickTest(); });
    }
    // A running total since the start, so two equal readings mean that no FM write came between
    // them.
    std::size_t FmWrites() { return pc.Bench().board().state().fmWrites.size(); }
    // The keys of the line-in, joystick and MIDI screens, each when it asks.
    void AnswerTheOptionalTests() {
        // The steps are taken in order and each waits for its own text, so a blank meant for a
        // later screen cannot be used up by an earlier one.
        pc.op()
            .When(" Press Any Key To Start Line-In Recording ")
            .Type(" ")
            .When(" Press Any Key To Start Line-In Playback ")
            .Type(" ")
            .When("LOOP-BACK TEST: Position PASS")
            .Type(" ")
            .When("The MIDI PORT Test -- Pass")
            .Type(" ");
    }

    bench::BenchConfig config;
    vpc::VirtualPc pc;
    // One entry for each start of a stubbed program, in the order of the starts.
    std::vector<Seen> seen;
};

// The starts common to the runs in which every program can be started, whatever the options. The
// statuses are those shown during each program; the last one changes to "Playing Done." only after
// the player has returned.
const std::vector<Seen> kPlainSequence = {
    {"vplay.COM test2.raw", " Sound Play Test: Playing ....", true},
    {"vplay.COM test.raw", " Volume Control Test: Try Control Knob", true},
    {"record.com temp.raw", " MIC-In Record And Playback Test: Recording..", true},
    {"vplay.COM temp.raw", " MIC-In Record And Playback Test: Playing...", true},
};

TEST_F(QuickTestRun, WithNoOptionsRunsTheAutomaticTestsAndTheFourSoundSteps) {
    // This is the last of the ten names, so once it is on the screen the names above it can be
    // checked as well. They stand on rows 7 to 16: for i = 9 the row is 7 + 9 = 16.
    pc.op().When("MIXER Registers Test").Do([](vpc::VirtualPc& pc) {
        EXPECT_EQ(pc.Text(5, 3, 38), " Automatic testing .... Please wait...");
        EXPECT_EQ(pc.Attr(5, 3), 0x70);
        const char* list[] = {"H/W Reset Test",         "Device ID Check",
                              "ROM Code Checksum Test", "S/W Reset Test",
                              "IRQ Channel Check",      "DMA Channel Check",
                              "FIFO RAM Test",          "Initial Status Test",
                              "Speaker On/Off Test",    "MIXER Registers Test"};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(Trimmed(pc.Text(7 + i, 27, 48)), list[i]) << "row " << 7 + i;
            EXPECT_EQ(pc.Attr(7 + i, 27), 0x07);
        }
        EXPECT_EQ(pc.Text(20, 3, 33), "PC Extender Card  : Not Installed");
    });
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done());
    EXPECT_EQ(seen, kPlainSequence);
    EXPECT_EQ(Trimmed(pc.Text(6, 3, 72)), " MIC-In Record And Playback Test: Playing Done.");
    EXPECT_EQ(pc.Attr(6, 3), 0x70);
    EXPECT_EQ(FmWrites(), 0u);
    // 0x201 is the PC's game port. With the joystick option off, no access to it may appear
    // anywhere in the run's trace.
    for (const bench::TraceEntry& t : pc.Bench().Trace()) EXPECT_NE(t.port, 0x201);
}

TEST_F(QuickTestRun, WithFmOnPlaysThePhraseOnAClearedScreenBeforeTheVolumeStep) {
    gwFmTest = 1;
    // The expectations on the FM screen sit in a step that runs only if an FM write is noticed.
    // Without this flag the test would pass even if that step had been left out.
    bool checked = false;
    pc.op()
        .WhenTrue([](vpc::VirtualPc& pc) { return !pc.Bench().board().state().fmWrites.empty(); },
                  "the FM phrase")
        .Do([&](vpc::VirtualPc& pc) {
            EXPECT_EQ(seen.size(), 1u);  // after the sound play step
            EXPECT_EQ(Trimmed(pc.Text(6, 3, 72)), " FM Music Play Test: Playing ....");
            for (int row = 0; row < 25; ++row)
                if (row != 6) {
                    EXPECT_EQ(Trimmed(pc.RowText(row)), "") << "row " << row;
                }
            checked = true;
        });
    // Replaces the fixture's stub for the player, so it has to fill seen itself. The total is 0 at
    // the first sound, 468 at the volume step and still 468 at the end, which places the whole
    // phrase between those two starts.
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
    EXPECT_TRUE(checked);
    EXPECT_EQ(seen, kPlainSequence);
    EXPECT_EQ(FmWrites(), 468u);
}

TEST_F(QuickTestRun, WithTheOtherOptionsGoesOnToLineInJoystickAndMidi) {
    gwLineInTest = 1;
    gwJoyMidiTest = 1;
    AnswerTheOptionalTests();
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done());
    // An ASSERT, because the lines below take entries by index and would read past the end of a
    // shorter list.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(std::vector<Seen>(seen.begin(), seen.begin() + 4), kPlainSequence);
    EXPECT_EQ(seen[4].program, "rec_line.com temp.raw");
    EXPECT_EQ(seen[5].program, "vplay.COM temp.raw");
    // The MIDI test runs on a screen cleared after the joystick test.
    EXPECT_EQ(pc.Text(3, 20, 31), "MIDI PORT IN/OUT LOOP-BACK TEST");
    // Row 8 would still hold text here if the joystick screen had not been cleared.
    EXPECT_EQ(Trimmed(pc.RowText(8)), "");
}

// Each quick test leaves one record: in no lot, with no operator, the one
// board of its test, with what the tests showed.
TEST_F(QuickTestRun, WritesOneRecordInNoLot) {
    gwFmTest = 1;
    gwLineInTest = 1;
    gwJoyMidiTest = 1;
    AnswerTheOptionalTests();
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    // The file name carries the month and year of the virtual PC's date: 12 and 90 for the
    // 1990-12-03 in the record.
    std::vector<vpc::RecordByColumn> records = vpc::RecordsOf("records/rec1290.csv");
    ASSERT_EQ(records.size(), 1u);
    vpc::RecordByColumn r = records[0];
    EXPECT_EQ(r["station"], "VPC");
    EXPECT_EQ(r["date"], "1990-12-03");
    EXPECT_EQ(r["power_on"], "08:15:30");
    // Compared as text, which gives the order in time because both are hh:mm:ss with leading zeros
    // and the run starts in the morning, far from midnight.
    EXPECT_GT(r["end"], r["power_on"]);
    for (const char* empty : {"operator", "lot", "failure", "verdict", "serial"})
        EXPECT_EQ(r[empty], "") << empty;
    EXPECT_EQ(r["board"], "1");
    for (const char* row : {"hw_reset", "device_id", "rom_checksum", "sw_reset", "irq", "dma",
                            "fifo", "initial_status", "speaker", "mixer"})
        EXPECT_EQ(r[row], "pass") << row;
    EXPECT_FALSE(r["rom_sum"].empty());
    EXPECT_EQ(r["optional_tests"], "fm line-in joystick midi");
    EXPECT_EQ(r["label"], "none");
    EXPECT_EQ(r["ending"], "quick test");
    // An empty or non-numeric column makes stod throw, which fails the test too.
    EXPECT_GT(std::stod(r["seconds"]), 10.0);
}

// With serials on, the serial is asked first, on a screen of its own; Esc
// there goes back to the menu with nothing tested and no record.
TEST_F(QuickTestRun, AsksTheSerialFirstWhenSerialsAreOn) {
    gwSerialNumbers = 1;
    std::string asked;
    // The screen is copied in a step before the serial is typed, so it shows the question without
    // an answer.
    pc.op().When(" Board Serial Number:").Do([&](vpc::VirtualPc& pc) {
        for (int row = 0; row < 25; ++row) asked += Trimmed(pc.RowText(row)) + "|";
    });
    pc.op().Type("Q-1\r");
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    // Each of the 25 rows adds its text and one bar. Six bars stand for the blank rows 0 to 5,
    // then comes the question on row 6; of the 19 bars after it, one closes row 6 and 18 stand for
    // rows 7 to 24.
    EXPECT_EQ(asked, std::string(6, '|') + "    Board Serial Number:" + std::string(19, '|'));
    EXPECT_EQ(seen, kPlainSequence);
    std::vector<vpc::RecordByColumn> records = vpc::RecordsOf("records/rec1290.csv");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["serial"], "Q-1");
    EXPECT_EQ(records[0]["ending"], "quick test");

    // A second PC without the fixture's stubs, so ProgramsRun() is asked instead of seen. Esc
    // comes after a serial has been typed, which shows that a filled field does not turn it into
    // an answer.
    vpc::VirtualPc again;
    again.ConfigureBench(config);
    again.op().When(" Board Serial Number:").Type("Q-2\x1b");
    EXPECT_EQ(again.Run([] { QuickTest(); }), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(again.Bench().Trace().empty()) << "no port was touched";
    EXPECT_TRUE(again.ProgramsRun().empty());
    // The first run left a file under this same relative path, so the check relies on the second
    // PC having started without it.
    EXPECT_FALSE(std::filesystem::exists("records/rec1290.csv"));
}

// A stop in the middle of a quick test still leaves its record, which says
// it was a quick test: the chip's fifth write time-out (the running row
// failed, with the stop's message), or a signal (the rows as they ran).
class QuickTestStop : public QuickTestRun, public ::testing::WithParamInterface<bool> {};

TEST_P(QuickTestStop, KeepsTheRecordOfAQuickTest) {
    // True is the chip's time-out, false the signal from outside.
    bool chip = GetParam();
    if (chip) {
        // An ASSERT, since without the fault the run would finish normally and the checks below
        // would mislead.
        ASSERT_TRUE(config.SetFault("busy_polls", 10));
    } else {
        // SIGTERM while the player plays for the volume knob.
        pc.OnProgram("vplay.com", [this](const Args& argv) {
            // 143 is 128 + 15, the usual exit code for a program ended by SIGTERM, and Run gives
            // it back unchanged.
            if (argv[1] == "test.raw") pc.StopFromOutside(143);
            return 0;
        });
    }
    pc.ConfigureBench(config);
    // The fixture's Run() is not used because the stop handler has to be installed inside the
    // program, before QuickTest, for a stop to reach the code that keeps the record.
    int code = pc.Run([] {
        pc::SetStopHandler(StopFromOutside);
        QuickTest();
    });
    EXPECT_EQ(code, chip ? 1 : 143);
    std::vector<vpc::RecordByColumn> records = vpc::RecordsOf("records/rec1290.csv");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["ending"], "quick test");
    EXPECT_EQ(records[0]["failure"], chip ? "Test Aborted! Chip's not ready for write." : "");
    std::string rows;
    for (const char* row : {"hw_reset", "device_id", "rom_checksum", "sw_reset", "irq", "dma",
                            "fifo", "initial_status", "speaker", "mixer"})
        rows += records[0][row] == "pass" ? 'P' : records[0][row] == "fail" ? 'F' : '.';
    // The row under way when the chip stopped failed; the rows before it passed.
    EXPECT_EQ(rows.find_first_not_of('P'), chip ? rows.find('F') : std::string::npos) << rows;
    // Needed beside the check above, which compares two positions and would also hold for ten
    // passes, where both are npos. Here the chip case must contain an F and the signal case must
    // not.
    EXPECT_EQ(rows.find('F') != std::string::npos, chip) << rows;
}

INSTANTIATE_TEST_SUITE_P(Stops, QuickTestStop, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Chip" : "Signal"); });

// A sound program that cannot be started, at each step that runs it: its
// notice stands under that step's status line, and every other step runs.
struct MissingProgram {
    const char* name;
    const char* program;
    // Positions in kSoundSteps, so reordering that table means changing these too.
    std::vector<std::size_t> steps;  // of kSoundSteps, the ones it runs
};
void PrintTo(const MissingProgram& c, std::ostream* os) {
    *os << c.name;
}

// In the order in which they run with the line-in option on. The player's temp.raw occurs twice,
// and only the status tells the microphone's playback from the line-in's.
const std::pair<const char*, const char*> kSoundSteps[] = {
    {"vplay.COM test2.raw", " Sound Play Test: Playing ...."},
    {"vplay.COM test.raw", " Volume Control Test: Try Control Knob"},
    {"record.com temp.raw", " MIC-In Record And Playback Test: Recording.."},
    {"vplay.COM temp.raw", " MIC-In Record And Playback Test: Playing..."},
    {"rec_line.com temp.raw", " Line-In Record And Playback Test: Recording.."},
    {"vplay.COM temp.raw", " Line-In Record And Playback Test: Playing..."},
};

class QuickTestMissingProgram : public QuickTestRun,
                                public ::testing::WithParamInterface<MissingProgram> {
   protected:
    // At every idle tick: the status line under which the notice stands.
    void Observe(vpc::VirtualPc& pc) {
        // Text, place and colour must all match before a tick is counted, and the tick goes to
        // whatever status is on row 6 then. A notice left standing into the next step would
        // therefore show up under the wrong status.
        std::string notice = std::string("Error: cannot run program ") + GetParam().program;
        if (pc.Text(12, 6, int(notice.size())) == notice && pc.Attr(12, 6) == 0x47)
            ++noticeTicks[Trimmed(pc.Text(6, 3, 72))];
    }
    std::function<bool(vpc::VirtualPc&)> ObserveUntil(const std::string& text) {
        // The text is captured by value because the step calls this long after ObserveUntil has
        // returned. Counting comes before the search, so the tick on which the text appears is
        // counted too.
        return [this, text](vpc::VirtualPc& pc) {
            Observe(pc);
            return pc.ScreenContains(text);
        };
    }
    std::map<std::string, int> noticeTicks;
};

TEST_P(QuickTestMissingProgram, IsNamedAtItsStepsAndTheOtherStepsGoOn) {
    const MissingProgram& c = GetParam();
    gwLineInTest = 1;
    // What the PC gives for a program it cannot start.
    pc.OnProgram(c.program, [](const Args&) { return -1; });
    // The screen is watched only while a WhenTrue step is pending. The last one waits for a text
    // that does not come, which keeps the counting going to the end of the run; for that reason
    // the test does not ask whether all steps are done.
    pc.op()
        .WhenTrue(ObserveUntil(" Press Any Key To Start Line-In Recording "), "line-in start")
        .Type(" ")
        .WhenTrue(ObserveUntil(" Press Any Key To Start Line-In Playback "), "line-in playback")
        .Type(" ")
        .WhenTrue(ObserveUntil("never shown"), "the end");
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);

    std::vector<std::pair<std::string, std::string>> ran, others, named;
    for (const Seen& s : seen) ran.emplace_back(s.program, s.status);
    std::map<std::string, int> expectedTicks;
    // Splits the table into steps that should show a notice and steps that should run. For the
    // player, 0, 1, 3 and 5 expect a notice, leaving 2 and 4, the two recorders. The missing
    // program's stub adds nothing to seen, so ran must equal others in order.
    for (std::size_t i = 0; i < std::size(kSoundSteps); ++i) {
        bool missing = std::find(c.steps.begin(), c.steps.end(), i) != c.steps.end();
        if (missing)
            expectedTicks[kSoundSteps[i].second] = 0;
        else
            others.emplace_back(kSoundSteps[i].first, kSoundSteps[i].second);
    }
    EXPECT_EQ(ran, others);
    for (auto& [status, ticks] : expectedTicks) {
        // Asked before the operator[] below, which would create the missing entry with a count of
        // 0.
        EXPECT_TRUE(noticeTicks.count(status)) << "no notice under " << status;
        // At the PC's 18.2 timer ticks a second, 19 to 22 ticks are a little over one second for
        // each notice.
        EXPECT_GE(noticeTicks[status], 19) << status;
        EXPECT_LE(noticeTicks[status], 22) << status;
    }
    // With each expected status found above, equal sizes rule out a notice under any other status.
    EXPECT_EQ(noticeTicks.size(), expectedTicks.size());
}

const MissingProgram kMissingPrograms[] = {
    {"Player", "vplay.com", {0, 1, 3, 5}},
    {"MicrophoneRecorder", "record.com", {2}},
    {"LineInRecorder", "rec_line.com", {4}},
};
// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Programs, QuickTestMissingProgram, ::testing::ValuesIn(kMissingPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

struct AutoFailure {
    const char* name;
    bench::Setting resetReply;
    bench::Setting speakerStuckOff;
    // Selects which marks are checked on the screen: the speaker's on row 15, or the first test's
    // on row 7 with rows 10 to 16 still unmarked.
    bool autoTestsRan;
    const char* rows;  // of the record: P pass, F fail, . not run
};
void PrintTo(const AutoFailure& c, std::ostream* os) {
    *os << c.name;
}

class QuickTestFailure : public QuickTestRun, public ::testing::WithParamInterface<AutoFailure> {};

TEST_P(QuickTestFailure, StopsWithTheRedLineUntilAKey) {
    const AutoFailure& c = GetParam();
    config.faults.board.resetReply = c.resetReply;
    config.faults.board.speakerStuckOff = c.speakerStuckOff;
    const std::string line = "The board failed auto-test, Press any key to continue";
    // The 50 ticks before the look show that the line waits for a key and does not go away by
    // itself.
    pc.op()
        .When(line)
        .AfterTicks(50)
        .Do([&](vpc::VirtualPc& pc) {
            EXPECT_EQ(pc.Text(18, 5, int(line.size())), line);
            EXPECT_EQ(pc.Attr(18, 5), 0x4F);
            // The marks stay beside the list while the line waits.
            if (c.autoTestsRan) {
                // The list starts on row 7, so the speaker test, ninth in it, is on row 7 + 8 =
                // 15. The marks are in column 25, two to the left of the names.
                EXPECT_EQ(pc.Char(15, 25), 'X');
            } else {
                EXPECT_EQ(pc.Char(7, 25), 'X');
                for (int row = 10; row <= 16; ++row) EXPECT_EQ(pc.Char(row, 25), ' ') << row;
            }
        })
        .Press(pc::key::kLeft);  // one key, scan code and all
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done());
    EXPECT_TRUE(seen.empty());
    // seen covers only the stubbed programs; this also rules out the start of any other.
    EXPECT_EQ(pc.ProgramsRun().size(), 0u);
    // An arrow key reaches a console program as two codes. If only the first were read, the second
    // would still be waiting here and would answer the next question.
    EXPECT_FALSE(pc::ConsoleKeyWaiting());
}

// The record is written at the key, with the rows as they were marked.
TEST_P(QuickTestFailure, IsRecordedAtTheKey) {
    const AutoFailure& c = GetParam();
    config.faults.board.resetReply = c.resetReply;
    config.faults.board.speakerStuckOff = c.speakerStuckOff;
    pc.op().When("Press any key to continue").Do([](vpc::VirtualPc&) {
        EXPECT_FALSE(std::filesystem::exists("records/rec1290.csv"));
    });
    // 200 ticks at 18.2 a second are about 11 seconds, which must be included in the record's
    // seconds, so the time runs until the key and not just until the failure.
    pc.op().AfterTicks(200).Type(" ");
    EXPECT_EQ(Run(), vpc::VirtualPc::kReturned);
    std::vector<vpc::RecordByColumn> records = vpc::RecordsOf("records/rec1290.csv");
    ASSERT_EQ(records.size(), 1u);
    std::string rows;
    for (const char* row : {"hw_reset", "device_id", "rom_checksum", "sw_reset", "irq", "dma",
                            "fifo", "initial_status", "speaker", "mixer"})
        rows += records[0][row] == "pass" ? 'P' : records[0][row] == "fail" ? 'F' : '.';
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(records[0]["ending"], "quick test");
    EXPECT_EQ(records[0]["optional_tests"], "");
    EXPECT_GE(std::stod(records[0]["seconds"]), 11.0) << "the 200 ticks of the key's wait";
}

// The rows follow the order of the list on the screen. A failed reset leaves the nine others not
// run; a speaker stuck off comes after eight passes and leaves only the mixer not run.
const AutoFailure kFailures[] = {
    {"ResetFails", 0x00, 0, false, "F........."},
    {"SpeakerStuckOff", 0xAA, 1, true, "PPPPPPPPF."},
};
INSTANTIATE_TEST_SUITE_P(Cases, QuickTestFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an extender card, Space in the main menu runs the quick test once
// and the menu comes back.
TEST(QuickTestFromTheMenu, SpaceRunsItAndTheMenuComesBack) {
    // Enters through StationMain and not QuickTest, so the settings are put in a file and not in
    // the globals. Its content is built with an explicit length of 12, because it contains zero
    // bytes and would otherwise end at the first of them, after three bytes.
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    config.fixture.present = false;
    pc.ConfigureBench(config);
    // 0x220, DMA 1, IRQ 7, no optional tests
    std::ofstream("hardware.zel", std::ios::binary)
        << std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);
    // Counts starts of both programs together: three of the player and one of the recorder make
    // the 4 expected when the menu is back.
    int runs = 0;
    for (const char* name : {"vplay.com", "record.com"})
        pc.OnProgram(name, [&](const Args&) { return ++runs, 0; });
    // The menu's prompt is awaited twice. The step for the automatic tests between them keeps the
    // second wait from being met by the first menu, still on the screen when Space is typed.
    pc.op()
        .When("Please select the choice.")
        .Type(" ")
        .When(" Automatic testing .... Please wait...")
        .When("Please select the choice.")
        .Do([&](vpc::VirtualPc& pc) {
            EXPECT_EQ(runs, 4);
            EXPECT_EQ(pc.Text(13, 20, 9), " Quit (q)");
        })
        .Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_TRUE(pc.op().Done());
    EXPECT_EQ(gwNoExtender, 1);
}

}  // namespace
