// The seven automatic tests after reset and identification: rows 10 to 16.
#pragma once

#include "pc/pc.h"

// Per-item failure flags of the board under test, indexed as the lot's item counts.
extern pc::Word gwItemFail[10];

// What the test list showed for the board under test, kept for its record:
// the marks of rows 7 to 16 (0 none, 1 check mark, 2 red X) and the last
// failure line, without its line end.
extern pc::Word gwRowMark[10];
extern char gFailureLine[80];
void KeepFailureLine(const char* text);
// Blank marks and no failure line, for the next board.
void ClearTestMarks();

// The mark of a test row at column 25: a check mark or a red X.
void MarkTestRow(int row, bool passed);

int RunAutoTests(int first);
