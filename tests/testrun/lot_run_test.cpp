// A lot run as the operator at the station sees it: boards through the power
// cycle, the tests, the verdict and the label, and what the run leaves in the
// lot state files and the summary.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip/auto_tests.h"
#include "pc/machine.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kAutoFail;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;
using prompt::kPowerFailed;
using prompt::kLimit;
using prompt::kCompleted;

using testrun::Exists;
using testrun::FileBytes;
using testrun::Header;
using testrun::SummaryLots;
using testrun::WriteBytes;

// Lot L0042 as a file from an earlier login: 12 tested, 10 passed, 2 failed.
const char kRestored[] =
    "   L0042 12/01/90 07:00:00 ZZ9    12    10     2   1   0   0   0   0   0   0   0   0   1";

const char kLotFile[] = "tmp/L0042.bak";
const char kLastFile[] = "tmp/lastfile";
const char kSummary[] = "summary/sum1290.txt";

// The station at the fixture: the bench, the programs it runs, what it saw.
class LotBench {
   public:
    explicit LotBench(vpc::VirtualPc& pc) : pc_(pc) {
        pc.Bench().SetSlotPowerHook([this](bench::BenchConfig&) { ++powerOns; });
        pc.OnProgram("vplay.com", [this](const std::vector<std::string>& argv) {
            Played play;
            play.file = argv.size() > 1 ? argv[1] : "";
            play.status = pc_.Text(6, 3, 50);
            play.panelRows = pc_.RowText(1) + pc_.RowText(2) + pc_.RowText(3);
            play.slotOn = pc_.Bench().fixture().state().slotOn;
            plays.push_back(play);
            return 0;
        });
    }

    void Fault(const char* name, bench::Setting value) {
        bench::BenchConfig config = pc_.Bench().Config();
        ASSERT_TRUE(config.SetFault(name, value)) << name;
        pc_.ConfigureBench(config);
    }

    // The operator answers the prompt that shows this text with the key.
    LotBench& At(const char* prompt, const char* key) {
        pc_.op().When(prompt).AfterTicks(2).Type(key);
        return *this;
    }
    // ... after looking at the screen under it.
    LotBench& Look(const char* prompt, std::function<void(vpc::VirtualPc&)> look) {
        pc_.op().When(prompt).Do(std::move(look));
        return *this;
    }

    int Run(const LoginHeader& header = Header()) {
        int result = -1;
        int code = pc_.Run([&] {
            testrun::StartStation();
            result = RunLot(header);
        });
        EXPECT_EQ(code, vpc::VirtualPc::kReturned);
        EXPECT_TRUE(pc_.op().Done()) << "waiting for: " << pc_.op().NextStep();
        return result;
    }

    struct Played {
        std::string file;
        std::string status;     // the status line while it played
        std::string panelRows;  // rows 1 to 3
        bool slotOn;
    };
    std::vector<Played> plays;
    int powerOns = 0;

   private:
    vpc::VirtualPc& pc_;
};

bool SlotOn(vpc::VirtualPc& pc) {
    return pc.Bench().fixture().state().slotOn;
}

void ExpectPanel(vpc::VirtualPc& pc, const char* board, const char* tested, const char* passed,
                 const char* failed, const char* loginTime) {
    EXPECT_EQ(pc.RowText(1).substr(3, 18), " Lot Number: L0042");
    EXPECT_EQ(pc.RowText(2).substr(3, 22 + std::strlen(board)),
              std::string(" Current Board Count: ") + board);
    EXPECT_EQ(pc.RowText(3).substr(3, 25), std::string("Test Login Time: ") + loginTime);
    EXPECT_EQ(pc.RowText(2).substr(70, 4), (std::string(tested) + "    ").substr(0, 4));
    EXPECT_EQ(pc.RowText(3).substr(70, 4), (std::string(passed) + "    ").substr(0, 4));
    EXPECT_EQ(pc.RowText(4).substr(70, 4), (std::string(failed) + "    ").substr(0, 4));
}

