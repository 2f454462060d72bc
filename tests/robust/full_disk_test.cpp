// A disk that fills up during the saves of a lot run: the login's product
// file, and the saves of a labelled board. Each time the old file stays byte
// for byte and the operator is told; a board's save waits for room. A flush
// that fails (a disk's I/O error) holds the board the same way.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>
#include <set>
#include <string>

#include "station_run.h"
#include "support/record_fields.h"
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

// A login to L0042 and board 13 passed; at its pass label the disk is set
// up to fail, then the label key is pressed.
robust::Operator& PassBoard13(robust::Operator& op, std::function<void(vpc::VirtualPc&)> fault,
                              const char* key) {
    return op.TestBoards()
        .Look(robust::kLoginForm, NoteLoginTime)
        .At(robust::kLoginForm, "\r\r")
        .At(robust::kVerdict, "0")
        .Look(robust::kPassed, std::move(fault))
        .At(robust::kPassed, key);
}

// The board records of L0042 in the month's file: "board ending" each.
std::vector<std::string> LotRecords() {
    std::vector<std::string> records;
    std::string bytes = FileBytes("records/rec1290.csv");
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::vector<std::string> f = vpc::RecordFields(bytes.substr(at, end - at));
        if (f.size() > 22 && f[5] == "L0042") records.push_back(f[6] + " " + f[22]);
    }
    return records;
}

// The disk fills up at a label key of board 13, just as one of its saves
// begins, in their order: the record, the lot's file, .\tmp\lastfile, the
// summary line of a close-out. The board waits at a prompt that names the
// file and the reason, with nothing written after that file; once there is
// room, Space saves from that file on (none twice), or Esc ends the lot run
// and the next login catches up from what reached the disk. Either way the
// lot goes on at the right board, and board 14 then ends the job.
struct FullAt {
    const char* key;   // at board 13's pass label
    const char* file;  // the save the disk fills up at
    bool retry;        // Space at the prompt, else Esc and a login again
};

void PrintTo(const FullAt& c, std::ostream* os) {
    *os << c.key << " " << c.file << (c.retry ? " retried" : " given up");
}

class FullDiskAt : public testing::TestWithParam<FullAt> {};

