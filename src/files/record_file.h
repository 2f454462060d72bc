// The board records .\records\recMMYY.csv: one line for every board attempt,
// for the line's reports. The station only ever appends to them.
#pragma once

#include <cstdint>

#include "files/lot_file.h"
#include "pc/pc.h"

// .\records\rec + the month and the two-digit year of the login date + .csv.
constexpr int kRecordPathBytes = 24;
void RecordFileName(const char* loginDate, char path[kRecordPathBytes]);

// How a board attempt ended.
enum class AttemptEnding {
    kCounted,        // 7 at a label prompt
    kClosedOut,      // 8 or 9 at a label prompt
    kRetest,         // 1 at the verdict prompt
    kEscape,         // Esc at the verdict or auto-fail prompt, or during the automatic tests
    kStopLot,        // X at a label prompt
    kPowerOnFailed,  // the fixture slot did not power
    kStopped,        // a fatal stop
};

enum class AttemptLabel { kNone, kQaOk, kQaFail };

// One attempt at a board, from the power cycle to the key that ended it.
struct BoardAttempt {
    pc::DosClock powerOn;
    pc::DosClock end;
    std::int16_t board;
    pc::Word rowMark[10];  // rows 7 to 16: 0 not run, 1 passed, 2 failed
    char failureLine[80];  // the failure line shown, empty when none
    pc::Word romSum;
    bool romSumRead;
    bool fmRun, lineInRun, joyMidiRun;  // the optional tests that ran
    char verdict[4];                    // the last verdict key: "0", "+", "1", "Esc" or ""
    AttemptLabel label;
    AttemptEnding ending;
};

// The attempt's line, after the header line when the file is new. A line
// that does not reach the disk whole is taken back out, and a notice says so.
void AppendBoardRecord(const char* path, const LoginHeader& header, const BoardAttempt& attempt);
