/*
 * Checks how far the text primitives reach by drawing on a virtual PC and reading its cells back.
 * The fixture paints the whole screen before each test, so a cell that was left alone can be told
 * from one that was blanked. Text, lines and notices must end at column 74, while PutCell and
 * ClearScreen reach column 79. The cursor is checked as well, because PutText moves it and PutCell
 * and ClearScreen must not.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/virtual_pc.h"

namespace {

class TextScreenTest : public ::testing::Test {
   protected:
    // A screen full of 'x' in 0x1E, so every cell a primitive touches shows.
    void SetUp() override {
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) PutCell(row, column, 'x', 0x1E);
        SetCursor(0, 0);
    }
    // Both ends of the range count, and a range whose end lies before its start checks nothing.
    // The ClearLine test relies on that: for column 0 it asks for cells 0 to -1.
    void ExpectCells(int row, int from, int to, char character, int attribute) {
        for (int column = from; column <= to; ++column) {
            // The cast keeps a character above 0x7F from being compared as a negative number.
            EXPECT_EQ(pc.Char(row, column), (unsigned char)character) << "column " << column;
            EXPECT_EQ(pc.Attr(row, column), attribute) << "column " << column;
        }
    }
    vpc::VirtualPc pc;
};

TEST_F(TextScreenTest, PutTextStopsAfterColumn74AndLeavesTheCursorOnTheLastCell) {
    std::string text(100, 'A');
    PutText(3, 0, text.c_str(), 0x47);
    ExpectCells(3, 0, 74, 'A', 0x47);
    ExpectCells(3, 75, 79, 'x', 0x1E);
    // The 25 characters that do not fit must not wrap onto the next row.
    ExpectCells(4, 0, 79, 'x', 0x1E);
    EXPECT_EQ(pc.CursorRow(), 3);
    EXPECT_EQ(pc.CursorColumn(), 74);
}

TEST_F(TextScreenTest, PutTextThatWritesNothingLeavesTheCursor) {
    struct Case {
        int column;
        // The first two cases start past column 74, and the third has a valid column but no text.
        const char* text;
    } cases[] = {{75, "abc"}, {79, "abc"}, {10, ""}};
    for (const Case& c : cases) {
        SetCursor(2, 2);
        PutText(5, c.column, c.text, 0x07);
        EXPECT_EQ(pc.CursorRow(), 2);
        EXPECT_EQ(pc.CursorColumn(), 2);
    }
    ExpectCells(5, 0, 79, 'x', 0x1E);
}

TEST_F(TextScreenTest, PutLineBlanksItsBandToColumn74Only) {
    PutLine(9, 20, " Test Board (Space Bar)", 0x07);
    ExpectCells(9, 0, 19, 'x', 0x1E);
    // The text has 23 characters and ends on column 42, so the padding starts at 43.
    EXPECT_EQ(pc.Text(9, 20, 23), " Test Board (Space Bar)");
    ExpectCells(9, 43, 74, ' ', 0x07);
    ExpectCells(9, 75, 79, 'x', 0x1E);
}

TEST_F(TextScreenTest, PutLineShowsWhatFitsUpToColumn74) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += char('0' + i % 10);
    PutLine(7, 5, text.c_str(), 0x70);
    EXPECT_EQ(pc.Text(7, 5, 70), text.substr(0, 70));
    ExpectCells(7, 75, 79, 'x', 0x1E);
}

TEST_F(TextScreenTest, ClearLineBlanksFromTheColumnToColumn74) {
    for (int column : {3, 0}) {
        // Paints the background again, since the pass before has blanked this row.
        SetUp();
        ClearLine(12, column);
        ExpectCells(12, 0, column - 1, 'x', 0x1E);
        ExpectCells(12, column, 74, ' ', 0x07);
        ExpectCells(12, 75, 79, 'x', 0x1E);
    }
}

TEST_F(TextScreenTest, ShowNoticeIsRedTextOnABlueBandOfRow23) {
    std::string longText(100, 'N');
    ShowNotice(longText.c_str());
    ExpectCells(23, 0, 2, 'x', 0x1E);
    ExpectCells(23, 3, 74, 'N', 0x47);
    ExpectCells(23, 75, 79, 'x', 0x1E);

    // Ten characters cover columns 3 to 12, so the rest of the longer notice must be wiped.
    ShowNotice("0123456789");
    EXPECT_EQ(pc.Text(23, 3, 10), "0123456789");
    ExpectCells(23, 13, 74, ' ', 0x17);
}

TEST_F(TextScreenTest, ClearScreenBlanksEveryCellAndKeepsTheCursor) {
    struct Case {
        int mode;
        int attribute;
    } cases[] = {{0, 0x07}, {1, 0x17}, {2, 0x07}};
    for (const Case& c : cases) {
        SetUp();
        // Has to follow SetUp, which puts the cursor at 0, 0.
        SetCursor(8, 9);
        ClearScreen(c.mode);
        for (int row = 0; row < 25; ++row) ExpectCells(row, 0, 79, ' ', c.attribute);
        EXPECT_EQ(pc.CursorRow(), 8);
        EXPECT_EQ(pc.CursorColumn(), 9);
    }
}

TEST_F(TextScreenTest, PutCellReachesTheBottomRightCellWithoutMovingTheCursor) {
    SetCursor(4, 4);
    PutCell(24, 79, 'A', 0x47);
    ExpectCells(24, 79, 79, 'A', 0x47);
    EXPECT_EQ(pc.CursorRow(), 4);
    EXPECT_EQ(pc.CursorColumn(), 4);
}

TEST_F(TextScreenTest, ControlBytesAreShownAsGlyphs) {
    PutText(1, 0, "a\rb\ac", 0x07);
    PutCell(2, 0, '\r', 0x07);
    EXPECT_EQ(pc.Text(1, 0, 5), "a\rb\ac");
    EXPECT_EQ(pc.Char(2, 0), '\r');
    EXPECT_EQ(pc.CursorRow(), 1);
    EXPECT_EQ(pc.CursorColumn(), 4);
    EXPECT_EQ(pc.Beeps(), 0);
}

TEST_F(TextScreenTest, PutCellWritesThroughTheVideoBase) {
    pc.SetVideoMode(7);
    // Mode 7 shows the monochrome segment, so the base has to move there with it.
    gVideoBase = {pc::kMonoVideoSegment, 0};
    PutCell(0, 0, 'M', 0x0F);
    EXPECT_EQ(pc.Char(0, 0), 'M');
    EXPECT_EQ(pc.Attr(0, 0), 0x0F);
}

}  // namespace
