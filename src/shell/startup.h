// Program entry: start-up, the main menu loop and shutdown.
#pragma once

// Runs the station; ends the process (exit code 0 after Quit, 1 after a fatal stop).
[[noreturn]] void StationMain();

// The four windows of the station: 0 the main menu, 1 the login form, 2 never
// shown, 3 the operator prompt box.
void DefineWindows();
