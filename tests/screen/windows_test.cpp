/*
 * Checks the window layer by running it on a virtual PC and comparing cells, attributes and the
 * cursor with a computed picture. DefineWindows fills owindowTable, the show functions draw from
 * it, and SaveUnder and RestoreUnder bracket a window that covers other text. FrameChar and the
 * pattern functions give the expected character for a cell, so a test can walk a whole rectangle;
 * title cells are skipped in these walks and mostly checked on their own. The login tests also
 * need the date and time buffers filled before the window is shown.
 */
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "pc/machine.h"
#include "screen/text_screen.h"
#include "shell/startup.h"
#include "shell/vectors.h"
#include "support/virtual_pc.h"
#include "testrun/login.h"

namespace {

// The double-line box characters of code page 437, held as int so that values above 0x7F stay
// positive in comparisons.
constexpr int kVertical = 0xBA;
constexpr int kHorizontal = 0xCD;
constexpr int kTopLeft = 0xC9;
constexpr int kTopRight = 0xBB;
constexpr int kBottomLeft = 0xC8;
constexpr int kBottomRight = 0xBC;

// All four edges belong to the rectangle, so its height is bottom - top + 1 and its width right -
// left + 1.
struct Rect {
    int top, left, bottom, right;
    bool Contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
};
constexpr Rect kLoginRect = {1, 1, 23, 79};
constexpr Rect kBoxRect = {11, 5, 18, 75};

// The character a frame puts at a cell of its rectangle, or 0 inside it.
int FrameChar(const Rect& r, int row, int column) {
    // A corner lies on both a horizontal and a vertical edge, so it has to be sorted out before
    // either edge is tested alone.
    bool topOrBottom = row == r.top || row == r.bottom;
    bool side = column == r.left || column == r.right;
    if (topOrBottom && side) {
        if (row == r.top) return column == r.left ? kTopLeft : kTopRight;
        return column == r.left ? kBottomLeft : kBottomRight;
    }
    if (topOrBottom) return kHorizontal;
    if (side) return kVertical;
    return 0;
}

// A screen where every cell differs from its neighbours, in attributes the
// window layer never uses.
int PatternChar(int row, int column) { return 'A' + (row * 7 + column) % 26; }
// Attributes step along the diagonals: cell 11, 5 gives 16 % 5 = 1, so 0x2A, and its right
// neighbour 0x3B. The matching character is 'A' + 82 % 26, an 'E'. Text shifted by one row or one
// column therefore shows up in both the character and the attribute.
int PatternAttr(int row, int column) {
    static const int kAttributes[] = {0x1E, 0x2A, 0x3B, 0x5C, 0x6D};
    return kAttributes[(row + column) % 5];
}

class WindowsTest : public ::testing::Test {
   protected:
    void FillPattern() {
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column)
                PutCell(row, column, PatternChar(row, column), PatternAttr(row, column));
    }
    // Compares the characters in one read, so a failure prints the whole string, then each
    // attribute by itself.
    void ExpectText(int row, int column, const std::string& text, int attribute) {
        EXPECT_EQ(pc.Text(row, column, int(text.size())), text) << "row " << row;
        for (int i = 0; i < int(text.size()); ++i)
            EXPECT_EQ(pc.Attr(row, column + i), attribute) << row << "," << column + i;
    }
    // The ASSERT macros leave only this helper at the first wrong cell. That keeps a bad screen
    // from printing 2000 failures, but the calling test runs on.
    void ExpectPatternOutside(const Rect& r) {
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                if (r.Contains(row, column)) continue;
                ASSERT_EQ(pc.Char(row, column), PatternChar(row, column)) << row << "," << column;
                ASSERT_EQ(pc.Attr(row, column), PatternAttr(row, column)) << row << "," << column;
            }
    }
    // The login window's frame in 0x07, except the title and row 23 from
    // column 3 to 74 when a notice stands there.
    void ExpectLoginFrame(bool noticeOnRow23) {
        for (int row = kLoginRect.top; row <= kLoginRect.bottom; ++row)
            for (int column = kLoginRect.left; column <= kLoginRect.right; ++column) {
                int frame = FrameChar(kLoginRect, row, column);
                if (frame == 0) continue;
                // The title is 19 characters long and covers columns 30 to 48 of the top edge.
                if (row == 1 && column >= 30 && column <= 48) continue;
                // The notice hides most of the bottom edge, but columns 1, 2 and 75 to 79 must
                // still show the frame.
                if (noticeOnRow23 && row == 23 && column >= 3 && column <= 74) continue;
                ASSERT_EQ(pc.Char(row, column), frame) << row << "," << column;
                ASSERT_EQ(pc.Attr(row, column), 0x07) << row << "," << column;
            }
        ExpectText(1, 30, " Test Entry Window ", 0x70);
    }
    // Binary mode keeps the CR LF pairs as given. The stream is a temporary that closes at the end
    // of the statement, so the bytes are in the file before the window code opens it. The path is
    // relative, and the stream does not create the config directory.
    void WriteProductFile(const std::string& bytes) {
        std::ofstream("config/product.men", std::ios::binary) << bytes;
    }

    vpc::VirtualPc pc;
};

