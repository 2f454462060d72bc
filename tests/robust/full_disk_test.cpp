// A disk that fills up during the saves of a lot run: the login's product
// file, the lot state files after a board, the summary line at the end of a
// lot. Each time the old file stays byte for byte, the operator is told, and
// the lot run goes on with its counts in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "station_run.h"
#include "support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using robust::FileBytes;
using robust::WriteBytes;

constexpr std::size_t kDiskBack = std::size_t(1) << 40;

const char kProductFile[] = "; This is a product testing configuration file\r\n|AB1|L0042|";
// L0042 from an earlier login: 12 tested, 10 passed, 2 failed.
const char kLotLine[] =
    "   L0042 12/01/90 07:00:00 ZZ9    12    10     2   1   0   0   0   0   0   0   0   0   1";
const char kLastLine[] =
    "   L0041 12/01/90 06:00:00 ZZ9     3     3     0   0   0   0   0   0   0   0   0   0   0";
const char kLegendAndRule[] =
    "  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n"
    "======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n";
const std::string kSummary =
    std::string("           << Test Summary for Board Test >> Date: 12/01/90\r\n") +
    kLegendAndRule +
    "   L0041 12/01 ZZ9     3     3     0   0   0   0   0   0   0   0   0   0   0\r\n";

const char kProductPath[] = "config/product.men";
const char kLotPath[] = "tmp/L0042.bak";
const char kLastPath[] = "tmp/lastfile";
const char kSummaryPath[] = "summary/sum1290.txt";

const char kProductNotice[] = "Error: cannot open file to write: .\\config\\product.men";
const char kLotNotice[] = "Error: Cannot Open File To Write: .\\tmp\\L0042.bak";
const char kLastNotice[] = "Error: Cannot Open File To Write: .\\tmp\\lastfile";
const char kSummaryError[] = "Error: cannot create file .\\summary\\sum1290.txt.";
const char kAutomatic[] = " Automatic testing .... Please wait...";

// The station directory after earlier lots: the login of L0042, its lot
// state, the last lot saved, and this month's summary.
void LayOutEarlierLots(bool summary = true) {
    robust::LayOutStation();
    WriteBytes(kProductPath, kProductFile);
    WriteBytes(kLotPath, kLotLine);
    WriteBytes(kLastPath, kLastLine);
    if (summary) WriteBytes(kSummaryPath, kSummary);
}

std::set<std::string> Entries(const char* dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

void ExpectNotice(vpc::VirtualPc& pc, const std::string& notice) {
    EXPECT_EQ(pc.Text(23, 3, int(notice.size())), notice);
    EXPECT_EQ(pc.Attr(23, 3), 0x47);
}

// The status panel of the board under test: its number and the lot's counts.
void ExpectPanel(vpc::VirtualPc& pc, const std::string& board, const std::string& tested,
                 const std::string& passed, const std::string& failed) {
    EXPECT_EQ(pc.Text(1, 3, 18), " Lot Number: L0042");
    EXPECT_EQ(pc.Text(2, 3, 22 + int(board.size()) + 1), " Current Board Count: " + board + " ");
    EXPECT_EQ(pc.Text(2, 70, 4), (tested + "    ").substr(0, 4));
    EXPECT_EQ(pc.Text(3, 70, 4), (passed + "    ").substr(0, 4));
    EXPECT_EQ(pc.Text(4, 70, 4), (failed + "    ").substr(0, 4));
}

// The login time of this login, as the login window shows it.
std::string gLoginTime;
void NoteLoginTime(vpc::VirtualPc& pc) {
    std::string row = pc.RowText(6);
    std::size_t at = row.find("Test Login Time: ");
    ASSERT_NE(at, std::string::npos) << row;
    gLoginTime = row.substr(at + 17, 8);
}

std::string LotLine(int tested, int passed, int failed, int interactive) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "   L0042 12/03/90 %s AB1 %5d %5d %5d   1   0   0   0   0   0   0   0   0 %3d",
                  gLoginTime.c_str(), tested, passed, failed, interactive);
    return line;
}

