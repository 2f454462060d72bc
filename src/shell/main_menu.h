// The main menu.
#pragma once

void DrawMenu();
// 0 when the menu must be drawn again, non-zero when the operator quits.
int MainMenu();
void PrintSummary();