TEST_F(WindowsTest, LoginWindowShowsFrameTitleDateTimeAndTheFormFromTheFile) {
    ClearScreen(0);
    DefineWindows();
    pc::DosDate(gLoginDate);
    pc::DosTime(gLoginTime);
    // The line starting with a semicolon must not reach the form; the two values stand between
    // bars on the next line, operator first, then lot.
    WriteProductFile("; This is a product testing configuration file\r\n|AB1|L0042|");
    std::uint32_t before = pc.Ticks();

    ShowLoginWindow();

    ExpectLoginFrame(false);
    ExpectText(5, 10, " Test Login Date: 12/03/90 ", 0x07);
    ExpectText(6, 10, " Test Login Time: 08:15:30 ", 0x07);
    ExpectText(11, 16, "Operator ID:", 0x17);
    ExpectText(14, 16, "Lot Number:", 0x17);
    ExpectText(11, 35, "AB1", 0x70);
    ExpectText(14, 35, "L0042", 0x70);
    // A value is drawn only as long as its text.
    EXPECT_EQ(pc.Attr(11, 38), 0x07);
    EXPECT_EQ(pc.Attr(14, 40), 0x07);
    EXPECT_EQ(pc.CursorRow(), 8);
    EXPECT_EQ(pc.CursorColumn(), 6);
    EXPECT_EQ(pc.Ticks(), before);   // no notice, no wait
    EXPECT_EQ(owindowTable[1].shown, 1);

    // Each showing loads the form again: an edit that was not stored is gone.
    std::strcpy(owindowTable[1].value[0], "ZZ9");
    // The second showing must bring back "AB1" from the file in place of the value just
    // overwritten in the table.
    ShowLoginWindow();
    EXPECT_STREQ(owindowTable[1].value[0], "AB1");
    ExpectText(11, 35, "AB1", 0x70);
    EXPECT_EQ(pc.CursorRow(), 8);
    EXPECT_EQ(pc.CursorColumn(), 6);
}

TEST_F(WindowsTest, LoginWindowWithoutTheFileShowsTheNoticeOverTheFrameAndBlankFields) {
    ClearScreen(0);
    DefineWindows();
    pc::DosDate(gLoginDate);
    pc::DosTime(gLoginTime);
    std::uint32_t before = pc.Ticks();

    ShowLoginWindow();

    // The notice holds the program for 20 or 21 ticks. With the file present the same call must
    // take no ticks at all.
    std::uint32_t waited = pc.Ticks() - before;
    EXPECT_GE(waited, 20u);
    EXPECT_LE(waited, 21u);
    ExpectLoginFrame(true);
    std::string notice = "Warning: cannot open file .\\config\\product.men";
    ExpectText(23, 3, notice, 0x47);
    // The notice is 46 characters long and ends on column 48, so the band continues with 26 blanks
    // in columns 49 to 74.
    ExpectText(23, 3 + int(notice.size()), std::string(72 - notice.size(), ' '), 0x17);
    // Without the file the fields appear as bars of three and eight blanks. The cells at 38 and 43
    // mark where each bar has to end.
    ExpectText(11, 35, "   ", 0x70);
    EXPECT_EQ(pc.Attr(11, 38), 0x07);
    ExpectText(14, 35, "        ", 0x70);
    EXPECT_EQ(pc.Attr(14, 43), 0x07);
    ExpectText(11, 16, "Operator ID:", 0x17);
    ExpectText(14, 16, "Lot Number:", 0x17);
}

