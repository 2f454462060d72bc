/*
 * Translates between the enumerations of a board record and the words its CSV file holds. One
 * table per enumeration serves both directions, with the enumerator's value as the index, so what
 * AppendBoardRecord writes through Word comes back through FromWord as the same value. Changing a
 * word here makes records already on disk unreadable under the old one.
 */
#include "formats/board_record.h"

#include "formats/ascii_case.h"

#include <iterator>
#include <string>

namespace board_record {
namespace {

// Also the order in which AppendBoardRecord writes its fields; a column moved here must move there
// too.
const char* const kColumnNames[kColumnCount] = {
    "station", "date",           "power_on",       "end",          "operator", "lot",
    "board",   "hw_reset",       "device_id",      "rom_checksum", "sw_reset", "irq",
    "dma",     "fifo",           "initial_status", "speaker",      "mixer",    "failure",
    "rom_sum", "optional_tests", "verdict",        "label",        "ending",   "seconds",
    "serial",
};

// Each word list in the order of its enumeration.
const char* const kRowResults[] = {"not run", "pass", "fail"};
// The first verdict is the empty word, so an empty verdict field reads back as a valid value, not
// as damage.
const char* const kVerdicts[] = {"", "0", "+", "1", "Esc"};
const char* const kLabels[] = {"none", "QA OK", "QA Fail"};
const char* const kEndings[] = {"counted", "closed out",      "re-test", "esc",
                                "x",       "power-on failed", "stopped", "quick test"};
const char* const kOptionalTests[] = {"fm", "line-in", "joystick", "midi"};
// These catch a list whose length differs from its enumeration, but not two words swapped.
static_assert(std::size(kRowResults) == int(RowResult::kFail) + 1);
static_assert(std::size(kVerdicts) == int(Verdict::kEscape) + 1);
static_assert(std::size(kLabels) == int(Label::kQaFail) + 1);
static_assert(std::size(kEndings) == int(Ending::kQuickTest) + 1);
static_assert(std::size(kOptionalTests) == kOptionalTestCount);

template <typename Value, int N>
const char* WordOf(const char* const (&words)[N], Value value) {
    int i = int(value);
    return i >= 0 && i < N ? words[i] : "";
}

// The match is exact, case included; on false, *value is left untouched.
template <typename Value, int N>
bool ValueOf(const char* const (&words)[N], std::string_view word, Value* value) {
    for (int i = 0; i < N; ++i) {
        if (word == words[i]) {
            *value = Value(i);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* ColumnName(Column column) {
    return WordOf(kColumnNames, column);
}

const char* RowColumn(int row) {
    return row >= 0 && row < kRowCount ? kColumnNames[int(Column::kFirstRow) + row] : "";
}

// Built on the first call and kept, so the returned pointer stays valid for later callers.
const char* HeaderLine() {
    static const std::string line = [] {
        std::string joined;
        for (const char* name : kColumnNames)
            joined += (joined.empty() ? "" : ",") + std::string(name);
        return joined;
    }();
    return line.c_str();
}

// Only the first name is compared, so a header with fewer columns is still recognised.
// "station,date" matches and "stations" does not; a record starts with a quote, so it cannot
// match.
bool IsHeaderLine(std::string_view line) {
    std::string_view first = kColumnNames[0];
    return line.substr(0, first.size()) == first &&
           (line.size() == first.size() || line[first.size()] == ',');
}

bool SameSerial(std::string_view a, std::string_view b) {
    return SameLetters(a, b);
}

const char* Word(RowResult result) {
    return WordOf(kRowResults, result);
}
const char* Word(Verdict verdict) {
    return WordOf(kVerdicts, verdict);
}
const char* Word(Label label) {
    return WordOf(kLabels, label);
}
const char* Word(Ending ending) {
    return WordOf(kEndings, ending);
}
const char* Word(OptionalTest test) {
    return WordOf(kOptionalTests, test);
}

bool FromWord(std::string_view word, RowResult* result) {
    return ValueOf(kRowResults, word, result);
}
bool FromWord(std::string_view word, Verdict* verdict) {
    return ValueOf(kVerdicts, word, verdict);
}
bool FromWord(std::string_view word, Label* label) {
    return ValueOf(kLabels, word, label);
}
bool FromWord(std::string_view word, Ending* ending) {
    return ValueOf(kEndings, word, ending);
}
bool FromWord(std::string_view word, OptionalTest* test) {
    return ValueOf(kOptionalTests, word, test);
}

}  // namespace board_record
