/*
 * Draws the lot's figures and the test setup around the test area, and gives running tests a way
 * to notice Esc. ShowLotStatus fills rows 1 to 4 and then calls ShowSetup for rows 20 to 23;
 * ShowSetup and ShowClock also serve screens that show no lot. Nothing is kept here between calls:
 * the counts, the settings and the time are read afresh at each drawing.
 */
#include "testrun/status_panel.h"

#include <cstdio>

#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/test_setup.h"
#include "testrun/lot_counts.h"

namespace {

constexpr int kSetupAttribute = 0x5F;

// Pairs a setting's value with its whole row. Each text is padded to 33 characters, so a new
// choice covers the old one completely: from column 3 it ends at column 35, clear of the
// right-hand block at column 43.
struct SetupText {
    pc::Word value;
    const char* text;
};

const SetupText kBaseTexts[] = {{0x220, "I/O BASE ADDRESS  : 220(HEX)     "},
                                {0x230, "I/O BASE ADDRESS  : 230(HEX)     "},
                                {0x240, "I/O BASE ADDRESS  : 240(HEX)     "},
                                {0x250, "I/O BASE ADDRESS  : 250(HEX)     "}};
const SetupText kDmaTexts[] = {{1, "DMA CHANNEL       : 1            "},
                               {3, "DMA CHANNEL       : 3            "},
                               {0, "DMA CHANNEL       : 0            "}};
const SetupText kIrqTexts[] = {{7, "INTERRUPT REQUEST : 7            "},
                               {5, "INTERRUPT REQUEST : 5            "},
                               {9, "INTERRUPT REQUEST : 9            "},
                               {10, "INTERRUPT REQUEST : 10           "}};

// A value the table does not know leaves its row as it is.
template <int N>
void PutChoice(int row, pc::Word value, const SetupText (&texts)[N]) {
    // Matching is by value, so the order of a table does not matter, and N is deduced, so an added
    // entry needs no count changed.
    for (const SetupText& choice : texts) {
        if (choice.value == value) PutText(row, 3, choice.text, kSetupAttribute);
    }
}

void PutNumber(int row, int column, int value, int attribute) {
    // Room for seven characters and the terminator; a 16-bit count needs at most six, sign
    // included.
    char text[8];
    std::snprintf(text, sizeof text, "%d", value);
    PutText(row, column, text, attribute);
}

}  // namespace

void ShowLotStatus(const char* loginLine, const char* lotNumber, const char* serial) {
    char text[48];
    std::snprintf(text, sizeof text, " Lot Number: %s", lotNumber);
    PutText(1, 3, text, 0x07);
    // An empty serial draws nothing. The longest, 32 characters after the 9 of the label, makes
    // 41: it fits the buffer and runs from column 34 to 74.
    if (serial[0] != '\0') {
        std::snprintf(text, sizeof text, " Serial: %s", serial);
        PutText(1, 34, text, 0x07);
    }
    std::snprintf(text, sizeof text, " Current Board Count: %d", gwBoardCount);
    PutText(2, 3, text, 0x07);
    PutText(3, 3, loginLine, 0x1F);
    ShowClock();
    PutText(2, 45, "No. Of Board Tested: ", 0x17);
    // The counter includes the board under test, so with a count of 5 this shows 4 tested.
    PutNumber(2, 70, gwBoardCount - 1, 0x07);
    PutText(3, 45, "No. Of Board Passed: ", 0x17);
    PutNumber(3, 70, gwPassCount, 0x07);
    PutText(4, 45, "No. Of Board Failed: ", 0x17);
    PutNumber(4, 70, gwFailCount, 0x07);
    ShowSetup();
    ShowClock();
}

void ShowSetup() {
    // The setting is negative: nonzero means that no extender card is installed.
    PutText(20, 3,
            gwNoExtender != 0 ? "PC Extender Card  : Not Installed"
                              : "PC Extender Card  : Installed    ",
            kSetupAttribute);
    PutChoice(21, gwIoBase, kBaseTexts);
    PutChoice(22, gwDmaChannel, kDmaTexts);
    PutChoice(23, gwIrq, kIrqTexts);
    PutText(20, 43,
            gwJoyMidiTest != 0 ? "JOYSTICK/MIDI TEST: YES          "
                               : "JOYSTICK/MIDI TEST: NO           ",
            kSetupAttribute);
    PutText(21, 43,
            gwLineInTest != 0 ? "LINE-IN REC TEST  : YES          "
                              : "LINE-IN REC TEST  : NO           ",
            kSetupAttribute);
    PutText(
        22, 43,
        gwFmTest != 0 ? "FM PLAY TEST      : YES          " : "FM PLAY TEST      : NO           ",
        kSetupAttribute);
}

void ShowClock() {
    char time[9];
    pc::DosTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "Current Time:    %s", time);
    PutText(4, 3, text, 0x1F);
}

// Returns 27 for Esc and 255 for no key or another key. A waiting key is taken from the buffer
// whichever it is, so one that is not Esc is lost to later reads. Each call also moves the clock
// on.
int PollEscape() {
    ShowClock();
    // Never waits: the automatic tests must go on when no key is there.
    if (!pc::BiosKeyWaiting(false)) return 255;
    pc::Word key = pc::BiosReadKey();
    int code = key & 0xFF;
    // Keys without a character have a zero low byte and are told by their scan code: Down arrives
    // as 0x5000, becomes 0x50 and so returns 255.
    if (code == 0) code = key >> 8;
    return code == 27 ? 27 : 255;
}