TEST_F(WindowsTest, PromptBoxIsSavedBlankedFramedAndRestoredInGrey) {
    FillPattern();
    DefineWindows();

    // SaveUnder has to come first, because the window overwrites what is to be kept. It also
    // supplies the colour: ShowWindow is given no attribute, yet the frame must come out in 0x47.
    SaveUnder(3, 0x47);
    ShowWindow(3);

    for (int row = kBoxRect.top; row <= kBoxRect.bottom; ++row)
        for (int column = kBoxRect.left; column <= kBoxRect.right; ++column) {
            if (row == 11 && column >= 33 && column <= 45) continue;   // the title
            int frame = FrameChar(kBoxRect, row, column);
            ASSERT_EQ(pc.Char(row, column), frame ? frame : ' ') << row << "," << column;
            ASSERT_EQ(pc.Attr(row, column), 0x47) << row << "," << column;
        }
    ExpectText(11, 33, " Message Box ", 0x70);
    ExpectPatternOutside(kBoxRect);
    // The title is drawn last, so the cursor is left on its final character, at column 45.
    EXPECT_EQ(pc.CursorRow(), 11);
    EXPECT_EQ(pc.CursorColumn(), 45);
    EXPECT_EQ(owindowTable[3].shown, 1);

    // One byte a cell, column by column, top to bottom within a column.
    const pc::Byte* saved = owindowTable[3].saveBuf;
    // The box is 8 rows by 71 columns, which makes 568 bytes. Row 12, column 6 is found at (6 - 5)
    // * 8 + 12 - 11 = 9.
    int height = kBoxRect.bottom - kBoxRect.top + 1;
    for (int column = kBoxRect.left; column <= kBoxRect.right; ++column)
        for (int row = kBoxRect.top; row <= kBoxRect.bottom; ++row)
            ASSERT_EQ(saved[(column - kBoxRect.left) * height + row - kBoxRect.top],
                      PatternChar(row, column))
                << row << "," << column;

    RestoreUnder(3);

    for (int row = kBoxRect.top; row <= kBoxRect.bottom; ++row)
        for (int column = kBoxRect.left; column <= kBoxRect.right; ++column) {
            ASSERT_EQ(pc.Char(row, column), PatternChar(row, column)) << row << "," << column;
            // Only characters were saved, so the coloured pattern returns in plain 0x07.
            ASSERT_EQ(pc.Attr(row, column), 0x07) << row << "," << column;
        }
    ExpectPatternOutside(kBoxRect);
    EXPECT_EQ(owindowTable[3].shown, 0);
}

TEST_F(WindowsTest, SavedControlBytesAreActedOnWhenWrittenBack) {
    DefineWindows();
    // Cells are written back from the left column to the right one, so 18, 75 is the last and its
    // byte decides where the cursor ends. A tab at column 40 blanks up to the stop at 48, and
    // columns 41 to 47 are then filled again by later writes. The last cell is then an ordinary
    // character, which moves the cursor on to 76.
    struct Case {
        char byte;
        int row, column;   // where it stands in the box
        int cursorRow, cursorColumn;
        int beeps;
    } cases[] = {
        // The last cell written back shows where the console took the cursor.
        {'\a', 18, 75, 18, 75, 1},
        {'\b', 18, 75, 18, 74, 0},
        {'\n', 18, 75, 19, 75, 0},
        {'\r', 18, 75, 18, 0, 0},
        // A tab's blanks fall on cells that are written back after it.
        {'\t', 15, 40, 18, 76, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte));
        // Each case needs a fresh pattern, because the restore before it left the box in 0x07.
        FillPattern();
        PutCell(c.row, c.column, c.byte, 0x1E);
        // The beep counter runs on through the cases, so only the difference belongs to this one.
        int beepsBefore = pc.Beeps();

        SaveUnder(3, 0x47);
        RestoreUnder(3);

        // A control byte puts no glyph in its cell, which therefore stays blank. Its attribute
        // must still be the 0x07 of the restore, not the 0x47 handed to SaveUnder.
        EXPECT_EQ(pc.Char(c.row, c.column), ' ');
        EXPECT_EQ(pc.Attr(c.row, c.column), 0x07);
        for (int row = kBoxRect.top; row <= kBoxRect.bottom; ++row)
            for (int column = kBoxRect.left; column <= kBoxRect.right; ++column) {
                if (row == c.row && column == c.column) continue;
                ASSERT_EQ(pc.Char(row, column), PatternChar(row, column)) << row << "," << column;
                ASSERT_EQ(pc.Attr(row, column), 0x07) << row << "," << column;
            }
        ExpectPatternOutside(kBoxRect);
        EXPECT_EQ(pc.CursorRow(), c.cursorRow);
        EXPECT_EQ(pc.CursorColumn(), c.cursorColumn);
        EXPECT_EQ(pc.Beeps() - beepsBefore, c.beeps);
    }
}

