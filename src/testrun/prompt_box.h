// The operator prompt box: a framed message over the middle of the screen
// that returns a code for the key the operator pressed.
#pragma once

// Prompt modes.
constexpr int kModeContinue = 0;
constexpr int kModeVerdict = 2;
constexpr int kModeLabel = 3;
constexpr int kModeRetry = 4;   // Space tries again, Esc gives up

// Result codes.
constexpr int kContinue = 1;       // Space, modes 0 and 4
constexpr int kNextBoard = 1;      // "7", mode 3
constexpr int kNextLot = 2;        // "8"
constexpr int kEndOfJob = 3;       // "9"
constexpr int kStopLot = 4;        // "X"
constexpr int kPass = 7;           // "0", mode 2
constexpr int kRepeatFromPlay = 8; // "2"
constexpr int kFail = 9;           // "+"
constexpr int kRetest = 10;        // "1"
constexpr int kRepeatRecord = 11;  // "3"
constexpr int kJoystick = 13;      // "4"
constexpr int kEscape = 999;       // Esc, any mode

int AskOperator(const char* message1, const char* message2, int mode, int attribute);
