// Windows: fixed rectangles with an optional double-line frame, a centred
// title, a buffer for the characters under them, and the login window's form.
#pragma once

#include <cstdint>

#include "pc/pc.h"

constexpr int kWindowSlots = 6;
constexpr int kFormFields = 50;
constexpr int kFieldBytes = 17;

struct owindow {
    std::int16_t top;
    std::int16_t bottom;
    std::int16_t left;
    std::int16_t right;
    std::int16_t curRow;
    std::int16_t curCol;
    pc::Byte* saveBuf;    // owned; (right - left + 1) * (bottom - top + 1) * 2 bytes
    const char* title;    // the caller's text, not copied
    char label[kFormFields][kFieldBytes];
    char value[kFormFields][kFieldBytes];
    std::int16_t lastField;
    std::int16_t framed;
    std::int16_t shown;
};

extern owindow owindowTable[kWindowSlots];

// 1 when defined, 0 when refused (with a message on standard output).
int OpenWindow(int index, const char* title, int top, int left, int bottom, int right,
               int framed);
void ShowWindow(int index);
void SaveUnder(int index, int attribute);
void RestoreUnder(int index);
void DrawWindowFrame(int index);
void DrawWindowTitle(int index);
void DrawFormFields(int index);