void ExpectCompleted(vpc::VirtualPc& pc) {
    EXPECT_EQ(pc.Text(12, 5, 22), kCompleted);
    EXPECT_EQ(pc.Attr(12, 5), 0x70);
    EXPECT_FALSE(SlotOn(pc));
    EXPECT_EQ(pc.CursorShape(), 0x0707);
}

TEST(LotRun, ANewLotCountsAndSavesEachBoardAndEndOfJobClosesIt) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    bool boxGreen = false;
    lot.At(kVerdict, "0")
        .Look(kPassed, [&](vpc::VirtualPc& pc) { boxGreen = pc.Attr(12, 6) == 0x2F; })
        .At(kPassed, "7")
        .At(kVerdict, "+")
        .At(kFailed, "9");
    EXPECT_EQ(lot.Run(), 1);

    // The first board: a new lot, shown with the time of this login.
    ASSERT_GE(lot.plays.size(), 6u);
    EXPECT_NE(lot.plays[0].panelRows.find(" Current Board Count: 1 "), std::string::npos);
    EXPECT_NE(lot.plays[0].panelRows.find("No. Of Board Tested: " + std::string(4, ' ') + "0"),
              std::string::npos);
    EXPECT_NE(lot.plays[0].panelRows.find("Test Login Time: 08:15:30"), std::string::npos);
    EXPECT_NE(lot.plays[3].panelRows.find(" Current Board Count: 2 "), std::string::npos);
    std::vector<std::string> files;
    for (const auto& play : lot.plays) files.push_back(play.file);
    EXPECT_EQ(files, (std::vector<std::string>{"test2.raw", "test.raw", "temp.raw", "test2.raw",
                                               "test.raw", "temp.raw"}));
    EXPECT_EQ(lot.plays[0].status.substr(0, 31), " Sound Play Test: Playing .... ");
    EXPECT_TRUE(lot.plays[0].slotOn);
    EXPECT_TRUE(boxGreen);
    EXPECT_EQ(lot.powerOns, 2);

    // Both boards got a label: the lot state files, the summary line and
    // the last panel all hold them.
    const char* saved =
        "   L0042 12/03/90 08:15:30 AB1     2     1     1   0   0   0   0   0   0   0   0   0   1";
    EXPECT_EQ(FileBytes(kLotFile), saved);
    EXPECT_EQ(FileBytes(kLastFile), saved);
    EXPECT_EQ(SummaryLots(),
              "   L0042 12/03 AB1     2     1     1   0   0   0   0   0   0   0   0   0   1\r\n");
    ExpectCompleted(pc);
    ExpectPanel(pc, "3", "2", "1", "1", "08:15:30");
}

TEST(LotRun, ARestoredLotContinuesFromItsCounts) {
    vpc::VirtualPc pc;
    WriteBytes(kLotFile, kRestored);
    LotBench lot(pc);
    lot.At(kVerdict, "0").At(kPassed, "7").At(kVerdict, "0").At(kPassed, "X");
    EXPECT_EQ(lot.Run(), 1);
    ASSERT_GE(lot.plays.size(), 1u);
    EXPECT_NE(lot.plays[0].panelRows.find(" Current Board Count: 13 "), std::string::npos);
    EXPECT_NE(lot.plays[0].panelRows.find("No. Of Board Tested: " + std::string(4, ' ') + "12"),
              std::string::npos);
    EXPECT_NE(lot.plays[0].panelRows.find("No. Of Board Passed: " + std::string(4, ' ') + "10"),
              std::string::npos);
    // The login line keeps the time of the login that saved the lot last.
    EXPECT_NE(lot.plays[0].panelRows.find("Test Login Time: 07:00:00"), std::string::npos);
    ExpectPanel(pc, "14", "13", "11", "2", "07:00:00");
    // Saved with this login; "X" then ends the run without another line.
    EXPECT_EQ(
        FileBytes(kLotFile),
        "   L0042 12/03/90 08:15:30 AB1    13    11     2   1   0   0   0   0   0   0   0   0   1");
    EXPECT_FALSE(Exists(kSummary));
}

