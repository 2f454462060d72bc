// A lot whose records count boards that its lot state files or its summary
// do not (a stop came between the record and them): the login to the lot,
// and the start for the lot of tmp/lastfile, catch them up, say so, and the
// next board gets the next number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/board_record.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using testrun::FileBytes;
using testrun::WriteBytes;

// One record: lot as typed, board, label, ending, verdict, and the row that
// failed (-1 for none).
struct Attempt {
    const char* lot;
    int board;
    const char* label;
    const char* ending;
    const char* verdict;
    int failedRow;
};

std::string RecordLine(const Attempt& a, const char* date = "1990-12-03") {
    std::string line = "\"VPC\"," + std::string(date) + ",08:00:0" + std::to_string(a.board % 10) +
                       ",08:00:30,\"AB1\",\"" + a.lot + "\"," + std::to_string(a.board);
    for (int row = 0; row < board_record::kRowCount; ++row)
        line += a.failedRow < 0 || row < a.failedRow ? ",pass" : row == a.failedRow ? ",fail" : ",not run";
    return line + ",\"\",3f2a,," + a.verdict + "," + a.label + "," + a.ending + ",30.0\r\n";
}

std::string Records(const std::vector<Attempt>& attempts, const char* date = "1990-12-03") {
    std::string bytes = std::string(board_record::HeaderLine()) + "\r\n";
    for (const Attempt& a : attempts) bytes += RecordLine(a, date);
    return bytes;
}

// The line with its serial column, as the station writes it now.
std::string WithSerial(std::string line, const char* serial) {
    return line.erase(line.size() - 2) + ",\"" + serial + "\"\r\n";
}

// The header of a file an earlier station began: no serial column.
const std::string kEarlierHeader =
    std::string(board_record::HeaderLine()).erase(std::string(board_record::HeaderLine()).rfind(',')) +
    "\r\n";

const Attempt kPassed1 = {"L0042", 1, "QA OK", "counted", "0", -1};
const Attempt kPassed2 = {"L0042", 2, "QA OK", "counted", "0", -1};
// Board 3 failed the IRQ check (item 1), board 4 the operator's verdict (item 9).
const Attempt kIrqFailed3 = {"L0042", 3, "QA Fail", "counted", "", 4};
const Attempt kFailed4 = {"l0042 ", 4, "QA Fail", "counted", "+", -1};

const char kLotTwo[] =
    "   L0042 12/01/90 07:00:00 ZZ9     2     2     0   0   0   0   0   0   0   0   0   0   0";
const std::string kHeading =
    "           << Test Summary for Board Test >> Date: 12/01/90\r\n"
    "  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n"
    "======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n";

struct CatchUp {
    const char* name;
    const char* lotFile;  // nullptr: none
    std::string records;  // this month's
    std::string recordsBefore;  // last month's
    std::string summary;
    const char* note;      // on the status line of the first board; nullptr: none
    const char* board;     // the number the first board gets
    const char* lotFileAfter;  // its counts, from column 27; nullptr: as before
    std::string summaryAfter;
};

void PrintTo(const CatchUp& c, std::ostream* os) { *os << c.name; }

const char kCounts4[] = "AB1     4     2     2   0   1   0   0   0   0   0   0   0   1";

