// The seven automatic tests after reset and identification: rows 10 to 16.
#pragma once

#include "pc/pc.h"

// Per-item failure flags of the board under test, indexed as the lot's item counts.
extern pc::Word gwItemFail[10];

// The mark of a test row at column 25: a check mark or a red X, reported
// for the board's record.
void MarkTestRow(int row, bool passed);

int RunAutoTests(int first);