TEST(LotRun, ALotAtTheLimitStopsBeforeAnyBoardIsPowered) {
    for (const char* answer : {" ", "\x1b"}) {
        vpc::VirtualPc pc;
        const char* full =
            "   L0042 12/01/90 07:00:00 ZZ9   500   490    10   1   0   0   0   0   0   0   0   0  "
            " 9";
        WriteBytes(kLotFile, full);
        LotBench lot(pc);
        bool legend = false;
        lot.Look(kLimit,
                 [&](vpc::VirtualPc& pc) {
                     legend = pc.ScreenContains(" The Test Has Been Stopped") &&
                              pc.ScreenContains(" (Space_Bar) Continue ") && pc.Attr(12, 6) == 0x47;
                 })
            .At(kLimit, answer);
        EXPECT_EQ(lot.Run(), 0);
        EXPECT_TRUE(legend);
        EXPECT_EQ(lot.powerOns, 0);
        ExpectCompleted(pc);
        ExpectPanel(pc, "501", "500", "490", "10", "07:00:00");
        EXPECT_EQ(FileBytes(kLotFile), full);
        EXPECT_FALSE(Exists(kLastFile));
        EXPECT_FALSE(Exists(kSummary));
    }
}

TEST(LotRun, AnEmptyLotNumberUsesLastfileBak) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    lot.At(kVerdict, "+").At(kFailed, "7").At(kVerdict, "0").At(kPassed, "8");
    EXPECT_EQ(lot.Run(Header("", "AB1")), 0);
    const char* saved =
        "         12/03/90 08:15:30 AB1     2     1     1   0   0   0   0   0   0   0   0   0   1";
    EXPECT_EQ(FileBytes("tmp/lastfile.bak"), saved);
    EXPECT_EQ(FileBytes(kLastFile), saved);
    EXPECT_EQ(SummaryLots(),
              "         12/03 AB1     2     1     1   0   0   0   0   0   0   0   0   0   1\r\n");
}

// A board that fails the automatic tests and gets Esc at the label prompt is
// tested again from the power cycle; with "7" it counts as failed, with its
// failed item, if it has one.
TEST(LotRun, AnAutomaticFailureIsTestedAgainOnEscAndCountedOn7) {
    struct Case {
        const char* fault;
        bench::Setting value;
        int item;  // -1: the reset or identification, which has no item
    } cases[] = {{"irq_none", 1, 1}, {"speaker_stuck_off", 1, 5}, {"reset_reply", 0x00, -1}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        LotBench lot(pc);
        lot.Fault(c.fault, c.value);
        std::vector<std::string> boardRows;
        auto look = [&](vpc::VirtualPc& pc) { boardRows.push_back(pc.RowText(2).substr(3, 24)); };
        lot.Look(kAutoFail, look).At(kAutoFail, "\x1b").Look(kAutoFail, look).At(kAutoFail, "7");
        lot.Look(kAutoFail, look).At(kAutoFail, "X");
        EXPECT_EQ(lot.Run(), 1) << c.fault;
        EXPECT_EQ(lot.powerOns, 3) << c.fault;
        EXPECT_TRUE(lot.plays.empty()) << "no interactive tests after an automatic failure";
        EXPECT_EQ(boardRows,
                  (std::vector<std::string>{" Current Board Count: 1 ", " Current Board Count: 1 ",
                                            " Current Board Count: 2 "}))
            << c.fault;
        std::string items = "   0   0   0   0   0   0   0   0   0   0";
        if (c.item >= 0) items[std::size_t(4 * c.item + 3)] = '1';
        EXPECT_EQ(FileBytes(kLotFile), "   L0042 12/03/90 08:15:30 AB1     1     0     1" + items)
            << c.fault;
        EXPECT_FALSE(Exists(kSummary));
    }
}