const CatchUp kCases[] = {
    {"BoardsBeyondTheLotFile", kLotTwo, Records({kPassed1, kPassed2, kIrqFailed3, kFailed4}), "",
     kHeading, " Lot L0042 brought up to date from its board records: boards 3 to 4.", "5",
     kCounts4, kHeading},
    {"NoLotFile", nullptr, Records({kPassed1, kPassed2, kIrqFailed3, kFailed4}), "", kHeading,
     " Lot L0042 brought up to date from its board records: boards 1 to 4.", "5", kCounts4,
     kHeading},
    {"UpToDate", kLotTwo, Records({kPassed1, kPassed2}), "", kHeading, nullptr, "3", nullptr,
     kHeading},
    // The month before counts too; another lot, an attempt that counted
    // nothing and a last line the append never finished do not.
    {"OnlyCountedBoardsOfTheLot", kLotTwo,
     Records({{"L0042", 3, "none", "re-test", "1", -1},
              kIrqFailed3,
              {"L0043", 3, "QA OK", "counted", "0", -1},
              {"L0043", 4, "QA OK", "closed out", "0", -1},
              {"L0042", 4, "none", "x", "0", -1},
              {"L0042", 4, "none", "quick test", "", -1}}) +
         RecordLine({"L0042", 4, "QA OK", "counted", "0", -1}).substr(0, 60),
     Records({kPassed1, kPassed2}, "1990-11-30"), kHeading,
     " Lot L0042 brought up to date from its board records: board 3.", "4",
     "AB1     3     2     1   0   1   0   0   0   0   0   0   0   0", kHeading},
    // Every header line names the columns of the records below it: a file
    // begun before the serial column, the station's header again, and a
    // header line a power cut tore, which changes nothing.
    {"UnderEachHeaderOfTheFile", kLotTwo,
     kEarlierHeader + RecordLine(kPassed1) + RecordLine(kPassed2) + RecordLine(kIrqFailed3) +
         board_record::HeaderLine() + "\r\n" + WithSerial(RecordLine(kFailed4), "SN,4") +
         std::string(board_record::HeaderLine()).substr(0, 50) + "\r\n" +
         WithSerial(RecordLine({"L0042", 5, "QA OK", "counted", "0", -1}), "SN5"),
     "", kHeading, " Lot L0042 brought up to date from its board records: boards 3 to 5.", "6",
     "AB1     5     3     2   0   1   0   0   0   0   0   0   0   1", kHeading},
    // A close-out beyond the lot file: its summary line too.
    {"ACloseOut", kLotTwo,
     Records({kPassed1, kPassed2, {"L0042", 3, "QA Fail", "closed out", "+", -1}}), "", kHeading,
     " Lot L0042 brought up to date from its board records: board 3.", "4",
     "AB1     3     2     1   0   0   0   0   0   0   0   0   0   1",
     kHeading + "   L0042 12/03 AB1     3     2     1   0   0   0   0   0   0   0   0   0   1\r\n"},
    // The lot file saved at the close-out, its summary line not.
    {"ACloseOutsSummaryLine",
     "   L0042 12/03/90 07:00:00 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0",
     Records({kPassed1, {"L0042", 2, "QA OK", "closed out", "0", -1}}), "", "",
     " Lot L0042 brought up to date from its board records: summary line.", "3", nullptr,
     "           << Test Summary for Board Test >> Date: 12/03/90\r\n" + kHeading.substr(61) +
         "   L0042 12/03 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0\r\n"},
    // The line is there, whatever its date column: nothing twice.
    {"ACloseOutWithItsLine", kLotTwo, Records({kPassed1, {"L0042", 2, "QA OK", "closed out", "0", -1}}),
     "", kHeading + "   L0042 12/02 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0\r\n",
     nullptr, "3", nullptr,
     kHeading + "   L0042 12/02 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0\r\n"},
};

class LotCatchUp : public testing::TestWithParam<CatchUp> {};

TEST_P(LotCatchUp, AtLoginBringsTheLotFilesUpToItsRecords) {
    const CatchUp& c = GetParam();
    vpc::VirtualPc pc;
    if (c.lotFile) WriteBytes("tmp/L0042.bak", c.lotFile);
    WriteBytes("records/rec1290.csv", c.records);
    if (!c.recordsBefore.empty()) WriteBytes("records/rec1190.csv", c.recordsBefore);
    if (!c.summary.empty()) WriteBytes("summary/sum1290.txt", c.summary);
    std::string status;
    std::string panel;
    pc.op().When(" Automatic testing").Do([&](vpc::VirtualPc& pc) {
        status = pc.Text(6, 3, 76);
        panel = pc.Text(2, 3, 24);
    });
    pc.op().Type("\x1b");  // ends the run before anything more is saved
    EXPECT_EQ(pc.Run([] {
        testrun::StartStation();
        RunLot(testrun::Header());
    }),
              vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    const std::string note = c.note ? c.note : "";
    EXPECT_EQ(status.substr(0, note.size()), note);
    if (!c.note) {
        EXPECT_EQ(status.find("brought up to date"), std::string::npos) << status;
    }
    EXPECT_EQ(panel, std::string(" Current Board Count: ") + c.board + " ");
    std::string lot = FileBytes("tmp/L0042.bak");
    if (c.lotFileAfter) {
        EXPECT_EQ(lot.substr(0, 27), "   L0042 12/03/90 08:15:30 ");
        EXPECT_EQ(lot.substr(27), c.lotFileAfter);
        EXPECT_EQ(FileBytes("tmp/lastfile"), lot);
    } else {
        EXPECT_EQ(lot, c.lotFile ? c.lotFile : "");
        EXPECT_FALSE(testrun::Exists("tmp/lastfile"));
    }
    EXPECT_EQ(FileBytes("summary/sum1290.txt"), c.summaryAfter);
}

INSTANTIATE_TEST_SUITE_P(Records, LotCatchUp, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CatchUp>& info) { return info.param.name; });

