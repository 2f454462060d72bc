/*
 * Checks how the operator ID and lot number of window 1 travel to config/product.men and back.
 * WriteProductFile puts a comment line and the two values between bars; ReadProductFile fills the
 * window from the file's first two fields, or with defaults when that fails. The values live in
 * the global owindowTable, so the fixture opens window 1 before a test body runs. Its helpers tell
 * success from failure by the notice on row 23 and the ticks spent.
 */
#include "files/product_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/text_screen.h"
#include "screen/windows.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace {

const std::string kComment = "; This is a product testing configuration file\r\n";
const std::string kReadError = "Error: configuration file read error";
const std::string kCannotRead = "Warning: cannot open file .\\config\\product.men";
const std::string kCannotWrite = "Error: cannot open file to write: .\\config\\product.men";

class ProductFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ClearScreen(0);
        ASSERT_EQ(OpenWindow(1, " Test Entry Window ", 1, 1, 23, 79, 1), 1);
    }
    void SetValues(const char* operatorId, const char* lot) {
        std::strcpy(owindowTable[1].value[0], operatorId);
        std::strcpy(owindowTable[1].value[1], lot);
    }
    void PutFile(const std::string& bytes) {
        std::ofstream("config/product.men", std::ios::binary) << bytes;
    }
    std::string FileBytes() { return vpc::FileBytes("config/product.men"); }
    std::vector<std::string> ConfigEntries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("config"))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // The notice on row 23, or "" when the row holds none.
    std::string Notice() {
        // Covers columns 3 to 74. The attribute decides whether this is a notice. Trailing blanks
        // go, and for a row of blanks npos + 1 is 0, which gives an empty string.
        std::string text = pc.Text(23, 3, 72);
        if (pc.Attr(23, 3) != 0x47) return "";
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Runs body and gives the ticks it took.
    template <typename Body>
    std::uint32_t TicksOf(Body body) {
        std::uint32_t before = pc.Ticks();
        body();
        return pc.Ticks() - before;
    }
    void ExpectNoticeWait(std::uint32_t ticks) {
        EXPECT_GE(ticks, 20u);
        EXPECT_LE(ticks, 21u);
    }

    vpc::VirtualPc pc;
};

