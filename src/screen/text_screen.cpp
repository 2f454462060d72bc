/*
 * Puts text on the screen in two ways: PutText goes through the BIOS one character at a time, and
 * PutCell stores straight into video memory at gVideoBase. PutLine, ClearLine and ShowNotice are
 * built on PutText and so share its stop at column 74.
 */
#include "screen/text_screen.h"

pc::FarPtr gVideoBase = {pc::kColorVideoSegment, 0};

namespace {
// Long enough to reach column 74 from any column.
const char kSpaces[] =
    "                                                                             ";
}  // namespace

void SetCursor(int row, int column) { pc::SetCursorPosition(row, column); }

void PutText(int row, int column, const char* text, int attribute) {
    for (const char* p = text; *p != '\0' && column <= kLastTextColumn; ++p, ++column) {
        // The cursor is placed for each character because the write goes to the cursor's cell.
        SetCursor(row, column);
        pc::WriteCharAttribute(pc::Byte(*p), pc::Byte(attribute), 1);
    }
}

void PutLine(int row, int column, const char* text, int attribute) {
    // Blanking first removes the rest of a longer old text: from column 20 it covers 55 cells.
    PutText(row, column, kSpaces, attribute);
    PutText(row, column, text, attribute);
}

void ClearLine(int row, int column) { PutText(row, column, kSpaces, 0x07); }

void ShowNotice(const char* text) {
    PutText(23, 3, kSpaces, 0x17);
    PutText(23, 3, text, 0x47);
}

void ClearScreen(int mode) { pc::ScrollUp(0, mode == 1 ? 0x17 : 0x07, 0, 0, 24, 79); }

void PutCell(int row, int column, int character, int attribute) {
    // Two bytes a cell, character then attribute: row 1, column 5 is at (80 + 5) * 2 = 170.
    // Nothing is clipped here, so the caller keeps row and column on the screen.
    volatile pc::Byte* cell = pc::MemoryAt(gVideoBase) + (row * 80 + column) * 2;
    cell[0] = pc::Byte(character);
    cell[1] = pc::Byte(attribute);
}

int GetVideoMode() { return pc::GetVideoMode(); }
