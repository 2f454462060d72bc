/*
 * Keeps a table of window rectangles and draws them with the text primitives. OpenWindow must fill
 * a slot first; it only records the window and allocates its buffer. ShowWindow then draws the
 * frame and title. SaveUnder and RestoreUnder work as a pair on that buffer, one taking the
 * characters under the window and blanking it, the other putting them back.
 */
#include "screen/windows.h"

#include <cstring>

#include "screen/text_screen.h"
#include "shared/fatal_stop.h"
#include "shared/window_numbers.h"

owindow owindowTable[kWindowSlots];

namespace {

bool ValidIndex(int index) { return index >= 0 && index < kWindowSlots; }

// Frames go through the teletype so that each cell keeps the attribute it has.
void FrameCell(int row, int column, char character) {
    SetCursor(row, column);
    pc::ConsoleWriteChar(character);
}

void CopyField(char* destination, const char* text) {
    // At most 16 characters are copied. strncpy adds no terminator when it cuts a text, so the
    // last byte is set separately.
    std::strncpy(destination, text, kFieldBytes - 1);
    destination[kFieldBytes - 1] = '\0';
}

}  // namespace

int OpenWindow(int index, const char* title, int top, int left, int bottom, int right, int framed) {
    if (!ValidIndex(index)) {
        pc::ConsolePrintf("Too many owindows. num = %d\n", index);
        return 0;
    }
    if (top < 0 || top > 24 || left < 0 || left > 78) {
        pc::ConsoleWrite("range error");
        return 0;
    }
    if (bottom > 24 || right > 79) {
        pc::ConsoleWrite("owindow won't fit");
        return 0;
    }
    // Both edges belong to the window: rows 1 to 23 and columns 1 to 78 give 78 * 23 * 2 = 3588
    // bytes. SaveUnder stores one byte a cell and fills half of that.
    auto* buffer = static_cast<pc::Byte*>(
        pc::AllocateMemory(std::size_t(right - left + 1) * std::size_t(bottom - top + 1) * 2));
    // FatalStop does not return, so the slot is filled only with a valid buffer.
    if (buffer == nullptr) FatalStop(1);

    owindow& w = owindowTable[index];
    w.top = std::int16_t(top);
    w.left = std::int16_t(left);
    w.bottom = std::int16_t(bottom);
    w.right = std::int16_t(right);
    w.saveBuf = buffer;
    w.title = title;
    w.framed = std::int16_t(framed);
    w.shown = 0;
    w.curRow = 0;
    w.curCol = 0;
    if (index == kLoginWindow) {
        CopyField(w.label[0], "Operator ID:");
        CopyField(w.label[1], "Lot Number:");
        // The index of the last field, not a count: DrawFormFields draws fields 0 and 1.
        w.lastField = 1;
    }
    return 1;
}

void ShowWindow(int index) {
    if (!ValidIndex(index)) return;
    owindow& w = owindowTable[index];
    w.shown = 1;
    // The frame comes before the title, which lies on the top edge and would be overwritten by it.
    if (w.framed != 0) DrawWindowFrame(index);
    DrawWindowTitle(index);
    // The login window's contents are the login form's to draw.
    if (index == kMenuWindow) SetCursor(w.top + w.curRow + 1, w.left + w.curCol + 1);
}

void DrawWindowFrame(int index) {
    if (!ValidIndex(index)) return;
    const owindow& w = owindowTable[index];
    for (int row = w.top + 1; row <= w.bottom - 1; ++row) {
        FrameCell(row, w.left, '\xBA');
        FrameCell(row, w.right, '\xBA');
    }
    for (int column = w.left + 1; column <= w.right - 1; ++column) {
        FrameCell(w.top, column, '\xCD');
        FrameCell(w.bottom, column, '\xCD');
    }
    FrameCell(w.top, w.left, '\xC9');
    FrameCell(w.top, w.right, '\xBB');
    FrameCell(w.bottom, w.left, '\xC8');
    FrameCell(w.bottom, w.right, '\xBC');
}

void DrawWindowTitle(int index) {
    if (!ValidIndex(index)) return;
    const owindow& w = owindowTable[index];
    if (w.title == nullptr) return;
    int length = int(std::strlen(w.title));
    // A title too long for the window is left out rather than cut.
    int offset = (w.right - length - w.left) / 2;
    // With edges 5 and 75, the 13 characters of " Message Box " give (75 - 13 - 5) / 2 = 28, so
    // the title starts at column 33. A title of 71 fills the width exactly: -1 / 2 rounds to 0 and
    // it is still drawn, while 72 gives -1 and is left out.
    if (offset >= 0) PutText(w.top, w.left + offset, w.title, 0x70);
}

void DrawFormFields(int index) {
    if (index != kLoginWindow) return;
    owindow& w = owindowTable[index];
    for (int i = 0; i <= w.lastField && i < kFormFields; ++i) {
        // Fields stand three rows apart: with top at 1 they fall on rows 11 and 14.
        int row = w.top + 10 + 3 * i;
        PutText(row, w.left + 15, w.label[i], 0x17);
        PutText(row, w.left + 34, w.value[i], 0x70);
    }
    // These are screen positions, row 6 and column 4 for a window at 1, 1, whereas ShowWindow
    // takes the menu window's pair as offsets inside the window.
    w.curRow = std::int16_t(w.top + 5);
    w.curCol = std::int16_t(w.left + 3);
}

void SaveUnder(int index, int attribute) {
    if (!ValidIndex(index) || owindowTable[index].saveBuf == nullptr) return;
    const owindow& w = owindowTable[index];
    pc::Byte* next = w.saveBuf;
    // Column by column, top to bottom. RestoreUnder reads the buffer in the same order, so the two
    // loops must change together.
    for (int column = w.left; column <= w.right; ++column) {
        for (int row = w.top; row <= w.bottom; ++row) {
            SetCursor(row, column);
            *next++ = pc::Byte(pc::ReadCharAttribute() & 0xFF);
            // The cell is blanked only after its character has been read. The old attribute is not
            // kept.
            PutCell(row, column, ' ', attribute);
        }
    }
}

void RestoreUnder(int index) {
    if (!ValidIndex(index) || owindowTable[index].saveBuf == nullptr) return;
    owindow& w = owindowTable[index];
    const pc::Byte* next = w.saveBuf;
    for (int column = w.left; column <= w.right; ++column) {
        for (int row = w.top; row <= w.bottom; ++row) {
            // The teletype write below keeps the cell's attribute, so 0x07 is set first; otherwise
            // the text would come back in the window's colour.
            PutCell(row, column, ' ', 0x07);
            SetCursor(row, column);
            pc::ConsoleWriteChar(char(*next++));
        }
    }
    w.shown = 0;
}