std::string SummaryLine(int tested, int passed, int failed, int interactive) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "   L0042 12/03 AB1 %5d %5d %5d   1   0   0   0   0   0   0   0   0 %3d\r\n",
                  tested, passed, failed, interactive);
    return line;
}

// Room left on the disk at the submit: none, within the comment line, all
// but the final bar.
TEST(FullDisk, AtTheSubmitTheProductFileStaysAndTheLotRuns) {
    for (std::size_t room : {0, 30, 58}) {
        vpc::VirtualPc pc;
        LayOutEarlierLots();
        robust::Operator op(pc);
        op.TestBoards()
            .Look(robust::kLoginForm,
                  [room](vpc::VirtualPc& pc) {
                      NoteLoginTime(pc);
                      pc.FillDiskAfter(room);
                  })
            .At(robust::kLoginForm, "\r\r")
            .Look(kProductNotice,
                  [](vpc::VirtualPc& pc) {
                      ExpectNotice(pc, kProductNotice);
                      EXPECT_EQ(FileBytes(kProductPath), kProductFile);
                      EXPECT_EQ(Entries("config"), std::set<std::string>{"product.men"});
                      pc.FillDiskAfter(kDiskBack);
                  })
            .Look(kAutomatic, [](vpc::VirtualPc& pc) { ExpectPanel(pc, "13", "12", "10", "2"); })
            .At(robust::kVerdict, "0")
            .At(robust::kPassed, "7")
            .At(robust::kVerdict, "+")
            .At(robust::kFailed, "9")
            .Quit();
        EXPECT_EQ(robust::RunStation(pc), 0) << room;
        EXPECT_TRUE(pc.op().Done()) << room << " waiting for: " << pc.op().NextStep();
        EXPECT_EQ(FileBytes(kProductPath), kProductFile) << room;
        // End Of Job saved the failed board as well.
        EXPECT_EQ(FileBytes(kLotPath), LotLine(14, 11, 3, 2)) << room;
        EXPECT_EQ(FileBytes(kSummaryPath), kSummary + SummaryLine(14, 11, 3, 2)) << room;
    }
}

// Room left at the save after board 13: none, within the lot's own line,
// exactly the lot's own line (so only .\tmp\lastfile fails).
TEST(FullDisk, AfterABoardTheLotStateFilesStayAndTheNextBoardRuns) {
    for (std::size_t room : {0, 40, 88}) {
        vpc::VirtualPc pc;
        LayOutEarlierLots();
        const bool lotFileFails = room < 88;
        robust::Operator op(pc);
        op.TestBoards()
            .Look(robust::kLoginForm, NoteLoginTime)
            .At(robust::kLoginForm, "\r\r")
            .At(robust::kVerdict, "0")
            .Look(robust::kPassed, [room](vpc::VirtualPc& pc) { pc.FillDiskAfter(room); })
            .At(robust::kPassed, "7");
        if (lotFileFails) {
            op.Look(kLotNotice, [](vpc::VirtualPc& pc) {
                ExpectNotice(pc, kLotNotice);
                EXPECT_EQ(FileBytes(kLotPath), kLotLine);
                EXPECT_EQ(FileBytes(kLastPath), kLastLine);
            });
        }
        op.Look(kLastNotice,
                [lotFileFails](vpc::VirtualPc& pc) {
                    ExpectNotice(pc, kLastNotice);
                    EXPECT_EQ(FileBytes(kLotPath), lotFileFails ? kLotLine : LotLine(13, 11, 2, 1));
                    EXPECT_EQ(FileBytes(kLastPath), kLastLine);
                    EXPECT_EQ(Entries("tmp"), (std::set<std::string>{"L0042.bak", "lastfile"}));
                    pc.FillDiskAfter(kDiskBack);
                })
            // Board 14 is counted on from memory, and saved with the counts of both.
            .Look(kAutomatic, [](vpc::VirtualPc& pc) { ExpectPanel(pc, "14", "13", "11", "2"); })
            .At(robust::kVerdict, "+")
            .At(robust::kFailed, "7")
            .Look(kAutomatic,
                  [](vpc::VirtualPc& pc) {
                      ExpectPanel(pc, "15", "14", "11", "3");
                      EXPECT_EQ(FileBytes(kLotPath), LotLine(14, 11, 3, 2));
                      EXPECT_EQ(FileBytes(kLastPath), LotLine(14, 11, 3, 2));
                  })
            .At(robust::kVerdict, "0")
            .At(robust::kPassed, "9")
            .Quit();
        EXPECT_EQ(robust::RunStation(pc), 0) << room;
        EXPECT_TRUE(pc.op().Done()) << room << " waiting for: " << pc.op().NextStep();
        EXPECT_EQ(FileBytes(kSummaryPath), kSummary + SummaryLine(15, 12, 3, 2)) << room;
    }
}

