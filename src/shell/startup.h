// Program entry: start-up, the main menu loop and shutdown.
#pragma once

// Runs the station; ends the process (exit code 0 after Quit, 1 after a fatal stop).
[[noreturn]] void StationMain();
