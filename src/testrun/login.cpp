#include "testrun/login.h"

#include <cstdio>

#include "files/product_file.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shared/window_numbers.h"
#include "testrun/board_cycle.h"

namespace {

constexpr int kFieldColumn = 35;
constexpr int kEditableLength[2] = {3, 8};  // operator ID, lot number

constexpr pc::Word kCursorHidden = 0x2000;
constexpr pc::Word kCursorUnderline = 0x0707;

constexpr int kScanUp = 0x48;
constexpr int kScanShiftTab = 0x0F;
constexpr int kScanLeft = 0x4B;
constexpr int kScanRight = 0x4D;
constexpr int kScanDown = 0x50;
constexpr int kScanDelete = 0x53;

const char kFieldBlanks[] = "                 ";  // 17

// Where the editor stands: the field and the position within it.
struct FormCursor {
    int field;
    int position;
};

int FieldRow(int field) {
    return 11 + 3 * field;
}
char* FieldText(int field) {
    return owindowTable[kLoginWindow].value[field];
}

int TextLength(const char* text) {
    int length = 0;
    while (length < kFieldBytes - 1 && text[length] != '\0') ++length;
    return length;
}

void RedrawField(int field) {
    PutText(FieldRow(field), kFieldColumn, kFieldBlanks, 0x07);
    PutText(FieldRow(field), kFieldColumn, FieldText(field), 0x71);
}

// Enter in the operator ID: the field is redrawn and the lot number is next.
void LeaveOperatorId(FormCursor& at) {
    RedrawField(at.field);
    at.field += 1;
    at.position = 0;
}

void CopyText(char destination[17], const char* text) {
    int i = 0;
    for (; i < 16 && text[i] != '\0'; ++i) destination[i] = text[i];
    destination[i] = '\0';
}

void FillHeader() {
    CopyText(gLoginHeader.loginDate, gLoginDate);
    CopyText(gLoginHeader.loginTime, gLoginTime);
    CopyText(gLoginHeader.operatorId, FieldText(0));
    CopyText(gLoginHeader.lotNumber, FieldText(1));
}

// Keys without a character of their own, by scan code.
void EditByScanCode(int scanCode, FormCursor& at) {
    int last = kEditableLength[at.field] - 1;
    switch (scanCode) {
        case kScanLeft:
            if (at.position > 0) at.position -= 1;
            break;
        case kScanRight:
            if (at.position < last) at.position += 1;
            break;
        case kScanUp:
        case kScanShiftTab:
            at.field -= 1;
            at.position = 0;
            break;
        case kScanDown:
            at.field += 1;
            at.position = 0;
            break;
        case kScanDelete: {
            char* text = FieldText(at.field);
            int i = at.position;
            while (text[i] != '\0' && i < kEditableLength[at.field]) {
                text[i] = text[i + 1];
                ++i;
            }
            text[i] = '\0';
            RedrawField(at.field);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void ShowLoginWindow() {
    ShowWindow(kLoginWindow);
    owindow& w = owindowTable[kLoginWindow];
    char line[40];
    std::snprintf(line, sizeof line, " Test Login Date: %s ", gLoginDate);
    PutText(5, 10, line, 0x07);
    std::snprintf(line, sizeof line, " Test Login Time: %s ", gLoginTime);
    PutText(6, 10, line, 0x07);
    // Every showing loads the form again, so it always starts from the file.
    ReadProductFile(kLoginWindow);
    DrawFormFields(kLoginWindow);
    SetCursor(w.top + w.curRow + 1, w.left + w.curCol + 1);
}

int RunLogin() {
    ClearScreen(0);
    pc::DosTime(gLoginTime);
    pc::DosDate(gLoginDate);
    pc::SetCursorShape(kCursorUnderline);
    ShowLoginWindow();
    FormCursor at = {0, 0};
    SetCursor(FieldRow(at.field), kFieldColumn + at.position);

    for (;;) {
        pc::Word key = pc::BiosReadKey();
        int character = key & 0xFF;
        char* text = FieldText(at.field);
        if (character == '\r' && at.field == 1) {
            FillHeader();
            WriteProductFile(kLoginWindow);
            if (RunLot(gLoginHeader) != 0) return 0;
            // Next Lot: the same login, the cursor waiting in the lot number.
            ClearScreen(0);
            ShowLoginWindow();
            at = {0, 0};
            LeaveOperatorId(at);
        } else if (character == '\r') {
            LeaveOperatorId(at);
        } else if (character >= 32 && character <= 126 && character != '|' && character != ';') {
            // Overwrite mode: a longer earlier text stays. Past its end the gap
            // becomes blanks, so the text is what the field shows. A bar or a
            // semicolon would end the field when product.men is read back.
            int length = TextLength(text);
            if (at.position >= length) {
                for (int i = length; i < at.position; ++i) text[i] = ' ';
                text[at.position + 1] = '\0';
            }
            text[at.position] = char(character);
            PutCell(FieldRow(at.field), kFieldColumn + at.position, character, 0x71);
            if (at.position < kEditableLength[at.field] - 1) at.position += 1;
        } else if (character == 8) {
            if (at.position > 0) {
                at.position -= 1;
                text[at.position] = ' ';
            }
            PutCell(FieldRow(at.field), kFieldColumn + at.position, text[at.position], 0x71);
        } else if (character == 9) {
            at.field += 1;
            at.position = 0;
        } else if (character == 27) {
            ClearScreen(0);
            pc::SetCursorShape(kCursorHidden);
            return 0;
        } else {
            EditByScanCode(key >> 8, at);
        }
        int lastField = owindowTable[kLoginWindow].lastField;
        if (at.field > lastField) at.field = 0;
        if (at.field < 0) at.field = lastField;
        SetCursor(FieldRow(at.field), kFieldColumn + at.position);
    }
}
