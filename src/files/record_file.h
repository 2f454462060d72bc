// The board records .\records\recMMYY.csv: one line for every board attempt,
// for the line's reports. The station only ever appends to them.
#pragma once

#include <cstdint>

#include "files/lot_file.h"
#include "formats/board_record.h"
#include "pc/pc.h"

// .\records\rec + the month and the two-digit year of the login date + .csv.
constexpr int kRecordPathBytes = 24;
void RecordFileName(const char* loginDate, char path[kRecordPathBytes]);

// One attempt at a board, from the power cycle to the key that ended it.
struct BoardAttempt {
    pc::DosClock powerOn;
    pc::DosClock end;
    std::int16_t board;
    board_record::RowResult rows[board_record::kRowCount];  // rows 7 to 16 of the test list
    char failureLine[80];  // the failure line shown, empty when none
    pc::Word romSum;
    bool romSumRead;
    bool fmRun, lineInRun, joyMidiRun;  // the optional tests that ran
    board_record::Verdict verdict;
    board_record::Label label;
    board_record::Ending ending;
};

// The attempt's line, after the header line when the file is new. A line
// that does not reach the disk whole is taken back out, and a notice says so.
void AppendBoardRecord(const char* path, const LoginHeader& header, const BoardAttempt& attempt);