TEST(LotRun, FailEscAtTheFailPromptThenPassCountsTheBoardAsPassed) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    bool slotOnAtFirstVerdict = false, slotOnAtSecondVerdict = true;
    lot.Look(kVerdict, [&](vpc::VirtualPc& pc) { slotOnAtFirstVerdict = SlotOn(pc); })
        .At(kVerdict, "+")
        .At(kFailed, "\x1b")
        .Look(kVerdict, [&](vpc::VirtualPc& pc) { slotOnAtSecondVerdict = SlotOn(pc); })
        .At(kVerdict, "0")
        .At(kPassed, "7")
        .At(kVerdict, "0")
        .At(kPassed, "X");
    EXPECT_EQ(lot.Run(), 1);
    EXPECT_TRUE(slotOnAtFirstVerdict);
    EXPECT_FALSE(slotOnAtSecondVerdict);
    EXPECT_EQ(lot.powerOns, 2);
    EXPECT_EQ(
        FileBytes(kLotFile),
        "   L0042 12/03/90 08:15:30 AB1     1     1     0   0   0   0   0   0   0   0   0   0   0");
}

// Next Lot and End Of Job at each label prompt of a restored lot count the
// board like Next Board does: the lot state files, the summary line and the
// last panel hold the same counts, so a later login goes on from them.
TEST(LotRun, NextLotAndEndOfJobCountTheBoardAndAppendTheLotLine) {
    struct Case {
        const char* fault;    // nullptr: a healthy board
        const char* verdict;  // nullptr: no verdict (automatic failure)
        const char* prompt;
        const char* key;
        int result;
        const char* counts;  // tested, passed, failed and the ten items
    } cases[] = {
        {"irq_none", nullptr, kAutoFail, "8", 0,
         "   13    10     3   1   1   0   0   0   0   0   0   0   1"},
        {"irq_none", nullptr, kAutoFail, "9", 1,
         "   13    10     3   1   1   0   0   0   0   0   0   0   1"},
        {"reset_reply", nullptr, kAutoFail, "8", 0,
         "   13    10     3   1   0   0   0   0   0   0   0   0   1"},
        {nullptr, "0", kPassed, "8", 0,
         "   13    11     2   1   0   0   0   0   0   0   0   0   1"},
        {nullptr, "0", kPassed, "9", 1,
         "   13    11     2   1   0   0   0   0   0   0   0   0   1"},
        {nullptr, "+", kFailed, "8", 0,
         "   13    10     3   1   0   0   0   0   0   0   0   0   2"},
        {nullptr, "+", kFailed, "9", 1,
         "   13    10     3   1   0   0   0   0   0   0   0   0   2"},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        WriteBytes(kLotFile, kRestored);
        LotBench lot(pc);
        if (c.fault) lot.Fault(c.fault, c.fault == std::string("reset_reply") ? 0x00 : 1);
        if (c.verdict) lot.At(kVerdict, c.verdict);
        lot.At(c.prompt, c.key);
        SCOPED_TRACE(std::string(c.prompt) + " " + c.key + " " + (c.fault ? c.fault : ""));
        EXPECT_EQ(lot.Run(), c.result);
        EXPECT_EQ(SummaryLots(), std::string("   L0042 12/03 AB1 ") + c.counts + "\r\n");
        const std::string saved = std::string("   L0042 12/03/90 08:15:30 AB1 ") + c.counts;
        EXPECT_EQ(FileBytes(kLotFile), saved);
        EXPECT_EQ(FileBytes(kLastFile), saved);
        ExpectCompleted(pc);
        auto count = [&c](int at) {
            return std::to_string(std::stoi(std::string(c.counts + at, 6)));
        };
        ExpectPanel(pc, "14", count(0).c_str(), count(6).c_str(), count(12).c_str(), "07:00:00");
        EXPECT_NE(pc.RowText(12).find(kCompleted), std::string::npos);
    }
}

