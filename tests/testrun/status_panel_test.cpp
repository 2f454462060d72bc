/*
 * Draws the status panel on a virtual PC and compares the characters and colour attributes it
 * leaves on the text screen. The tests set the station's global counts and settings inside pc.Run,
 * call the panel there, and read the screen cells back, either once the run is over or, where a
 * later call overwrites the same cells, during it. The two tables build a new virtual PC for each
 * row, so text drawn for one row cannot satisfy the next. The last tests cover the key poll, which
 * also refreshes the clock line and must return at once.
 */
#include "testrun/status_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "files/hardware_file.h"
#include "fixture/extender.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"

namespace {

// The text is compared over its full length, the attributes cell by cell up to column 74, the last
// one text reaches. The longest strings here just fit: 32 characters from column 43 end at column
// 74.
void ExpectText(vpc::VirtualPc& pc, int row, int column, const std::string& text, int attribute) {
    EXPECT_EQ(pc.Text(row, column, int(text.size())), text) << "row " << row;
    for (int c = column; c < column + int(text.size()) && c <= 74; ++c)
        EXPECT_EQ(pc.Attr(row, c), attribute) << row << "," << c;
}

// Sets three words and no more; a test that draws the option lines or the extender line must also
// set gwNoExtender and the three test words itself.
void SetSetup(pc::Word base, pc::Word dma, pc::Word irq) {
    gwIoBase = base;
    gwDmaChannel = dma;
    gwIrq = irq;
}

// In each row the tested count equals both passed + failed and board count - 1, as in 10 + 2 = 13
// - 1 = 12. The table therefore pins the number shown, not which of the two sums yields it.
TEST(StatusPanel, ShowsTheCountsOfARestoredLotAndTheLoginLine) {
    struct Case {
        std::int16_t board, passed, failed;
        const char* boardText;
        const char* tested;
        const char* passedText;
        const char* failedText;
    } cases[] = {{1, 0, 0, "1", "0", "0", "0"},       // the first board of a new lot
                 {13, 10, 2, "13", "12", "10", "2"},  // 12 tested, 10 passed, 2 failed
                 {501, 480, 20, "501", "500", "480", "20"}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        // Fixed before the run so that the clock line can be compared as exact text. The login
        // line, by contrast, is handed over complete with its label and must appear unchanged.
        pc.SetDateTime(1990, 12, 3, 9, 41, 7);
        pc.Run([&] {
            ClearScreen(0);
            SetSetup(0x220, 1, 7);
            gwBoardCount = c.board;
            gwPassCount = c.passed;
            gwFailCount = c.failed;
            ShowLotStatus("Test Login Time: 08:15:30", "L0042");
        });
        ExpectText(pc, 1, 3, " Lot Number: L0042", 0x07);
        ExpectText(pc, 2, 3, std::string(" Current Board Count: ") + c.boardText, 0x07);
        ExpectText(pc, 3, 3, "Test Login Time: 08:15:30", 0x1F);
        ExpectText(pc, 4, 3, "Current Time:    09:41:07", 0x1F);
        ExpectText(pc, 2, 45, "No. Of Board Tested: ", 0x17);
        ExpectText(pc, 3, 45, "No. Of Board Passed: ", 0x17);
        ExpectText(pc, 4, 45, "No. Of Board Failed: ", 0x17);
        // The blank after the number belongs to the expected text, so a count that ran on with
        // further digits would fail, and the blank must carry the value's colour too.
        ExpectText(pc, 2, 70, std::string(c.tested) + " ", 0x07);
        ExpectText(pc, 3, 70, std::string(c.passedText) + " ", 0x07);
        ExpectText(pc, 4, 70, std::string(c.failedText) + " ", 0x07);
    }
}

// The first four rows go through the four I/O bases and IRQs that have a line. The option words 2
// and 5 in the third row must show YES, so ShowSetup may not test for exactly 1.
TEST(StatusPanel, TheSetupLinesFollowTheSettings) {
    struct Case {
        pc::Word noExtender, base, dma, irq, joy, lineIn, fm;
        const char* left[4];   // rows 20 to 23, column 3; "" draws nothing
        const char* right[3];  // rows 20 to 22, column 43
    } cases[] = {
        {0,
         0x220,
         1,
         7,
         0,
         0,
         0,
         {"PC Extender Card  : Installed    ", "I/O BASE ADDRESS  : 220(HEX)     ",
          "DMA CHANNEL       : 1            ", "INTERRUPT REQUEST : 7            "},
         {"JOYSTICK/MIDI TEST: NO          ", "LINE-IN REC TEST  : NO          ",
          "FM PLAY TEST      : NO          "}},
        {1,
         0x230,
         3,
         5,
         1,
         1,
         1,
         {"PC Extender Card  : Not Installed", "I/O BASE ADDRESS  : 230(HEX)     ",
          "DMA CHANNEL       : 3            ", "INTERRUPT REQUEST : 5            "},
         {"JOYSTICK/MIDI TEST: YES         ", "LINE-IN REC TEST  : YES         ",
          "FM PLAY TEST      : YES         "}},
        {0,
         0x240,
         0,
         9,
         2,
         0,
         5,
         {"PC Extender Card  : Installed    ", "I/O BASE ADDRESS  : 240(HEX)     ",
          "DMA CHANNEL       : 0            ", "INTERRUPT REQUEST : 9            "},
         {"JOYSTICK/MIDI TEST: YES         ", "LINE-IN REC TEST  : NO          ",
          "FM PLAY TEST      : YES         "}},
        {0,
         0x250,
         1,
         10,
         0,
         0,
         0,
         {"PC Extender Card  : Installed    ", "I/O BASE ADDRESS  : 250(HEX)     ",
          "DMA CHANNEL       : 1            ", "INTERRUPT REQUEST : 10           "},
         {"JOYSTICK/MIDI TEST: NO          ", "LINE-IN REC TEST  : NO          ",
          "FM PLAY TEST      : NO          "}},
        // Values outside the table leave their rows as they were.
        {0,
         0x260,
         2,
         11,
         0,
         0,
         0,
         {"PC Extender Card  : Installed    ", "", "", ""},
         {"JOYSTICK/MIDI TEST: NO          ", "LINE-IN REC TEST  : NO          ",
          "FM PLAY TEST      : NO          "}},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        pc.Run([&] {
            ClearScreen(0);
            // All seven words are assigned in each case, since they are globals and a value left
            // from the previous row would otherwise decide what is drawn.
            gwNoExtender = c.noExtender;
            SetSetup(c.base, c.dma, c.irq);
            gwJoyMidiTest = c.joy;
            gwLineInTest = c.lineIn;
            gwFmTest = c.fm;
            ShowSetup();
        });
        for (int i = 0; i < 4; ++i) {
            if (*c.left[i] != '\0') {
                ExpectText(pc, 20 + i, 3, c.left[i], 0x5F);
            } else {
                // Columns 0 to 42 are the whole left half, up to where the right-hand text starts
                // at 43. Blanks there, with the attribute still 07h, show that neither text nor
                // colour was written.
                EXPECT_EQ(pc.Text(20 + i, 0, 43), std::string(43, ' ')) << "row " << 20 + i;
                EXPECT_EQ(pc.Attr(20 + i, 3), 0x07);
            }
        }
        for (int i = 0; i < 3; ++i) {
            ExpectText(pc, 20 + i, 43, c.right[i], 0x5F);
            // Column 75 is beyond what text reaches.
            EXPECT_EQ(pc.Attr(20 + i, 75), 0x07);
        }
    }
}

// Crosses midnight: two seconds after 23:59:59 the line must read 00:00:01, not 24:00:01.
TEST(StatusPanel, TheClockShowsTheTimeOfDayNow) {
    vpc::VirtualPc pc;
    pc.SetDateTime(1990, 12, 31, 23, 59, 59);
    std::string first, second;
    pc.Run([&] {
        ShowClock();
        // Read during the run, because the second ShowClock writes over the same 25 cells: 17 for
        // the label and 8 for the time, columns 3 to 27.
        first = pc.Text(4, 3, 25);
        pc.AdvanceMicros(2000000);
        ShowClock();
        second = pc.Text(4, 3, 25);
    });
    EXPECT_EQ(first, "Current Time:    23:59:59");
    EXPECT_EQ(second, "Current Time:    00:00:01");
    EXPECT_EQ(pc.Attr(4, 3), 0x1F);
    EXPECT_EQ(pc.Attr(4, 27), 0x1F);
}

// The result 255 stands both for no key and for a key other than Esc, so the count of keys left is
// what shows that one was taken. With "a" before Esc, the "a" is used up, the answer is 255 and
// Esc stays for the next poll.
TEST(StatusPanel, PollEscapeConsumesOneKeyAndNeverWaits) {
    struct Case {
        const char* typed;  // "" for an empty buffer
        int result;
        // In the last row the literal is split after \x1b because a hex escape takes in all the
        // hex digits that follow; "\x1ba" would be one escape, not Esc and "a".
        std::size_t left;
    } cases[] = {{"", 255, 0},
                 {"a", 255, 0},
                 {"\x1b", 27, 0},
                 {"a\x1b", 255, 1},
                 {"\x1b"
                  "a",
                  27, 1}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        pc.Type(c.typed);
        int result = 0;
        std::uint64_t before = 0, after = 0;
        pc.Run([&] {
            before = pc.Micros();
            result = PollEscape();
            after = pc.Micros();
        });
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_EQ(pc.KeysWaiting(), c.left) << c.typed;
        // A poll that waited for a key or for the next timer tick would exceed a tenth of a tick.
        EXPECT_LT(after - before, vpc::kTickMicros / 10) << c.typed;
        // The clock label must be there even when no key was waiting: polling keeps the time on
        // the screen current.
        EXPECT_EQ(pc.Text(4, 3, 17), "Current Time:    ");
    }
}

TEST(StatusPanel, PollEscapeTakesTheScanCodeOfAKeyWithoutACharacter) {
    vpc::VirtualPc pc;
    // The high byte is the scan code, the low byte the character. With a character of 0 the scan
    // code is the result, so 1B00h gives 27 like a typed Esc, while the Up key after it gives 255.
    pc.Press(0x1B00);  // no character, scan code 27
    pc.Press(pc::key::kUp);
    int first = 0, second = 0;
    pc.Run([&] {
        first = PollEscape();
        second = PollEscape();
    });
    EXPECT_EQ(first, 27);
    EXPECT_EQ(second, 255);
}

}  // namespace
