// The lot status panel, the setup lines, the clock and the Esc poll.
#pragma once

// The serial number of the board under test, when one was asked for, on
// row 1 from column 34: all 32 characters end by column 74.
void ShowLotStatus(const char* loginLine, const char* lotNumber, const char* serial = "");
void ShowSetup();
void ShowClock();
// 27 when the key it consumed was Esc, 255 otherwise; never waits.
int PollEscape();