// A lot closed with Next Lot and logged in again goes on after the closed
// board, and its next line holds the running totals.
TEST(LotRun, ALotClosedAndContinuedCountsEachBoardOnce) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    lot.Fault("irq_none", 1);
    lot.At(kAutoFail, "8");  // first run: board 1, closed
    lot.Look(kAutoFail, [&](vpc::VirtualPc&) { lot.Fault("irq_none", 0); });
    lot.At(kAutoFail, "7");                  // second run: board 2
    lot.At(kVerdict, "0").At(kPassed, "9");  // board 3, closed
    int first = -1, second = -1;
    pc.Run([&] {
        testrun::StartStation();
        first = RunLot(Header());
        second = RunLot(Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(SummaryLots(),
              "   L0042 12/03 AB1     1     0     1   0   1   0   0   0   0   0   0   0   0\r\n"
              "   L0042 12/03 AB1     3     1     2   0   2   0   0   0   0   0   0   0   0\r\n");
    EXPECT_EQ(
        FileBytes(kLotFile),
        "   L0042 12/03/90 08:15:30 AB1     3     1     2   0   2   0   0   0   0   0   0   0   0");
    ExpectPanel(pc, "4", "3", "1", "2", "08:15:30");
}

TEST(LotRun, XAtAnyLabelPromptEndsTheJobWithoutCountingOrALine) {
    struct Case {
        const char* fault;
        const char* verdict;
        const char* prompt;
    } cases[] = {
        {"irq_none", nullptr, kAutoFail}, {nullptr, "0", kPassed}, {nullptr, "+", kFailed}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        WriteBytes(kLotFile, kRestored);
        LotBench lot(pc);
        if (c.fault) lot.Fault(c.fault, 1);
        if (c.verdict) lot.At(kVerdict, c.verdict);
        lot.At(c.prompt, "x").At(c.prompt, "X");  // upper case only
        EXPECT_EQ(lot.Run(), 1) << c.prompt;
        EXPECT_EQ(FileBytes(kLotFile), kRestored);
        EXPECT_FALSE(Exists(kLastFile));
        EXPECT_FALSE(Exists(kSummary));
        ExpectCompleted(pc);
        ExpectPanel(pc, "13", "12", "10", "2", "07:00:00");
    }
}

// Esc typed during the automatic tests stops the run as soon as the phase
// that is running ends: the slot stays on and nothing is counted or written.
TEST(LotRun, EscDuringTheAutomaticTestsStopsTheRunAtOnce) {
    struct Case {
        const char* during;
        std::function<bool(vpc::VirtualPc&)> when;
        int marks;  // check marks on the test list when it stopped
    } cases[] = {
        {"the reset and identification",
         [](vpc::VirtualPc& pc) {
             return pc.ScreenContains(" Automatic testing .... Please wait...");
         },
         3},
        {"the automatic test sequence", [](vpc::VirtualPc& pc) { return pc.Char(9, 25) == 0xFB; },
         10},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        LotBench lot(pc);
        pc.op().WhenTrue(c.when, c.during).Press(pc::key::kEscape);
        EXPECT_EQ(lot.Run(), 0) << c.during;
        int marks = 0;
        for (int row = 7; row <= 16; ++row) marks += pc.Char(row, 25) == 0xFB;
        EXPECT_EQ(marks, c.marks) << c.during;
        EXPECT_TRUE(SlotOn(pc)) << c.during;
        EXPECT_EQ(pc.CursorShape(), 0x0707);
        EXPECT_FALSE(pc.ScreenContains(kCompleted));
        EXPECT_TRUE(lot.plays.empty());
        EXPECT_FALSE(Exists(kLotFile));
        EXPECT_FALSE(Exists(kLastFile));
        EXPECT_FALSE(Exists(kSummary));
    }
}

TEST(LotRun, EscTypedAheadEndsTheRunBeforeTheFirstBoard) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    pc.Type("\x1b");
    EXPECT_EQ(lot.Run(), 0);
    EXPECT_EQ(lot.powerOns, 0);
    EXPECT_EQ(pc.CursorShape(), 0x0707);
    EXPECT_FALSE(pc.ScreenContains(kCompleted));
}

TEST(LotRun, AFailedPowerOnEndsTheRunThroughAPrompt) {
    struct Case {
        const char* answer;
        const char* row12;  // from column 3
    } cases[] = {{" ", "  Process Has Completed."},
                 // The wrong-return line is overwritten from column 5 at once.
                 {"\x1b", " WProcess Has Completed."}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        LotBench lot(pc);
        lot.Fault("slot_no_power", 1);
        bool shown = false;
        lot.Look(kPowerFailed,
                 [&](vpc::VirtualPc& pc) {
                     shown = pc.ScreenContains(" Please check it before you retry.") &&
                             pc.ScreenContains(" (Space_Bar) Continue ") && pc.Attr(12, 6) == 0x47;
                 })
            .At(kPowerFailed, c.answer);
        EXPECT_EQ(lot.Run(), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(pc.Text(12, 3, 24), c.row12);
        ExpectCompleted(pc);
        EXPECT_FALSE(Exists(kLotFile));
        EXPECT_FALSE(Exists(kSummary));
    }
}

// A lot number that looks like a path names a file inside tmp; the operator
// still sees it, and the files hold it, as it was typed.
TEST(LotRun, ALotNumberLikeAPathKeepsItsFileInTmp) {
    vpc::VirtualPc pc;
    bool outsideBefore = Exists("../x.bak");  // where the lot number points
    LotBench lot(pc);
    std::string panel;
    lot.Look(kVerdict, [](vpc::VirtualPc&) {})
        .At(kVerdict, "0")
        .At(kPassed, "7")
        .Look(kVerdict, [&](vpc::VirtualPc&) { panel = lot.plays.back().panelRows; })
        .At(kVerdict, "0")
        .At(kPassed, "8");
    EXPECT_EQ(lot.Run(Header("..\\..\\x", "AB1")), 0);
    EXPECT_NE(panel.find(" Lot Number: ..\\..\\x "), std::string::npos);
    EXPECT_EQ(FileBytes("tmp/..%5C..%5Cx.bak"),
              " ..\\..\\x 12/03/90 08:15:30 AB1     2     2     0   0   0   0   0   0   0   0   0  "
              " 0   0");
    EXPECT_EQ(FileBytes(kLastFile), FileBytes("tmp/..%5C..%5Cx.bak"));
    EXPECT_EQ(SummaryLots(),
              " ..\\..\\x 12/03 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0\r\n");
    if (!outsideBefore) {
        EXPECT_FALSE(Exists("../x.bak"));
    }
}

// Blank texts, as the defaults of a missing product.men or a blank operator
// ID give them, do not shift the counts when the lot is continued.
TEST(LotRun, ALotWithBlankTextsContinuesWithItsCounts) {
    struct Case {
        const char* lot;
        const char* op;
        const char* file;
    } cases[] = {{"        ", "   ", "tmp/lastfile.bak"},
                 {"L0042", "   ", kLotFile},
                 {"L0042", "", kLotFile},
                 {"", "", "tmp/lastfile.bak"}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        LotBench lot(pc);
        lot.At(kVerdict, "+").At(kFailed, "7").At(kVerdict, "0").At(kPassed, "X");  // first run
        lot.At(kVerdict, "0").At(kPassed, "7").At(kVerdict, "0").At(kPassed, "X");  // second
        LoginHeader header = Header(c.lot, c.op);
        int first = -1, second = -1;
        pc.Run([&] {
            testrun::StartStation();
            first = RunLot(header);
            second = RunLot(header);
        });
        EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        ASSERT_EQ(lot.plays.size(), 12u);
        EXPECT_NE(lot.plays[6].panelRows.find(" Current Board Count: 2 "), std::string::npos)
            << "\"" << c.lot << "\" \"" << c.op << "\"";
        EXPECT_NE(lot.plays[6].panelRows.find("No. Of Board Passed: " + std::string(4, ' ') + "0"),
                  std::string::npos);
        // Saved after the second run's first board: 2 tested, 1 passed, 1 failed.
        const std::string counts = "     2     1     1   0   0   0   0   0   0   0   0   0   1";
        std::string line = FileBytes(c.file);
        ASSERT_GE(line.size(), counts.size()) << c.file;
        EXPECT_EQ(line.substr(line.size() - counts.size()), counts) << c.file;
    }
}

// With every option on, the board also gets the FM phrase, the line-in test
// and the two loop-back screens; "4" runs the loop-back screens again.
TEST(LotRun, TheOptionalTestsRunWhenTheirOptionsAreOn) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    std::vector<std::string> screens;
    auto loopBack = [&](const char* title) {
        pc.op()
            .When(title)
            .AfterTicks(3)
            .Do([&screens, title](vpc::VirtualPc&) { screens.push_back(title); })
            .Type(" ");
    };
    pc.op().When("Press Any Key To Start Line-In Recording").Type(" ");
    pc.op().When("Press Any Key To Start Line-In Playback").Type(" ");
    loopBack("JOYSTICK PORT LOOP-BACK TEST");
    loopBack("MIDI PORT IN/OUT LOOP-BACK TEST");
    lot.At(kVerdict, "4");
    loopBack("JOYSTICK PORT LOOP-BACK TEST");
    loopBack("MIDI PORT IN/OUT LOOP-BACK TEST");
    lot.At(kVerdict, "0").At(kPassed, "8");
    int result = -1;
    pc.Run([&] {
        testrun::StartStation();
        gwFmTest = 1;
        gwLineInTest = 1;
        gwJoyMidiTest = 1;
        result = RunLot(Header());
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(screens, (std::vector<std::string>{
                           "JOYSTICK PORT LOOP-BACK TEST", "MIDI PORT IN/OUT LOOP-BACK TEST",
                           "JOYSTICK PORT LOOP-BACK TEST", "MIDI PORT IN/OUT LOOP-BACK TEST"}));
    std::vector<std::string> programs;
    for (const auto& run : pc.ProgramsRun()) programs.push_back(run.path + " " + run.argv[1]);
    EXPECT_EQ(programs,
              (std::vector<std::string>{"./vplay.com test2.raw", "./vplay.com test.raw",
                                        "./record.com temp.raw", "./vplay.com temp.raw",
                                        "./rec_line.com temp.raw", "./vplay.com temp.raw"}));
    EXPECT_FALSE(pc.Bench().board().state().fmWrites.empty());
    EXPECT_EQ(SummaryLots(),
              "   L0042 12/03 AB1     1     1     0   0   0   0   0   0   0   0   0   0   0\r\n");
}

// The repeat choices of the verdict prompt run their steps again on the
// cleared verdict screen, with the slot off only after a pass or fail.
TEST(LotRun, TheRepeatChoicesRunTheirStepsAgain) {
    vpc::VirtualPc pc;
    LotBench lot(pc);
    lot.At(kVerdict, "2").At(kVerdict, "3").At(kVerdict, "4").At(kVerdict, "1").At(kVerdict, "0");
    lot.At(kPassed, "X");
    EXPECT_EQ(lot.Run(), 1);
    std::vector<std::string> files;
    for (const auto& play : lot.plays) files.push_back(play.file);
    EXPECT_EQ(files, (std::vector<std::string>{"test2.raw", "test.raw", "temp.raw",     // first
                                               "test2.raw", "test.raw", "temp.raw",     // "2"
                                               "temp.raw",                              // "3"
                                               "test2.raw", "test.raw", "temp.raw"}));  // "1"
    // Repeat from play starts on the cleared verdict screen: no panel.
    EXPECT_NE(lot.plays[0].panelRows.find(" Lot Number: L0042"), std::string::npos);
    EXPECT_EQ(lot.plays[3].panelRows, std::string(240, ' '));
    EXPECT_EQ(lot.plays[3].status.substr(0, 31), " Sound Play Test: Playing .... ");
    EXPECT_EQ(lot.plays[6].status.substr(0, 46), " MIC-In Record And Playback Test: Playing ....");
    EXPECT_NE(lot.plays[7].panelRows.find(" Lot Number: L0042"), std::string::npos);
    EXPECT_EQ(lot.powerOns, 2);  // re-test power-cycles the slot
    int records = 0;
    for (const auto& run : pc.ProgramsRun()) records += run.argv[0] == "record.com";
    EXPECT_EQ(records, 4);
}

}  // namespace
