/*
 * Saves the login window's values as one line, with a bar before each value and one after the
 * last, and later fills the same window from it. The file holds no field names, so writing and
 * reading must walk the fields in the same order. Reading takes one field a call and goes on from
 * where the last call stopped. A failure is shown as a notice, not returned to the caller.
 */
#include "files/product_file.h"

#include <cstring>

#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shared/tick_delay.h"
#include "shared/window_numbers.h"

namespace {

constexpr int kFieldLimit = 15;   // characters kept of one field read from the file
constexpr int kNoticeTicks = 20;

const char kProductPath[] = ".\\config\\product.men";

void SetValue(char* value, const char* text) {
    std::strncpy(value, text, kFieldBytes - 1);
    value[kFieldBytes - 1] = '\0';
}

}  // namespace

void WriteProductFile(int windowIndex) {
    if (windowIndex != kLoginWindow) return;
    const owindow& w = owindowTable[windowIndex];
    // "w" writes beside the old file and replaces it only at a close that
    // returns true, so any failure below leaves the last good file in place.
    pc::DosFile* file = pc::OpenFile(kProductPath, "w");
    bool written = file != nullptr;
    if (file != nullptr) {
        written = pc::WriteText(file, "; This is a product testing configuration file\n");
        for (int i = 0; written && i <= w.lastField && i < kFormFields; ++i) {
            written = pc::WriteText(file, "|") && pc::WriteText(file, w.value[i]);
        }
        // A field is handed over only at a bar, a semicolon or a line end; without this bar the
        // last value would meet the end of the file and count as a read error.
        written = written && pc::WriteText(file, "|");
        // The close stands first so that it runs even after a failed write.
        written = pc::CloseFile(file) && written;
    }
    if (!written) {
        ShowNotice("Error: cannot open file to write: .\\config\\product.men");
        TickDelay(kNoticeTicks);
    }
}

// With |AB|L12| the first bar has nothing before it and is passed over, the second returns AB, and
// the next call returns L12. Characters past the limit are read but dropped. At the end of the
// file the destination keeps its old text.
int ReadConfigField(pc::DosFile* file, char* destination) {
    char field[kFieldLimit + 1];
    int count = 0;
    bool comment = false;
    for (;;) {
        int c = pc::ReadByte(file);
        if (c < 0) return 1;
        bool complete = false;
        if (c == ';') {
            comment = true;
            complete = count > 0;
        } else if (c == '\n') {
            comment = false;
            complete = count > 0;
        } else if (c == '|') {
            complete = !comment && count > 0;
        } else if (!comment && count < kFieldLimit) {
            field[count++] = char(c);
        }
        if (complete) {
            field[count] = '\0';
            std::memcpy(destination, field, std::size_t(count) + 1);
            return 0;
        }
    }
}

void ReadProductFile(int windowIndex) {
    if (windowIndex != kLoginWindow) return;
    owindow& w = owindowTable[windowIndex];
    pc::DosFile* file = pc::OpenFile(kProductPath, "r");
    if (file == nullptr) {
        ShowNotice("Warning: cannot open file .\\config\\product.men");
        TickDelay(kNoticeTicks);
        SetValue(w.value[0], "   ");
        SetValue(w.value[1], "        ");
        return;
    }
    for (int i = 0; i <= w.lastField && i < kFormFields; ++i) {
        if (ReadConfigField(file, w.value[i]) == 1) {
            ShowNotice("Error: configuration file read error");
            TickDelay(kNoticeTicks);
            pc::CloseFile(file);
            // Both values are replaced, even a first one already read from the file.
            SetValue(w.value[0], "XQ");
            SetValue(w.value[1], "A1235");
            return;
        }
    }
    pc::CloseFile(file);
}