TEST_P(FullDiskAt, ALabelKeyHoldsTheBoardUntilItIsSavedAndNothingIsLostOrDoubled) {
    const FullAt& c = GetParam();
    const std::string file = c.file;
    const bool closes = c.key[0] != '7';
    const int order = file == "records/rec1290.csv" ? 0 : file == kLotPath ? 1 : file == kLastPath ? 2 : 3;
    const std::string dosFile = order == 0   ? ".\\records\\rec1290.csv"
                                : order == 1 ? ".\\tmp\\L0042.bak"
                                : order == 2 ? ".\\tmp\\lastfile"
                                             : ".\\summary\\sum1290.txt";
    vpc::VirtualPc pc;
    LayOutEarlierLots();
    robust::Operator op(pc);
    PassBoard13(op, [&](vpc::VirtualPc& pc) { pc.FillDiskAtFile(file); }, c.key)
        .Look(robust::kCannotSave + dosFile + ":", [&](vpc::VirtualPc& pc) {
            EXPECT_EQ(pc.Text(13, 6, 24), " No space left on device");
            // What comes before the full file is saved, nothing after it.
            EXPECT_EQ(LotRecords().size(), order > 0 ? 1u : 0u);
            EXPECT_EQ(FileBytes(kLotPath), order > 1 ? LotLine(13, 11, 2, 1) : kLotLine);
            EXPECT_EQ(FileBytes(kLastPath), order > 2 ? LotLine(13, 11, 2, 1) : kLastLine);
            EXPECT_EQ(FileBytes(kSummaryPath), kSummary);
            pc.FillDiskAfter(kDiskBack);
        });
    // Board 13 is saved once Space tries again; after Esc, only what reached
    // the disk: without its record it was never counted.
    const bool counted = c.retry || order > 0;
    if (c.retry) {
        op.At(robust::kCannotSave.c_str(), " ");
        if (c.key[0] == '8') op.Submit();
        if (c.key[0] == '9') op.TestBoards().Look(robust::kLoginForm, NoteLoginTime).At(robust::kLoginForm, "\r\r");
    } else {
        op.At(robust::kCannotSave.c_str(), "\x1b").Submit();
    }
    const std::string next = counted ? "14" : "13";
    op.Look(kAutomatic, [&](vpc::VirtualPc& pc) {
          if (counted) ExpectPanel(pc, "14", "13", "11", "2");
          else ExpectPanel(pc, "13", "12", "10", "2");
          // Its lot file, or the summary line of its close-out, was left behind.
          bool caughtUp = !c.retry && (order == 1 || (order > 1 && closes));
          EXPECT_EQ(pc.Text(6, 3, 70).rfind(" Lot L0042 brought up to date from its board records", 0) == 0,
                    caughtUp)
              << pc.RowText(6);
      })
        .At(robust::kVerdict, "+")
        .At(robust::kFailed, "9")
        .Quit();
    EXPECT_EQ(robust::RunStation(pc), 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();

    std::vector<std::string> records = {next + " closed out"};
    if (counted) records.insert(records.begin(), std::string("13 ") + (closes ? "closed out" : "counted"));
    EXPECT_EQ(LotRecords(), records);
    const int tested = counted ? 14 : 13;
    EXPECT_EQ(FileBytes(kLotPath), LotLine(tested, tested - 3, 3, 2));
    std::string summary = kSummary;
    if (counted && closes) summary += SummaryLine(13, 11, 2, 1);
    summary += SummaryLine(tested, tested - 3, 3, 2);
    EXPECT_EQ(FileBytes(kSummaryPath), summary);
}

std::vector<FullAt> FullDiskCases() {
    std::vector<FullAt> cases;
    for (const char* key : {"7", "8", "9"}) {
        for (const char* file : {"records/rec1290.csv", kLotPath, kLastPath, kSummaryPath}) {
            if (key[0] == '7' && std::string(file) == kSummaryPath) continue;
            for (bool retry : {true, false}) cases.push_back({key, file, retry});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Robust, FullDiskAt, testing::ValuesIn(FullDiskCases()),
                         [](const testing::TestParamInfo<FullAt>& info) {
                             std::string name = std::string("Key") + info.param.key + "At";
                             for (char ch : std::string(info.param.file))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name + (info.param.retry ? "Retried" : "GivenUp");
                         });

// A folder's flush fails with an I/O error just after a save's rename, at
// board 13's pass label: the month's first record, which made the records
// file, or the lot's file. The board waits at the prompt with the reason;
// Space saves it once, so the records hold board 13 once.
struct FlushFails {
    const char* step;     // the file step that fails
    const char* dosFile;  // the save the prompt names
};

class FlushFailsAt : public testing::TestWithParam<FlushFails> {};

TEST_P(FlushFailsAt, ALabelKeyHoldsTheBoardAndTheRetrySavesItOnce) {
    const FlushFails& c = GetParam();
    vpc::VirtualPc pc;
    LayOutEarlierLots();
    robust::Operator op(pc);
    PassBoard13(op, [&](vpc::VirtualPc& pc) { pc.FailFileStep(c.step, EIO); }, "7")
        .Look(robust::kCannotSave + c.dosFile + ":",
              [](vpc::VirtualPc& pc) { EXPECT_EQ(pc.Text(13, 6, 19), " Input/output error"); })
        .At(robust::kCannotSave.c_str(), " ")
        .Look(kAutomatic, [](vpc::VirtualPc& pc) { ExpectPanel(pc, "14", "13", "11", "2"); })
        .At(robust::kVerdict, "+")
        .At(robust::kFailed, "9")
        .Quit();
    EXPECT_EQ(robust::RunStation(pc), 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();
    EXPECT_EQ(LotRecords(), (std::vector<std::string>{"13 counted", "14 closed out"}));
    EXPECT_EQ(FileBytes(kLotPath), LotLine(14, 11, 3, 2));
    EXPECT_EQ(FileBytes(kSummaryPath), kSummary + SummaryLine(14, 11, 3, 2));
}

INSTANTIATE_TEST_SUITE_P(Robust, FlushFailsAt,
                         testing::Values(FlushFails{"fsync dir records", ".\\records\\rec1290.csv"},
                                         FlushFails{"fsync dir tmp", ".\\tmp\\L0042.bak"}),
                         [](const testing::TestParamInfo<FlushFails>& info) {
                             return info.index == 0 ? std::string("RecordsFolder")
                                                    : std::string("LotFilesFolder");
                         });

}  // namespace
