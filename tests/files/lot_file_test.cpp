/*
 * Checks the one-line lot state file. WriteLotFile puts the login texts and the 13 counts of
 * gLotRecord on a line, ReadLotFile brings the counts and the login time back, and LotFileName
 * turns a typed lot number into a path under tmp. The record is global, so a round trip overwrites
 * it between write and read, or an old value could pass for one from disk. A VirtualPc has to
 * exist before files are touched, because the relative paths lie in its directory; its screen and
 * ticks show notices and waits.
 */
#include "files/lot_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// The lot number takes 8 columns, date and time 8 each and the operator ID 3, with single blanks
// between: 30 characters. Three counts of 6 columns and ten of 4 follow, so 30 + 18 + 40 gives 88.
const char kExampleLine[] =
    "   L0042 12/03/90 08:15:30 AB1    12    10     2   1   0   0   0   0   0   0   0   0   1";

LoginHeader Header(const char* lot, const char* op, const char* date = "12/03/90",
                   const char* time = "08:15:30") {
    LoginHeader h = {};
    std::strcpy(h.loginDate, date);
    std::strcpy(h.loginTime, time);
    std::strcpy(h.operatorId, op);
    std::strcpy(h.lotNumber, lot);
    return h;
}

struct Counts {
    // Same order as on the line: tested, passed, failed, then the item counts, so index 3 + i
    // belongs to item i.
    std::int16_t values[kLotCounts];
};

void SetRecord(const Counts& c) {
    gLotRecord.tested = c.values[0];
    gLotRecord.passed = c.values[1];
    gLotRecord.failed = c.values[2];
    for (int i = 0; i < kTestItems; ++i) gLotRecord.itemFailCount[i] = c.values[3 + i];
}

Counts RecordCounts() {
    Counts c;
    c.values[0] = gLotRecord.tested;
    c.values[1] = gLotRecord.passed;
    c.values[2] = gLotRecord.failed;
    for (int i = 0; i < kTestItems; ++i) c.values[3 + i] = gLotRecord.itemFailCount[i];
    return c;
}

std::string CountsText(const Counts& c) {
    std::string text;
    for (std::int16_t v : c.values) text += std::to_string(v) + " ";
    return text;
}

