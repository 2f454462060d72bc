// The lot status panel, the setup lines, the clock and the Esc poll.
#pragma once

void ShowLotStatus(const char* loginLine, const char* lotNumber);
void ShowSetup();
void ShowClock();
// 27 when the key it consumed was Esc, 255 otherwise; never waits.
int PollEscape();