TEST_F(ProductFileTest, WriterPutsTheCommentLineAndTheBarredFieldsWithoutALineEnd) {
    struct Case {
        const char* operatorId;
        const char* lot;
        std::string after;   // what follows the comment line on disk
    } cases[] = {
        {"AB1", "L0042", "|AB1|L0042|"},
        {"   ", "        ", "|   |        |"},
        {"", "L0042", "||L0042|"},
        {" a;b ", "16characterslot.", "| a;b |16characterslot.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // A longer old file must not leave a tail behind.
        PutFile(kComment + "|OLD-OPERATOR-ID|OLD-LOT-NUMBER-X|\r\n; trailing\r\n");
        SetValues(c.operatorId, c.lot);
        std::uint32_t ticks = TicksOf([] { WriteProductFile(1); });
        EXPECT_EQ(FileBytes(), kComment + c.after);
        // Success has no notice and no wait; a failure takes 20 or 21 ticks.
        EXPECT_EQ(ticks, 0u);
        EXPECT_EQ(Notice(), "");
        EXPECT_EQ(ConfigEntries(), std::vector<std::string>{"product.men"});
    }
}

TEST_F(ProductFileTest, ReaderFillsTheFormFromTheFileOrTheReadErrorDefaults) {
    // A field ends at a bar, a line feed or a semicolon. Empty fields and comment lines are passed
    // over, so "|AB1||L0042|" gives AB1 and L0042, while "||L0042|" puts L0042 in the first field
    // and meets the end of the file in the second; both values then become XQ and A1235. A field
    // of 20 letters keeps 15, and the other 5 are dropped instead of starting the next field.
    struct Case {
        std::string bytes;
        const char* operatorId;
        const char* lot;
    } cases[] = {
        {kComment + "|AB1|L0042|", "AB1", "L0042"},
        {kComment, "XQ", "A1235"},
        {"", "XQ", "A1235"},
        {"|AB1|L0042", "XQ", "A1235"},   // the lot number meets the end of the file
        {"|AB1|L0042\r\n", "AB1", "L0042"},
        {"|AB1||L0042|", "AB1", "L0042"},
        {kComment + "||L0042|", "XQ", "A1235"},   // an empty operator ID as written
        {"|ABCDEFGHIJKLMNOPQRST|L1|", "ABCDEFGHIJKLMNO", "L1"},
        {"|ABCDEFGHIJKLMNO|ABCDEFGHIJKLMNOP|", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"|   |L0042|", "   ", "L0042"},
        {"AB1;x|L0042|", "AB1", "x"},   // the comment state ends with the call
        {"\r\n\r\n;a|b|c\r\n  ;\r\nAB1\r\nL2\r\n", "  ", "AB1"},
        {"\n;one\n; two|\nAB1\nL2|", "AB1", "L2"},
        {"|A\rB|L1|", "A\rB", "L1"},   // a lone CR is an ordinary character
        {"|AB1|\x1AL0042|", "XQ", "A1235"},   // 1A ends the data
        {"|AB1|L0042|more|fields|", "AB1", "L0042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ClearScreen(0);
        PutFile(c.bytes);
        // Old text in both values shows that a failed read replaces the first one too, even where
        // AB1 had been found.
        SetValues("old", "old");
        std::uint32_t ticks = TicksOf([] { ReadProductFile(1); });
        EXPECT_STREQ(owindowTable[1].value[0], c.operatorId);
        EXPECT_STREQ(owindowTable[1].value[1], c.lot);
        bool failed = std::string(c.operatorId) == "XQ";
        EXPECT_EQ(Notice(), failed ? kReadError : "");
        if (failed)
            ExpectNoticeWait(ticks);
        else
            EXPECT_EQ(ticks, 0u);
    }
}

TEST_F(ProductFileTest, WhatIsWrittenReadsBack) {
    struct Case {
        const char* operatorId;
        const char* lot;
        // Differs from lot for 16 characters: the writer stores them whole, as "16characterslot."
        // shows above, and the reader cuts to 15.
        const char* lotRead;
    } cases[] = {
        {"AB1", "L0042", "L0042"},
        {"   ", "        ", "        "},
        {" J. Smith ", "L-0042 b", "L-0042 b"},
        {"OP7", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},   // 15 characters are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lot);
        SetValues(c.operatorId, c.lot);
        WriteProductFile(1);
        SetValues("", "");
        ReadProductFile(1);
        EXPECT_STREQ(owindowTable[1].value[0], c.operatorId);
        EXPECT_STREQ(owindowTable[1].value[1], c.lotRead);
    }
}

TEST_F(ProductFileTest, AFieldReadStopsAtBarLineFeedOrSemicolonAndEndOfFileGivesOne) {
    // The third read passes the rest of the first line and the comment line before it reaches
    // "last".
    PutFile("AB1;x|\r\n;c\r\nlast");
    pc::DosFile* file = pc::OpenFile(".\\config\\product.men", "r");
    ASSERT_NE(file, nullptr);
    char field[kFieldBytes] = "untouched";
    // 0 means that a complete field was stored, 1 that the file ended first. With 1 the buffer
    // keeps its old text, so a caller must test the result before using it.
    EXPECT_EQ(ReadConfigField(file, field), 0);
    EXPECT_STREQ(field, "AB1");
    EXPECT_EQ(ReadConfigField(file, field), 0);
    EXPECT_STREQ(field, "x");
    // "last" is collected, but the end of the file comes before it is complete.
    EXPECT_EQ(ReadConfigField(file, field), 1);
    EXPECT_STREQ(field, "x");
    EXPECT_EQ(ReadConfigField(file, field), 1);
    pc::CloseFile(file);
}

TEST_F(ProductFileTest, AFileThatCannotBeOpenedGivesTheWarningAndBlankFields) {
    // The pass without the directory comes second, because the removal lasts for the rest of the
    // test; the first pass has the directory but no file.
    for (bool removeDirectory : {false, true}) {
        SCOPED_TRACE(removeDirectory);
        ClearScreen(0);
        if (removeDirectory) std::filesystem::remove_all("config");
        SetValues("old", "old");
        std::uint32_t ticks = TicksOf([] { ReadProductFile(1); });
        ExpectNoticeWait(ticks);
        EXPECT_EQ(Notice(), kCannotRead);
        // 3 and 8 blanks, unlike the XQ and A1235 of a file that opens but does not give two
        // fields.
        EXPECT_STREQ(owindowTable[1].value[0], "   ");
        EXPECT_STREQ(owindowTable[1].value[1], "        ");
    }
    EXPECT_FALSE(std::filesystem::exists("config"));
}

TEST_F(ProductFileTest, AFileThatCannotBeCreatedGivesTheErrorAndNoDirectory) {
    std::filesystem::remove_all("config");
    SetValues("AB1", "L0042");
    std::uint32_t ticks = TicksOf([] { WriteProductFile(1); });
    ExpectNoticeWait(ticks);
    EXPECT_EQ(Notice(), kCannotWrite);
    EXPECT_FALSE(std::filesystem::exists("config"));
    EXPECT_STREQ(owindowTable[1].value[0], "AB1");
    EXPECT_STREQ(owindowTable[1].value[1], "L0042");
}

// The new file is 59 bytes on disk; a disk that fills up anywhere before the
// last of them must keep the old file whole and say that the write failed.
TEST_F(ProductFileTest, AFullDiskKeepsTheOldFileAndShowsTheWriteError) {
    // Old and new are both 48 + 11 = 59 bytes, so a size could not tell them apart; the contents
    // are compared.
    const std::string old = kComment + "|OLD1|LOT9|";
    // 46 to 48 lie around the CR LF of the comment line, and 58 is one byte short.
    for (std::size_t room : {0, 1, 46, 47, 48, 50, 58}) {
        SCOPED_TRACE(room);
        ClearScreen(0);
        PutFile(old);
        SetValues("AB1", "L0042");
        pc.FillDiskAfter(room);
        std::uint32_t ticks = TicksOf([] { WriteProductFile(1); });
        EXPECT_EQ(FileBytes(), old);
        EXPECT_EQ(ConfigEntries(), std::vector<std::string>{"product.men"});
        EXPECT_EQ(Notice(), kCannotWrite);
        ExpectNoticeWait(ticks);
    }
    ClearScreen(0);
    // Exactly 59 bytes are enough: the write goes through and no notice appears.
    pc.FillDiskAfter(59);
    WriteProductFile(1);
    EXPECT_EQ(FileBytes(), kComment + "|AB1|L0042|");
    EXPECT_EQ(Notice(), "");
}

TEST_F(ProductFileTest, OtherWindowsHaveNoFile) {
    // Window 3 is open and holds a value, so its index alone keeps it from being written. If a
    // read of it went to the file, the missing product.men would bring a warning on row 23.
    ASSERT_EQ(OpenWindow(3, " Message Box ", 11, 5, 18, 75, 1), 1);
    std::strcpy(owindowTable[3].value[0], "W3");
    SetValues("AB1", "L0042");
    for (int index : {0, 2, 3}) {
        WriteProductFile(index);
        ReadProductFile(index);
    }
    EXPECT_FALSE(std::filesystem::exists("config/product.men"));
    EXPECT_EQ(Notice(), "");
    EXPECT_STREQ(owindowTable[3].value[0], "W3");
    EXPECT_STREQ(owindowTable[1].value[0], "AB1");
}

}  // namespace
