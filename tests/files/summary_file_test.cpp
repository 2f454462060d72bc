/*
 * Checks the monthly text report that AppendSummary extends by one line per lot. A missing file is
 * created with title, legend and rule and a message on row 12; an existing one just gets the line
 * at its end. A line that does not reach the disk brings an error on the same row. Counts come
 * from the global gLotRecord and texts from the login header, so a test sets the record before the
 * call.
 */
#include "files/summary_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

const std::string kTitle = "           << Test Summary for Board Test >> Date: 12/03/90\r\n";
const std::string kLegend =
    "  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n";
const std::string kRule =
    "======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n";
// The fields are 8 wide for the lot number, 5 for month and day without the year, 3 for the
// operator ID, then three counts of 5 and ten of 3. With 15 blanks between them that makes 76
// characters.
const std::string kExampleLine =
    "   L0042 12/03 AB1    12    10     2   1   0   0   0   0   0   0   0   0   1\r\n";

const char kPath[] = ".\\summary\\sum1290.txt";

LoginHeader Header(const char* lot, const char* op, const char* date = "12/03/90") {
    LoginHeader h = {};
    std::strcpy(h.loginDate, date);
    std::strcpy(h.loginTime, "08:15:30");
    std::strcpy(h.operatorId, op);
    std::strcpy(h.lotNumber, lot);
    return h;
}

void SetExampleRecord() {
    // Clears what an earlier test left in the global record. The two items set below are the first
    // and the last column, rst and Int.
    gLotRecord = {};
    gLotRecord.tested = 12;
    gLotRecord.passed = 10;
    gLotRecord.failed = 2;
    gLotRecord.itemFailCount[0] = 1;
    gLotRecord.itemFailCount[9] = 1;
}

using vpc::FileBytes;

void ExpectMessage(vpc::VirtualPc& pc, const std::string& text, int attribute) {
    EXPECT_EQ(pc.Text(12, 5, int(text.size())), text);
    for (int column = 5; column <= 74; ++column)
        EXPECT_EQ(pc.Attr(12, column), attribute) << column;
}

bool RowBlank(vpc::VirtualPc& pc, int row) {
    for (int column = 0; column < 80; ++column)
        if (pc.Char(row, column) != ' ') return false;
    return true;
}

TEST(SummaryFile, TheFirstLotOfAMonthCreatesTheFileAndTheSecondAddsOneLine) {
    vpc::VirtualPc pc;
    pc.Run([] {
        ClearScreen(0);
        SetExampleRecord();
        AppendSummary(kPath, Header("L0042", "AB1"));
    });
    EXPECT_EQ(FileBytes("summary/sum1290.txt"), kTitle + kLegend + kRule + kExampleLine);
    ExpectMessage(pc, "Cannot open file .\\summary\\sum1290.txt. It will be created.", 0x70);
    EXPECT_EQ(kLegend.size(), 78u);  // 76 characters and CR LF
    EXPECT_EQ(kRule.size(), 78u);

    pc.Run([] {
        ClearScreen(0);
        // The item counts are left alone, so the second line still shows a 1 under rst and Int.
        gLotRecord.tested = 3;
        gLotRecord.passed = 3;
        gLotRecord.failed = 0;
        AppendSummary(kPath, Header("L0043", "CD"));
    });
    EXPECT_EQ(
        FileBytes("summary/sum1290.txt"),
        kTitle + kLegend + kRule + kExampleLine +
            "   L0043 12/03  CD     3     3     0   1   0   0   0   0   0   0   0   0   1\r\n");
    EXPECT_TRUE(RowBlank(pc, 12)) << pc.RowText(12);
}

TEST(SummaryFile, TheFileNameComesFromTheMonthAndYearOfTheLoginDate) {
    struct Case {
        const char* date;
        const char* path;
    } cases[] = {{"12/03/90", ".\\summary\\sum1290.txt"},
                 {"03/15/94", ".\\summary\\sum0394.txt"},
                 {"12/31/90", ".\\summary\\sum1290.txt"},
                 {"12/03/91", ".\\summary\\sum1291.txt"}};
    for (const Case& c : cases) {
        char path[kSummaryPathBytes];
        // The day is left out, so 12/03/90 and 12/31/90 share a file while 12/03/91 gets another.
        SummaryFileName(c.date, path);
        EXPECT_STREQ(path, c.path) << c.date;
    }
}

TEST(SummaryFile, TheLinesOfEarlierLotsAreNeverRewritten) {
    vpc::VirtualPc pc;
    // Whatever stands in the file already, even a line the station did not write.
    const std::string before = "a report kept by hand\r\n\r\nno line end here";
    std::ofstream("summary/sum1290.txt", std::ios::binary) << before;
    pc.Run([] {
        ClearScreen(0);
        SetExampleRecord();
        // Upper case here and lower case on disk name the same file.
        AppendSummary(".\\SUMMARY\\SUM1290.TXT", Header("L0042", "AB1"));
    });
    EXPECT_EQ(FileBytes("summary/sum1290.txt"), before + kExampleLine);
    EXPECT_TRUE(RowBlank(pc, 12));
}

TEST(SummaryFile, LongTextsWidenTheLineAndAreNotCut) {
    vpc::VirtualPc pc;
    std::ofstream("summary/sum1290.txt", std::ios::binary) << kTitle;
    pc.Run([] {
        SetExampleRecord();
        gLotRecord.tested = 1234;
        // The column widths are minimums: 16 characters in the 8-column lot field push the rest to
        // the right.
        AppendSummary(kPath, Header("1234567890123456", "OPERATOR"));
    });
    EXPECT_EQ(FileBytes("summary/sum1290.txt"),
              kTitle +
                  "1234567890123456 12/03 OPERATOR  1234    10     2   1   0   0   0   0   0   0"
                  "   0   0   1\r\n");
}

TEST(SummaryFile, AMissingDirectoryShowsTheCreationMessageThenTheErrorInItsPlace) {
    vpc::VirtualPc pc;
    fs::remove("summary");
    pc.Run([] {
        ClearScreen(0);
        SetExampleRecord();
        AppendSummary(kPath, Header("L0042", "AB1"));
    });
    // Attribute 0x47 from column 5 to 74 shows that nothing of a creation message with its 0x70 is
    // left.
    ExpectMessage(pc, "Error: cannot create file .\\summary\\sum1290.txt.", 0x47);
    EXPECT_FALSE(fs::exists("summary"));
}

// A full disk loses the lot line; the operator is told so instead of seeing
// nothing, and the lines already there stay as they were.
TEST(SummaryFile, ALineThatDoesNotReachTheDiskShowsTheError) {
    struct Case {
        // 20 bytes hold part of the 78-byte lot line; 70 hold the 61-byte title and 9 bytes of the
        // legend, so creation breaks off before the lot line.
        bool exists;
        std::size_t diskLeft;
    } cases[] = {{true, 0}, {true, 20}, {false, 0}, {false, 70}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        if (c.exists) std::ofstream("summary/sum1290.txt", std::ios::binary) << kTitle;
        pc.Run([&] {
            ClearScreen(0);
            SetExampleRecord();
            pc.FillDiskAfter(c.diskLeft);
            AppendSummary(kPath, Header("L0042", "AB1"));
        });
        ExpectMessage(pc, "Error: cannot create file .\\summary\\sum1290.txt.", 0x47);
        // An existing file must keep its exact bytes; for a new one the message alone is checked.
        if (c.exists) {
            EXPECT_EQ(FileBytes("summary/sum1290.txt"), kTitle);
        }
    }
}

}  // namespace