TEST_F(WindowsTest, RefusedDefinitionsPrintTheirMessageAtTheCursorAndLeaveTheTable) {
    ClearScreen(0);
    DefineWindows();
    // The values stand just past the limits: index 5, top 24 and left 78 open in the next test,
    // while 6, 25 and 79 are refused here. Cases that break two rules at once fix the order of the
    // checks, first the index, then the range of top and left, then the fit.
    struct Case {
        int index, top, left, bottom, right;
        const char* message;
    } cases[] = {
        {6, 1, 1, 2, 2, "Too many owindows. num = 6\n"},
        {6, 25, 79, 25, 80, "Too many owindows. num = 6\n"},   // the index is tested first
        {2, 25, 1, 2, 2, "range error"},
        {2, -1, 1, 2, 2, "range error"},
        {2, 1, 79, 2, 2, "range error"},
        {2, 1, -1, 2, 2, "range error"},
        {2, 25, 1, 25, 80, "range error"},   // before the fit test
        {2, 1, 1, 25, 2, "owindow won't fit"},
        {2, 1, 1, 2, 80, "owindow won't fit"},
    };
    // Nine cases two rows apart use rows 2 to 18, so no message lands on another or scrolls the
    // screen.
    int row = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" for top ") + std::to_string(c.top));
        owindow before[kWindowSlots];
        // A copy of the whole table catches a refused call that changes a slot other than its own.
        std::memcpy(before, owindowTable, sizeof before);
        std::size_t printed = pc.Console().size();
        SetCursor(row, 4);

        EXPECT_EQ(OpenWindow(c.index, "T", c.top, c.left, c.bottom, c.right, 1), 0);

        EXPECT_EQ(pc.Console().substr(printed), c.message);
        std::string shown = c.message;
        // The newline moves the cursor and leaves no character in the cells, so it is dropped
        // before the screen is compared.
        if (shown.back() == '\n') shown.pop_back();
        EXPECT_EQ(pc.Text(row, 4, int(shown.size())), shown);
        EXPECT_EQ(std::memcmp(before, owindowTable, sizeof before), 0);
        row += 2;
    }
}

TEST_F(WindowsTest, TheLastCellOfTheScreenIsAWindowThatFits) {
    EXPECT_EQ(OpenWindow(5, "", 24, 78, 24, 79, 1), 1);
    EXPECT_EQ(pc.Console(), "");
    const owindow& w = owindowTable[5];
    EXPECT_EQ(w.top, 24);
    EXPECT_EQ(w.left, 78);
    EXPECT_EQ(w.bottom, 24);
    EXPECT_EQ(w.right, 79);
    EXPECT_EQ(w.framed, 1);
    EXPECT_NE(w.saveBuf, nullptr);
}

