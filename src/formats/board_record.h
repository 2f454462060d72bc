// The words of a board record (records\recMMYY.csv), for the station that
// writes it and every program that reads it: the columns of its header, the
// row results, verdicts, labels, endings and optional tests. Plain C++ with
// no dependencies, so the tools link it as it is.
#pragma once

#include <string_view>

namespace board_record {

// The columns, in the order of the file.
enum class Column {
    kStation,
    kDate,
    kPowerOn,
    kEnd,
    kOperator,
    kLot,
    kBoard,
    kFirstRow,  // hw_reset: the ten automatic rows of the test list follow in its order
    kFailure = kFirstRow + 10,
    kRomSum,
    kOptionalTests,
    kVerdict,
    kLabel,
    kEnding,
    kSeconds,
    kSerial,  // the board's serial number; a file begun before it has no such column
};
constexpr int kColumnCount = int(Column::kSerial) + 1;
constexpr int kRowCount = 10;
// A serial number has 1 to this many printable ASCII characters, no blank
// before or after them.
constexpr int kSerialLength = 32;
// Whether two serial numbers are one: typed or scanned, the case of their
// letters may differ.
bool SameSerial(std::string_view a, std::string_view b);

const char* ColumnName(Column column);
// hw_reset, device_id, ... mixer: the column of row 0 to 9 of the test list.
const char* RowColumn(int row);
// The first line of every record file, less its line end: the column names
// joined by commas.
const char* HeaderLine();
// Whether a line (without its line end) is a header line: its first field is
// the first column's name, unquoted, where a record has its station in
// quotes. A header line inside a file names the columns of the records after it.
bool IsHeaderLine(std::string_view line);

enum class RowResult { kNotRun, kPass, kFail };
// The last verdict key given; kNone when the verdict prompt was not reached.
enum class Verdict { kNone, kPass, kFail, kRetest, kEscape };
enum class Label { kNone, kQaOk, kQaFail };
enum class Ending {
    kCounted,        // 7 at a label prompt
    kClosedOut,      // 8 or 9 at a label prompt
    kRetest,         // 1 at the verdict prompt
    kEscape,         // Esc at the verdict or auto-fail prompt, or during the automatic tests
    kStopLot,        // X at a label prompt
    kPowerOnFailed,  // the fixture slot did not power
    kStopped,        // a fatal stop, or a stop from outside
    kQuickTest,      // the quick test of a board without the extender card: no lot
};
// The optional_tests column names those run, in this order, separated by a blank.
enum class OptionalTest { kFm, kLineIn, kJoystick, kMidi };
constexpr int kOptionalTestCount = int(OptionalTest::kMidi) + 1;

// "pass", "0", "QA OK", "closed out", "line-in" and so on, as the file holds them.
const char* Word(RowResult result);
const char* Word(Verdict verdict);
const char* Word(Label label);
const char* Word(Ending ending);
const char* Word(OptionalTest test);

// The value that a word of the file names; false for a word that no record
// holds in that column (compared exactly: case counts).
bool FromWord(std::string_view word, RowResult* result);
bool FromWord(std::string_view word, Verdict* verdict);
bool FromWord(std::string_view word, Label* label);
bool FromWord(std::string_view word, Ending* ending);
bool FromWord(std::string_view word, OptionalTest* test);

}  // namespace board_record
