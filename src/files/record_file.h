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
    char serial[board_record::kSerialLength + 1];  // empty when none was asked for
};

// The attempt's line, after the header line when the file is new, or when
// the columns its records stand under are an earlier station's (a file begun
// before the serial column): the header line then comes again. A line
// that does not reach the disk whole is taken back out, and a notice says
// so: false then. A true append is on the disk.
bool AppendBoardRecord(const char* path, const LoginHeader& header, const BoardAttempt& attempt);

// A board that a record counts ("counted" or "closed out"), with what it
// added to its lot's counts.
struct CountedBoard {
    std::int16_t board;
    bool passed;     // labelled QA OK
    bool closedOut;  // 8 or 9: its lot's line went to the summary
    std::int16_t itemFail[kTestItems];  // 1 for each test item it failed
    char lotNumber[17];                 // as typed
    char operatorId[17];
    pc::DosClock powerOn;  // to the second
};
using CountedBoardTaker = void (*)(const CountedBoard& board, void* context);

// Gives every record of the file that counts a board of the lot (of any lot
// when lotNumber is nullptr), in the file's order; one lot is another's by
// its identity. A line that is no whole record is passed over, as is a last
// line without its line end: its append never finished. False when the file
// cannot be read, or is no record file.
bool ReadCountedBoards(const char* path, const char* lotNumber, CountedBoardTaker take,
                       void* context);

// The board of the lot's last record of this serial number (compared without
// regard to case) on a board other than exceptBoard; 0 when there is none.
// An attempt whose slot did not power tested nothing, and a quick test is in
// no lot: neither counts.
std::int16_t SerialBoardInLot(const char* path, const char* lotNumber, const char* serial,
                              std::int16_t exceptBoard);