TEST_F(WindowsTest, OpeningTheLoginWindowSetsItsLabelsAndKeepsItsValues) {
    std::strcpy(owindowTable[1].value[0], "KEEP");
    // A stale value, so that the zero expected below can only come from OpenWindow.
    owindowTable[1].curRow = 9;
    EXPECT_EQ(OpenWindow(1, " Test Entry Window ", 1, 1, 23, 79, 1), 1);
    EXPECT_STREQ(owindowTable[1].label[0], "Operator ID:");
    EXPECT_STREQ(owindowTable[1].label[1], "Lot Number:");
    // This is the index of the last field, not a count: two labels give 1.
    EXPECT_EQ(owindowTable[1].lastField, 1);
    EXPECT_STREQ(owindowTable[1].value[0], "KEEP");
    EXPECT_EQ(owindowTable[1].curRow, 0);

    // Other windows have no form.
    EXPECT_EQ(OpenWindow(2, "", 1, 1, 20, 78, 1), 1);
    EXPECT_EQ(owindowTable[2].lastField, 0);
    EXPECT_STREQ(owindowTable[2].label[0], "");
}

TEST_F(WindowsTest, ASaveBufferThatCannotBeAllocatedEndsWithCode1AndNoMessage) {
    // The vectors are hooked first, so the checks below prove that the early exit puts the
    // defaults back.
    HookVectors();
    // With zero allocations allowed, the first request for memory already fails.
    pc.FailAllocationsAfter(0);
    int code = pc.Run([] { OpenWindow(3, " Message Box ", 11, 5, 18, 75, 1); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(pc.Console(), "");
    EXPECT_EQ(pc::GetVector(0x05), &pc::Machine::DefaultPrintScreen);
    EXPECT_EQ(pc::GetVector(0x23), &pc::Machine::DefaultCtrlBreak);
}

// The expected columns follow left + (right - left - length) / 2, with the division cutting toward
// zero. Length 5 gives 10 + 5 / 2 = 12, and length 11 gives 10 + -1 / 2 = 10. Length 12 would
// start at column 9, outside the window, and is left out.
TEST_F(WindowsTest, TitlesAreCentredAndLeftOutWhenTooLong) {
    // right - left = 10
    struct Case {
        int length;
        int column;   // -1: not drawn
    } cases[] = {
        {0, -1}, {5, 12}, {6, 12}, {9, 10}, {10, 10},
        {11, 10},   // one longer than right - left: from the left column
        {12, -1},   // two longer: left out
    };
    ASSERT_EQ(OpenWindow(4, "", 3, 10, 6, 20, 0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Removes the title of the pass before, which could be longer than this one.
        ClearScreen(0);
        std::string title;
        for (int i = 0; i < c.length; ++i) title += char('a' + i);
        owindowTable[4].title = title.c_str();

        DrawWindowTitle(4);

        for (int column = 0; column < 80; ++column) {
            bool inTitle = c.column >= 0 && column >= c.column && column < c.column + c.length;
            EXPECT_EQ(pc.Char(3, column), inTitle ? title[column - c.column] : ' ') << column;
            EXPECT_EQ(pc.Attr(3, column), inTitle ? 0x70 : 0x07) << column;
        }
    }
}

TEST_F(WindowsTest, ShowingWindowsZeroAndTwoPlacesTheCursor) {
    ClearScreen(0);
    DefineWindows();
    // Moves the cursor away from 2, 2, so that finding it there shows that ShowWindow placed it.
    SetCursor(0, 0);

    ShowWindow(0);
    for (int row = 0; row < 25; ++row)
        ASSERT_EQ(pc.RowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(pc.CursorRow(), 2);
    EXPECT_EQ(pc.CursorColumn(), 2);

    ShowWindow(2);
    Rect statistics = {1, 1, 20, 78};
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            // The title has 33 characters, in columns 23 to 55, and gets its own check after the
            // loop.
            if (row == 1 && column >= 23 && column <= 55) continue;
            int frame = statistics.Contains(row, column) ? FrameChar(statistics, row, column) : 0;
            ASSERT_EQ(pc.Char(row, column), frame ? frame : ' ') << row << "," << column;
        }
    ExpectText(1, 23, " Display Statistics [ESC to exit]", 0x70);
    EXPECT_EQ(pc.CursorRow(), 1);
    EXPECT_EQ(pc.CursorColumn(), 55);
}

}  // namespace
