// Text screen primitives: BIOS text output on page 0 and direct cell stores.
// Rows 0..24 and columns 0..79, row before column; text stops after column 74.
#pragma once

#include "pc/pc.h"

constexpr int kLastTextColumn = 74;

// The text video memory that PutCell writes: B000:0 in mode 7, B800:0 otherwise.
extern pc::FarPtr gVideoBase;

void SetCursor(int row, int column);
void PutText(int row, int column, const char* text, int attribute);
void PutLine(int row, int column, const char* text, int attribute);
void ClearLine(int row, int column);
void ShowNotice(const char* text);
void ClearScreen(int mode);
void PutCell(int row, int column, int character, int attribute);
int GetVideoMode();
