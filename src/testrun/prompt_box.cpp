#include "testrun/prompt_box.h"

#include "pc/pc.h"
#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shared/test_setup.h"
#include "shared/tick_delay.h"
#include "shared/window_numbers.h"
#include "testrun/status_panel.h"

namespace {

void ShowLegend(int mode, int attribute) {
    switch (mode) {
        case kModeContinue:
            PutText(14, 30, " (Space_Bar) Continue ", attribute);
            break;
        case kModeRetry:
            PutText(15, 20, " (Space_Bar) Try Again      (Esc) End The Lot ", attribute);
            break;
        case kModeVerdict:
            PutText(15, 16, " (0) Pass                (1) Re-Test", attribute);
            PutText(16, 16, " (2) Repeat from Play    (3) Repeat record & play", attribute);
            PutText(17, 16,
                    gwJoyMidiTest != 0 ? " (+) Fail                (4) Joystick"
                                       : " (+) Fail                ",
                    attribute);
            break;
        case kModeLabel:
            PutText(15, 30, " (7) Next Board ", attribute);
            PutText(16, 30, " (8) Next Lot ", attribute);
            PutText(17, 30, " (9) End Of Job ", attribute);
            break;
        default:
            break;
    }
}

// The code of a key in a mode, or 0 when the mode does not take it. "4" is
// taken without the joystick option and "X" although no legend shows it.
int CodeFor(int character, int mode) {
    switch (mode) {
        case kModeContinue:
        case kModeRetry:
            if (character == ' ') return kContinue;
            break;
        case kModeVerdict:
            switch (character) {
                case '0':
                    return kPass;
                case '2':
                    return kRepeatFromPlay;
                case '+':
                    return kFail;
                case '1':
                    return kRetest;
                case '3':
                    return kRepeatRecord;
                case '4':
                    return kJoystick;
                default:
                    break;
            }
            break;
        case kModeLabel:
            switch (character) {
                case '7':
                    return kNextBoard;
                case '8':
                    return kNextLot;
                case '9':
                    return kEndOfJob;
                case 'X':
                    return kStopLot;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}

// With serial numbers a barcode scanner is at hand, and a serial scanned
// while a box shows would answer it with its digits ("SN-0815" passes a
// board at the verdict and closes the lot with its 8). A key that another
// follows within two ticks (a scanner types a key every few milliseconds, a
// hand far slower) is no operator's answer: the whole burst is dropped.
bool PartOfABurst() {
    if (gwSerialNumbers == 0) return false;
    TickDelay(2);
    if (!pc::BiosKeyWaiting(false)) return false;
    do {
        while (pc::BiosKeyWaiting(false)) pc::BiosReadKey();
        TickDelay(2);
    } while (pc::BiosKeyWaiting(false));
    PutLine(24, 3, " Keys that came at once (a scan) answer nothing: press one key.", 0x70);
    return true;
}

}  // namespace

int AskOperator(const char* message1, const char* message2, int mode, int attribute) {
    SaveUnder(kMessageBox, attribute);
    ShowWindow(kMessageBox);
    PutText(12, 6, message1, attribute);
    PutText(13, 6, message2, attribute);
    ShowLegend(mode, attribute);
    // Only a key pressed at the question answers it: keys typed before the
    // box came (during the tests, or after the last answer) are dropped.
    while (pc::BiosKeyWaiting(false)) pc::BiosReadKey();

    int code = 0;
    while (code == 0) {
        // Without a key this poll idles until the clock's next second, the
        // only change the box shows by itself: it waits without spinning and
        // wakes once a second to move the clock on.
        if (pc::BiosKeyWaitingThisSecond()) {
            int character = pc::BiosReadKey() & 0xFF;
            if (character == 27) {
                PutLine(24, 3, "you hit Esc", 0x70);
                code = kEscape;
            } else if (!PartOfABurst()) {
                code = CodeFor(character, mode);
            }
        }
        ShowClock();
    }
    RestoreUnder(kMessageBox);
    return code;
}