// A reader takes the columns by the header's names.
TEST(LotCatchUp, ReadsTheColumnsByTheirNames) {
    vpc::VirtualPc pc;
    WriteBytes("tmp/L0042.bak", kLotTwo);
    std::string records = Records({kPassed1, kPassed2, kIrqFailed3});
    // The board and the ending columns swapped, in the header and the lines.
    auto swap = [](std::string line) {
        std::vector<std::string> f(1);
        for (char ch : line) {
            if (ch == ',') f.emplace_back(); else f.back() += ch;
        }
        std::swap(f[6], f[22]);
        std::string joined;
        for (std::size_t i = 0; i < f.size(); ++i) joined += (i ? "," : "") + f[i];
        return joined;
    };
    std::string swapped;
    for (std::size_t at = 0, end; (end = records.find('\n', at)) != std::string::npos; at = end + 1)
        swapped += swap(records.substr(at, end - at)) + "\n";
    WriteBytes("records/rec1290.csv", swapped);
    std::string panel;
    pc.op().When(" Automatic testing").Do([&](vpc::VirtualPc& pc) { panel = pc.Text(2, 3, 24); });
    pc.op().Type("\x1b");
    pc.Run([] {
        testrun::StartStation();
        RunLot(testrun::Header());
    });
    EXPECT_EQ(panel, " Current Board Count: 4 ");
}

// At the start, for the lot that tmp/lastfile names, with its login: a lot
// closed with End Of Job that nobody logs into again.
TEST(LotCatchUp, AtTheStartForTheLotOfTheLastFile) {
    vpc::VirtualPc pc;
    WriteBytes("hardware.zel", std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12));
    WriteBytes("tmp/L0042.bak", kLotTwo);
    WriteBytes("tmp/lastfile", kLotTwo);
    WriteBytes("records/rec1290.csv",
               Records({kPassed1, kPassed2, {"L0042", 3, "QA OK", "closed out", "0", -1}}));
    std::string note;
    pc.op().When(prompt::kMenu).Do([&](vpc::VirtualPc& pc) { note = pc.Text(24, 3, 76); }).Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    const std::string said =
        " Lot L0042 brought up to date from its board records: board 3.";
    EXPECT_EQ(note.substr(0, said.size()), said);
    const std::string line =
        "   L0042 12/01/90 07:00:00 ZZ9     3     3     0   0   0   0   0   0   0   0   0   0   0";
    EXPECT_EQ(FileBytes("tmp/L0042.bak"), line);
    EXPECT_EQ(FileBytes("tmp/lastfile"), line);
    EXPECT_EQ(FileBytes("summary/sum1290.txt"),
              "           << Test Summary for Board Test >> Date: 12/03/90\r\n" + kHeading.substr(61) +
                  "   L0042 12/03 AB1     3     3     0   0   0   0   0   0   0   0   0   0   0\r\n");
}

// At the start, for the lot of the newest record when tmp/lastfile still
// names the lot before: the first board of a lot, closed out, whose saves
// were stopped after its record.
TEST(LotCatchUp, AtTheStartForTheLotOfTheNewestRecord) {
    vpc::VirtualPc pc;
    WriteBytes("hardware.zel", std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12));
    const char lot41[] =
        "   L0041 12/01/90 07:00:00 ZZ9     2     2     0   0   0   0   0   0   0   0   0   0   0";
    WriteBytes("tmp/L0041.bak", lot41);
    WriteBytes("tmp/lastfile", lot41);
    WriteBytes("records/rec1290.csv",
               Records({{"L0041", 1, "QA OK", "counted", "0", -1},
                        {"L0041", 2, "QA OK", "counted", "0", -1},
                        {"L0042", 1, "QA Fail", "closed out", "+", -1}}));
    std::string note;
    pc.op().When(prompt::kMenu).Do([&](vpc::VirtualPc& pc) { note = pc.Text(24, 3, 76); }).Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    const std::string said = " Lot L0042 brought up to date from its board records: board 1.";
    EXPECT_EQ(note.substr(0, said.size()), said);
    EXPECT_EQ(FileBytes("tmp/L0041.bak"), lot41);
    const std::string line =
        "   L0042 12/03/90 08:00:01 AB1     1     0     1   0   0   0   0   0   0   0   0   0   1";
    EXPECT_EQ(FileBytes("tmp/L0042.bak"), line);
    EXPECT_EQ(FileBytes("tmp/lastfile"), line);
    EXPECT_EQ(FileBytes("summary/sum1290.txt"),
              "           << Test Summary for Board Test >> Date: 12/03/90\r\n" + kHeading.substr(61) +
                  "   L0042 12/03 AB1     1     0     1   0   0   0   0   0   0   0   0   0   1\r\n");
}

}  // namespace