const Counts kExampleCounts = {{12, 10, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
const Counts kOtherLot = {{40, 30, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
const Counts kZero = {};

using vpc::FileBytes;

// Binary mode keeps CR, LF and 1A bytes as given. The temporary stream closes with the statement,
// so the file is complete before a reader opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(LotFile, WritesTheLotStateLineWithoutALineEndAndReplacesTheOldOne) {
    vpc::VirtualPc pc;
    pc.Run([] {
        // The first write leaves other counts in the file, so the comparison below fails if the
        // second one appends or keeps part of the old line.
        SetRecord(kOtherLot);
        WriteLotFile(".\\tmp\\L0042.bak", Header("L0042", "AB1"));
        SetRecord(kExampleCounts);
        WriteLotFile(".\\tmp\\L0042.bak", Header("L0042", "AB1"));
    });
    EXPECT_EQ(FileBytes("tmp/L0042.bak"), kExampleLine);
    EXPECT_EQ(std::strlen(kExampleLine), 88u);
    EXPECT_EQ(Entries("tmp"), std::set<std::string>{"L0042.bak"});
}

TEST(LotFile, ReadsTheExampleLineBack) {
    vpc::VirtualPc pc;
    WriteBytes("tmp/L0042.bak", kExampleLine);
    // The case differs from the name on disk and must still find the file, as DOS names ignore
    // case.
    pc.Run([] { ReadLotFile(".\\tmp\\l0042.BAK", kLotCounts); });
    EXPECT_EQ(CountsText(RecordCounts()), CountsText(kExampleCounts));
    EXPECT_STREQ(gLotRecord.loginTime, "08:15:30");
}

TEST(LotFile, AFileThatCannotBeOpenedStartsTheLotFromZeroAndBlanksTheMessageRow) {
    vpc::VirtualPc pc;
    pc.Run([] {
        ClearScreen(0);
        // Starting at column 0 shows where blanking begins: columns 0 to 2 keep "012", and 3 to 74
        // become blanks with attribute 0x07.
        PutText(12, 0, "0123456789 some message on the message row", 0x70);
        PutText(23, 3, "the notice row", 0x47);
        SetRecord(kOtherLot);
        ReadLotFile(".\\tmp\\NEW.bak", kLotCounts);
    });
    EXPECT_EQ(CountsText(RecordCounts()), CountsText(kZero));
    EXPECT_STREQ(gLotRecord.loginTime, "Not Known");
    EXPECT_EQ(pc.Text(12, 0, 3), "012");
    for (int column = 3; column <= 74; ++column) {
        EXPECT_EQ(pc.Char(12, column), ' ') << column;
        EXPECT_EQ(pc.Attr(12, column), 0x07) << column;
    }
    EXPECT_EQ(pc.Text(23, 3, 14), "the notice row");
}

// Every line the writer makes, whatever texts the login form holds (blank,
// empty, full length, spaces inside) and whatever the counts, reads back.
TEST(LotFile, EveryWrittenLineReadsBackWithItsCountsAndLoginTime) {
    // The texts may hold blanks or look like a date, so splitting the line at blanks would put
    // counts in the wrong place. The last case adds negative numbers and both ends of the 16-bit
    // range, which are wider than an item's 4 columns.
    struct Case {
        const char* lot;
        const char* op;
        Counts counts;
    } cases[] = {
        {"L0042", "AB1", kExampleCounts},
        {"        ", "   ", kOtherLot},  // the defaults of a missing product.men
        {"L0042", "   ", kOtherLot},     // a blank operator ID
        {"L0042", "", kOtherLot},
        {"", "", kOtherLot},
        {"   ", "X", kOtherLot},
        {"A B C D", "A B", kOtherLot},
        {"1234567890123456", "OPERATOR 1234567", kOtherLot},
        {"12/03/90", "08:15:30", kOtherLot},  // texts that look like the date and time
        {"L 1 2 3 4 5 6 7", " 1 2 3 4 5 6 7 ", kOtherLot},
        {"-", "-1", {{1000, 999, -1, 1000, -5, 32767, -32768, 0, 0, 0, 0, 12345, 1}}},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        pc.Run([&] {
            SetRecord(c.counts);
            WriteLotFile(".\\tmp\\lot.bak", Header(c.lot, c.op, "12/03/90", "23:59:58"));
            // Other counts and another time go in between, so the values compared afterwards must
            // have come from the file.
            SetRecord(kExampleCounts);
            std::strcpy(gLotRecord.loginTime, "11:11:11");
            ReadLotFile(".\\tmp\\lot.bak", kLotCounts);
        });
        EXPECT_EQ(CountsText(RecordCounts()), CountsText(c.counts))
            << "lot \"" << c.lot << "\" operator \"" << c.op << "\": " << FileBytes("tmp/lot.bak");
        EXPECT_STREQ(gLotRecord.loginTime, "23:59:58") << "lot \"" << c.lot << "\"";
    }
}

// A damaged line gives only what it holds: nothing is left over from the lot
// that was read before it.
TEST(LotFile, ADamagedLineAfterAnotherLotStartsFromZero) {
    // Counts are taken from the left until one is missing or is no number: with "12 xx 2" the 12
    // stands, xx ends the reading and the 2 is not used. A line that ends before the time gives
    // zeros and "Not Known". A 1A byte at the front ends the data at once.
    struct Case {
        const char* bytes;
        Counts counts;
        const char* loginTime;
    } cases[] = {
        {"", kZero, "Not Known"},
        {"   L0042 12/03/90", kZero, "Not Known"},
        {"   L0042 12/03/90 08:15:30 AB1    12    10", {{12, 10}}, "08:15:30"},
        {"garbage", kZero, "Not Known"},
        {"   L0042 12/03/90 08:15:30 AB1    12    xx     2", {{12}}, "08:15:30"},
        {"\x1a   L0042 12/03/90 08:15:30 AB1    12", kZero, "Not Known"},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        SetRecord(kZero);
        gLotRecord.loginTime[0] = '\0';
        WriteBytes("tmp/OTHER.bak", kExampleLine);
        WriteBytes("tmp/L0042.bak", c.bytes);
        pc.Run([] {
            // Fills the record with 12, 10, 2, 1 and 08:15:30; if the next read did not clear it,
            // these would show through the gaps of the damaged line.
            ReadLotFile(".\\tmp\\OTHER.bak", kLotCounts);
            ReadLotFile(".\\tmp\\L0042.bak", kLotCounts);
        });
        EXPECT_EQ(CountsText(RecordCounts()), CountsText(c.counts)) << "\"" << c.bytes << "\"";
        EXPECT_STREQ(gLotRecord.loginTime, c.loginTime) << "\"" << c.bytes << "\"";
    }
}

// The old line stays whole whether the disk fills before the first byte (as
// when the station dies right after the open) or within the line.
TEST(LotFile, AWriteThatFailsKeepsThePreviousLineAndShowsTheNotice) {
    // The line needs 88 bytes, so 87 is one short. A writer that emptied the old file on opening
    // would have lost it already at 0.
    for (std::size_t diskLeft : {0, 1, 40, 87}) {
        vpc::VirtualPc pc;
        WriteBytes("tmp/L0042.bak", kExampleLine);
        std::uint32_t ticksBefore = 0, ticksAfter = 0;
        pc.Run([&] {
            ClearScreen(0);
            SetRecord(kOtherLot);
            pc.FillDiskAfter(diskLeft);
            ticksBefore = pc.Ticks();
            WriteLotFile(".\\tmp\\L0042.bak", Header("L0042", "AB1"));
            ticksAfter = pc.Ticks();
        });
        EXPECT_EQ(FileBytes("tmp/L0042.bak"), kExampleLine) << diskLeft;
        EXPECT_EQ(Entries("tmp"), std::set<std::string>{"L0042.bak"}) << diskLeft;
        const std::string notice = "Error: Cannot Open File To Write: .\\tmp\\L0042.bak";
        EXPECT_EQ(pc.Text(23, 3, int(notice.size())), notice) << diskLeft;
        EXPECT_EQ(pc.Attr(23, 3), 0x47);
        EXPECT_EQ(pc.Attr(23, 74), 0x17);
        EXPECT_GE(ticksAfter - ticksBefore, 20u) << diskLeft;
        EXPECT_LE(ticksAfter - ticksBefore, 21u) << diskLeft;
    }
}

TEST(LotFile, AMissingDirectoryShowsTheNoticeAndTheRunGoesOn) {
    vpc::VirtualPc pc;
    fs::remove("tmp");
    std::uint32_t ticks = 0;
    int code = pc.Run([&] {
        ClearScreen(0);
        std::uint32_t before = pc.Ticks();
        WriteLotFile(".\\tmp\\lastfile", Header("L0042", "AB1"));
        ticks = pc.Ticks() - before;
    });
    EXPECT_EQ(code, vpc::VirtualPc::kReturned);
    const std::string notice = "Error: Cannot Open File To Write: .\\tmp\\lastfile";
    EXPECT_EQ(pc.Text(23, 3, int(notice.size())), notice);
    EXPECT_GE(ticks, 20u);
}

TEST(LotFile, TheLotNumberNamesTheFileOnlyInsideTmp) {
    // Blanks at both ends are dropped, and an empty rest gives lastfile. Path characters and
    // control codes become % and two hex digits. The % itself becomes %25, so "a%2Fb" gives
    // a%252Fb and cannot meet the file of "a/b". The L of LASTFILE becomes %4C, or that lot would
    // share the file of a blank lot number.
    struct Case {
        const char* lot;
        const char* path;
    } cases[] = {
        {"L0042", ".\\tmp\\L0042.bak"},
        {"A-1_b.2 c", ".\\tmp\\A-1_b.2 c.bak"},
        // Trailing blanks make no other file, as on DOS.
        {"L0042   ", ".\\tmp\\L0042.bak"},
        {" L 42  ", ".\\tmp\\L 42.bak"},
        {"LASTFILE", ".\\tmp\\%4CASTFILE.bak"},
        {"", ".\\tmp\\lastfile.bak"},
        {"        ", ".\\tmp\\lastfile.bak"},
        {"..\\..\\x", ".\\tmp\\..%5C..%5Cx.bak"},
        {"a/b", ".\\tmp\\a%2Fb.bak"},
        {"C:x", ".\\tmp\\C%3Ax.bak"},
        {"a%2Fb", ".\\tmp\\a%252Fb.bak"},
        {"..", ".\\tmp\\...bak"},
        {".", ".\\tmp\\..bak"},
        {"a.b", ".\\tmp\\a.b.bak"},
        {"L\x01\x1f\x7f", ".\\tmp\\L%01%1F%7F.bak"},
        {"%%%%%%%%%%%%%%%%", ".\\tmp\\%25%25%25%25%25%25%25%25%25%25%25%25%25%25%25%25.bak"},
    };
    for (const Case& c : cases) {
        // Sixteen percent signs make the longest path here: 6 characters of directory, 48 of name
        // and 4 of extension, so 59 bytes with the NUL.
        char path[kLotPathBytes];
        LotFileName(c.lot, path);
        EXPECT_STREQ(path, c.path) << c.lot;
        char again[kLotPathBytes];
        LotFileName(c.lot, again);
        EXPECT_STREQ(again, path) << "the same lot number, the same file";
    }
}

TEST(LotFile, ALotNumberWithPathCharactersWritesAndReadsItsFileInTmp) {
    for (const char* lot : {"..\\..\\x", "a/b", "C:x", "..", "\\x"}) {
        vpc::VirtualPc pc;
        // Taken after the VirtualPc is made, when the current directory is the station's.
        fs::path here = fs::current_path();
        // Where ..\..\x would have gone: beside the station's directory.
        fs::path outside = here.parent_path() / "x.bak";
        // An x.bak may already lie there from elsewhere; the check below counts only if there was
        // none.
        bool outsideBefore = fs::exists(outside);
        fs::create_directory("tmp/a");  // a/b must not land in here either
        pc.Run([&] {
            char path[kLotPathBytes];
            LotFileName(lot, path);
            SetRecord(kOtherLot);
            WriteLotFile(path, Header(lot, "AB1"));
            SetRecord(kZero);
            ReadLotFile(path, kLotCounts);
        });
        EXPECT_EQ(CountsText(RecordCounts()), CountsText(kOtherLot)) << lot;
        EXPECT_EQ(Entries(here), (std::set<std::string>{"config", "tmp", "summary", "records"})) << lot;
        if (!outsideBefore) {
            EXPECT_FALSE(fs::exists(outside)) << lot;
        }
        EXPECT_TRUE(fs::is_empty("tmp/a")) << lot;
        std::set<std::string> inTmp = Entries("tmp");
        EXPECT_EQ(inTmp.size(), 2u) << lot;
        for (const std::string& name : inTmp) {
            if (name == "a") continue;
            // The line keeps the lot number as typed.
            std::string line = FileBytes("tmp/" + name);
            // Right-aligned in 8 columns: ".." gets six blanks in front. The lot numbers listed
            // must not exceed 8 characters, because 8 - strlen is unsigned and would wrap round.
            EXPECT_EQ(line.substr(0, 8), std::string(8 - std::strlen(lot), ' ') + lot) << lot;
        }
    }
}

}  // namespace
