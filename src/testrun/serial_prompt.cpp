#include "testrun/serial_prompt.h"

#include <cstdio>

#include "pc/pc.h"
#include "screen/text_screen.h"
#include "testrun/status_panel.h"

namespace {

constexpr int kRow = 6;  // the status line
constexpr int kColumn = 3;
constexpr int kNoteRow = 12;
constexpr int kNoteColumn = 5;
constexpr int kEsc = 27;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;

constexpr pc::Word kCursorHidden = 0x2000;
constexpr pc::Word kCursorUnderline = 0x0707;

const char kAsk[] = " Board Serial Number: ";
constexpr int kAskLength = sizeof kAsk - 1;
// As much as the line shows, with the cursor after it: more than a serial
// has, so that a text too long is seen as typed before it is refused.
constexpr int kTypedMax = kLastTextColumn - kColumn - kAskLength;
static_assert(kTypedMax > board_record::kSerialLength);

void ShowTyped(const char* typed, int length) {
    char line[kAskLength + kTypedMax + 1];
    std::snprintf(line, sizeof line, "%s%.*s", kAsk, length, typed);
    PutLine(kRow, kColumn, line, 0x70);
}

void Note(const char* text) {
    PutLine(kNoteRow, kNoteColumn, text, 0x47);
}

static_assert(board_record::kSerialLength == 32, "the note names the length");
const char kTooLong[] = " Serial number too long: at most 32 characters. Type it again.";

bool Blank(char c) {
    return c == ' ';
}

}  // namespace

bool AskSerial(char serial[kSerialBytes], SerialEscape escape, bool clock) {
    char typed[kTypedMax];
    int length = 0;
    bool overflow = false;  // more was typed than the line holds
    ShowTyped(typed, length);
    pc::SetCursorShape(kCursorUnderline);
    // A key typed before the line showed was meant for what came before it.
    while (pc::BiosKeyWaiting(false)) pc::BiosReadKey();

    bool taken = false;
    for (;;) {
        if (clock) ShowClock();
        // The cursor stands where the next character goes, the clock drawn or not.
        SetCursor(kRow, kColumn + kAskLength + length);
        // With the clock the wait wakes once a second to move it on; without
        // it, it sleeps until a key.
        if (clock && !pc::BiosKeyWaitingThisSecond()) continue;
        int character = pc::BiosReadKey() & 0xFF;
        if (character == kEsc) break;
        if (character == kEnter) {
            int first = 0;
            int end = length;
            while (first < end && Blank(typed[first])) ++first;
            while (end > first && Blank(typed[end - 1])) --end;
            if (!overflow && end > first && end - first <= board_record::kSerialLength) {
                std::snprintf(serial, kSerialBytes, "%.*s", end - first, typed + first);
                taken = true;
                break;
            }
            if (end == first && !overflow)
                Note(escape == SerialEscape::kEndsTheLot
                         ? " A serial number is needed: type or scan it. Esc ends the lot."
                         : " A serial number is needed: type or scan it. Esc: the menu.");
            else
                Note(kTooLong);
            length = 0;
            overflow = false;
        } else if (character == kBackspace) {
            if (length > 0) --length;
        } else if (character >= 32 && character <= 126) {
            if (length < kTypedMax)
                typed[length++] = char(character);
            else
                overflow = true;
        }
        ShowTyped(typed, length);
    }
    ClearLine(kRow, kColumn);
    ClearLine(kNoteRow, kNoteColumn);
    pc::SetCursorShape(kCursorHidden);
    return taken;
}