// The summary line at Next Lot or End Of Job, into this month's file or a
// new one, with room for none of it, part of it, or all but its line end.
// The disk fills up after the two lot state files of the closing board.
TEST(FullDisk, AtTheEndOfALotTheSummaryStaysTheErrorShowsAndTheStationGoesOn) {
    struct Case {
        bool summaryExists;
        std::size_t room;
        const char* answer;
    } cases[] = {{true, 0, "8"},  {true, 40, "8"}, {true, 76, "8"},  {true, 0, "9"},
                 {true, 76, "9"}, {false, 0, "8"}, {false, 70, "8"}, {false, 150, "9"}};
    const std::size_t lotStateFiles = 2 * 88;
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        LayOutEarlierLots(c.summaryExists);
        const bool nextLot = c.answer[0] == '8';
        const std::string before = c.summaryExists ? kSummary : std::string();
        robust::Operator op(pc);
        op.TestBoards()
            .Look(robust::kLoginForm, NoteLoginTime)
            .At(robust::kLoginForm, "\r\r")
            .At(robust::kVerdict, "0")
            .Look(robust::kPassed,
                  [&](vpc::VirtualPc& pc) { pc.FillDiskAfter(lotStateFiles + c.room); })
            .At(robust::kPassed, c.answer)
            .Look(kSummaryError, [&](vpc::VirtualPc& pc) {
                EXPECT_EQ(pc.Text(12, 5, int(sizeof kSummaryError) - 1), kSummaryError);
                EXPECT_EQ(pc.Attr(12, 5), 0x47);
                EXPECT_EQ(fs::exists(kSummaryPath), c.summaryExists);
                EXPECT_EQ(FileBytes(kSummaryPath), before);
                EXPECT_EQ(FileBytes(kLotPath), LotLine(13, 11, 2, 1));
                pc.FillDiskAfter(kDiskBack);
            });
        if (nextLot) {
            // The next lot of the same login goes on after board 13, which
            // was saved; its line then holds the lot with the lost one's boards.
            op.Submit()
                .Look(kAutomatic,
                      [](vpc::VirtualPc& pc) { ExpectPanel(pc, "14", "13", "11", "2"); })
                .At(robust::kVerdict, "0")
                .At(robust::kPassed, "9");
        }
        op.Quit();
        EXPECT_EQ(robust::RunStation(pc), 0) << c.room << c.answer;
        EXPECT_TRUE(pc.op().Done()) << c.room << c.answer << " waiting for: " << pc.op().NextStep();
        std::string after = c.summaryExists ? kSummary : std::string();
        if (nextLot) {
            if (!c.summaryExists)
                after =
                    std::string("           << Test Summary for Board Test >> Date: 12/03/90\r\n") +
                    kLegendAndRule;
            after += SummaryLine(14, 12, 2, 1);
        }
        EXPECT_EQ(FileBytes(kSummaryPath), after) << c.summaryExists << c.room << c.answer;
        EXPECT_EQ(Entries("summary").size(), after.empty() ? 0u : 1u);
        EXPECT_EQ(FileBytes(kLotPath), nextLot ? LotLine(14, 12, 2, 1) : LotLine(13, 11, 2, 1));
    }
}

}  // namespace
