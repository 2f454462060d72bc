#include "files/record_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/summary_file.h"
#include "formats/lot_identity.h"
#include "formats/station_name.h"
#include "screen/text_screen.h"
#include "shared/tick_delay.h"

namespace {

namespace words = board_record;

// A text field in double quotes, a quote inside doubled, so that whatever was
// typed reads back as it was. A control character (a line break above all)
// would end the record inside the field: it is written as '?'.
void AddQuoted(char* line, int size, int* at, const char* text) {
    auto put = [&](char c) {
        if (*at < size - 1) line[(*at)++] = c;
    };
    put('"');
    for (const char* c = text; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (*c == '"') put('"');
        put(byte < 0x20 || byte == 0x7F ? '?' : *c);
    }
    put('"');
    put(',');
    line[*at] = '\0';
}

void AddText(char* line, int size, int* at, const char* text) {
    int written = std::snprintf(line + *at, std::size_t(size - *at), "%s,", text);
    if (written > 0) *at = *at + written < size ? *at + written : size - 1;
}

// Days since 1 March of year 0, for the length of an attempt that runs past midnight.
long DayNumber(const pc::DosClock& c) {
    long year = c.month <= 2 ? c.year - 1 : c.year;
    long month = c.month <= 2 ? c.month + 12 : c.month;
    return 365 * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + c.day;
}

long Centiseconds(const pc::DosClock& c) {
    return ((DayNumber(c) * 24 + c.hour) * 60 + c.minute) * 6000L + c.second * 100L + c.hundredths;
}

// How the file ends, for the next record to start at the start of a line.
enum class FileEnd { kEmpty, kLineEnd, kCarriageReturn, kCut };

// A line the station writes is well under this; a longer one is damage.
constexpr int kRecordLineBytes = 1024;

// Reads the next line into line (less its LF and a CR before it); false at
// the end of the data. A line longer than kRecordLineBytes is cut there and
// *tooLong set. The last line of the data may lack its line end: *whole says.
bool ReadLine(pc::DosFile* file, char (&line)[kRecordLineBytes], int* length, bool* tooLong,
              bool* whole) {
    *length = 0;
    *tooLong = false;
    int c;
    while ((c = pc::ReadByte(file)) >= 0 && c != '\n') {
        if (*length < kRecordLineBytes)
            line[(*length)++] = char(c);
        else
            *tooLong = true;
    }
    *whole = c == '\n';
    if (c < 0 && *length == 0 && !*tooLong) return false;
    if (*whole && *length > 0 && line[*length - 1] == '\r') --*length;
    return true;
}

bool IsStationHeader(const char* line, int length, bool tooLong) {
    const char* header = words::HeaderLine();
    return !tooLong && int(std::strlen(header)) == length &&
           std::memcmp(line, header, std::size_t(length)) == 0;
}

// Whether the records of the file stand under this station's columns: its
// last header line is the station's own. Nearly always the first line is; a
// file an earlier station began (without the serial column) is read to its
// end for a header line written since.
bool ColumnsAreCurrent(pc::DosFile* file) {
    static char line[kRecordLineBytes];
    int length;
    bool tooLong, whole;
    if (pc::SeekFile(file, 0, 0) != 0 || !ReadLine(file, line, &length, &tooLong, &whole))
        return false;
    bool current = IsStationHeader(line, length, tooLong);
    if (current) return true;
    while (ReadLine(file, line, &length, &tooLong, &whole)) {
        if (words::IsHeaderLine(std::string_view(line, std::size_t(length))))
            current = IsStationHeader(line, length, tooLong);
    }
    return current;
}

struct FileState {
    FileEnd end = FileEnd::kEmpty;
    bool columnsCurrent = false;
};

FileState RecordFileState(const char* path) {
    FileState state;
    pc::DosFile* file = pc::OpenFile(path, "rb");
    if (file == nullptr) return state;  // none yet; the append tells any other reason
    if (pc::SeekFile(file, 0, 2) > 0 && pc::SeekFile(file, -1, 2) >= 0) {
        int last = pc::ReadByte(file);
        state.end = last == '\n'   ? FileEnd::kLineEnd
                    : last == '\r' ? FileEnd::kCarriageReturn
                                   : FileEnd::kCut;
        state.columnsCurrent = ColumnsAreCurrent(file);
    }
    pc::CloseFile(file);
    return state;
}

// The optional tests that ran, in the column's order, one blank between them.
const char* OptionalTests(const BoardAttempt& a, char* text, int size) {
    // One option runs both port tests.
    bool ran[words::kOptionalTestCount] = {a.fmRun, a.lineInRun, a.joyMidiRun, a.joyMidiRun};
    int at = 0;
    text[0] = '\0';
    for (int i = 0; i < words::kOptionalTestCount; ++i) {
        if (!ran[i]) continue;
        int written = std::snprintf(text + at, std::size_t(size - at), "%s%s", at ? " " : "",
                                    words::Word(words::OptionalTest(i)));
        if (written > 0) at = at + written < size ? at + written : size - 1;
    }
    return text;
}

void ShowCannotWrite(const char* path) {
    char notice[96];
    std::snprintf(notice, sizeof notice, "Error: Cannot Open File To Write: %s", path);
    ShowNotice(notice);
    TickDelay(20);
}

}  // namespace

void RecordFileName(const char* loginDate, char path[kRecordPathBytes]) {
    char monthYear[5];
    LoginMonth(loginDate, monthYear);
    std::snprintf(path, kRecordPathBytes, ".\\records\\rec%s.csv", monthYear);
}

bool AppendBoardRecord(const char* path, const LoginHeader& header, const BoardAttempt& a) {
    char line[768];
    int at = 0;
    // Longer than any name the records keep, so that the cut falls between characters.
    char name[4 * kStationNameBytes + 1];
    pc::StationName(name, sizeof name);
    char station[kStationNameBytes + 1];
    CleanStationName(name, station);
    AddQuoted(line, sizeof line, &at, station);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d:%02d:%02d,%02d:%02d:%02d",
                  a.powerOn.year % 10000, a.powerOn.month % 100, a.powerOn.day % 100,
                  a.powerOn.hour % 100, a.powerOn.minute % 100, a.powerOn.second % 100,
                  a.end.hour % 100, a.end.minute % 100, a.end.second % 100);
    AddText(line, sizeof line, &at, text);
    AddQuoted(line, sizeof line, &at, header.operatorId);
    AddQuoted(line, sizeof line, &at, header.lotNumber);
    std::snprintf(text, sizeof text, "%d", a.board);
    AddText(line, sizeof line, &at, text);
    for (words::RowResult row : a.rows) AddText(line, sizeof line, &at, words::Word(row));
    AddQuoted(line, sizeof line, &at, a.failureLine);
    std::snprintf(text, sizeof text, "%x", a.romSum);
    AddText(line, sizeof line, &at, a.romSumRead ? text : "");
    AddText(line, sizeof line, &at, OptionalTests(a, text, sizeof text));
    AddText(line, sizeof line, &at, words::Word(a.verdict));
    AddText(line, sizeof line, &at, words::Word(a.label));
    AddText(line, sizeof line, &at, words::Word(a.ending));
    long tenths = (Centiseconds(a.end) - Centiseconds(a.powerOn) + 5) / 10;
    if (tenths < 0) tenths = 0;  // the clock was set back meanwhile
    std::snprintf(text, sizeof text, "%ld.%ld", tenths / 10, tenths % 10);
    AddText(line, sizeof line, &at, text);
    AddQuoted(line, sizeof line, &at, a.serial);
    // The last field's comma becomes the line end.
    std::snprintf(line + at - 1, sizeof line - std::size_t(at - 1), "\r\n");

    // The header heads every empty file, and comes again before the first
    // record of these columns in a file an earlier station began; a last line
    // that lost its line end (a power cut, a copy, an editor) gets it first,
    // so that only that line is torn and this record stands on a line of its own.
    FileState state = RecordFileState(path);
    bool withHeader = state.end == FileEnd::kEmpty || !state.columnsCurrent;
    char before[8 + 320];
    std::snprintf(before, sizeof before, "%s%s%s",
                  state.end == FileEnd::kCut              ? "\r\n"
                  : state.end == FileEnd::kCarriageReturn ? "\n"
                                                          : "",
                  withHeader ? words::HeaderLine() : "", withHeader ? "\r\n" : "");
    pc::DosFile* file = pc::OpenFile(path, "ab");
    if (file == nullptr) {
        ShowCannotWrite(path);
        return false;
    }
    bool written = pc::WriteText(file, before) && pc::WriteText(file, line);
    // A failed close takes the whole line back out: no half line for the next one to follow.
    written = pc::CloseFile(file) && written;
    if (!written) ShowCannotWrite(path);
    return written;
}

namespace {

using words::Column;
constexpr int kNoColumn = -1;
constexpr int kMaxFields = 64;

// The fields of one line, RFC 4180 within the line, each unquoted into text.
struct Fields {
    int count = 0;
    const char* field[kMaxFields];
    char text[kRecordLineBytes + kMaxFields];
};

// False for a line that cannot be a record: a quote not closed on it, or
// one inside a field that is not quoted.
bool SplitFields(const char* line, int length, Fields* f) {
    int at = 0;
    int i = 0;
    for (;;) {
        if (f->count == kMaxFields) return false;
        f->field[f->count++] = f->text + at;
        if (i < length && line[i] == '"') {
            for (++i;; ++i) {
                if (i >= length) return false;
                if (line[i] == '"') {
                    if (i + 1 < length && line[i + 1] == '"') {
                        f->text[at++] = '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                f->text[at++] = line[i];
            }
            if (i < length && line[i] != ',') return false;
        } else {
            for (; i < length && line[i] != ','; ++i) {
                if (line[i] == '"') return false;
                f->text[at++] = line[i];
            }
        }
        f->text[at++] = '\0';
        if (i >= length) return true;
        ++i;  // the comma
    }
}

bool Digits(const char* text, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// The columns a record is read from, by the header's names.
struct Columns {
    int index[words::kColumnCount];
    int needed;  // fields a record must have
};

// False for a header without the columns every record of the station has.
// The serial column may be missing (a file begun before it), and so may its
// field in a record: an earlier station's record under a later header.
bool FindColumns(const Fields& header, Columns* c) {
    for (int column = 0; column < words::kColumnCount; ++column) {
        c->index[column] = kNoColumn;
        for (int i = 0; i < header.count; ++i) {
            if (std::strcmp(header.field[i], words::ColumnName(Column(column))) == 0) {
                c->index[column] = i;
                break;
            }
        }
    }
    c->needed = 0;
    auto need = [&](int column) {
        int index = c->index[column];
        if (index + 1 > c->needed) c->needed = index + 1;
        return index != kNoColumn;
    };
    for (Column column : {Column::kDate, Column::kPowerOn, Column::kOperator, Column::kLot,
                          Column::kBoard, Column::kVerdict, Column::kLabel, Column::kEnding}) {
        if (!need(int(column))) return false;
    }
    for (int row = 0; row < words::kRowCount; ++row) {
        if (!need(int(Column::kFirstRow) + row)) return false;
    }
    return true;
}

// The field of a column, "" for one the record lacks.
const char* At(const Fields& f, const Columns& c, Column column) {
    int index = c.index[int(column)];
    return index == kNoColumn || index >= f.count ? "" : f.field[index];
}

void CopyText(char (&destination)[17], const char* text) {
    std::snprintf(destination, sizeof destination, "%s", text);
}

// A board number as a lot counts it: 1 and up, in a 16-bit word.
bool BoardNumber(const char* board, std::int16_t* value) {
    int number = 0;
    int digits = int(std::strlen(board));
    if (digits < 1 || digits > 5 || !Digits(board, digits, &number) || number < 1 ||
        number > INT16_MAX)
        return false;
    *value = std::int16_t(number);
    return true;
}

// The counted board of one record; false for any other record, or a line
// that is none.
bool ToCountedBoard(const Fields& f, const Columns& c, CountedBoard* b) {
    auto at = [&](Column column) { return At(f, c, column); };
    words::Ending ending;
    words::Label label;
    words::Verdict verdict;
    if (!words::FromWord(at(Column::kEnding), &ending) || !words::FromWord(at(Column::kLabel), &label) ||
        !words::FromWord(at(Column::kVerdict), &verdict))
        return false;
    if (ending != words::Ending::kCounted && ending != words::Ending::kClosedOut) return false;
    if (!BoardNumber(at(Column::kBoard), &b->board)) return false;
    const char* date = at(Column::kDate);
    const char* time = at(Column::kPowerOn);
    pc::DosClock& on = b->powerOn;
    on = {};
    if (std::strlen(date) != 10 || date[4] != '-' || date[7] != '-' ||
        !Digits(date, 4, &on.year) || !Digits(date + 5, 2, &on.month) ||
        !Digits(date + 8, 2, &on.day) || std::strlen(time) != 8 || time[2] != ':' ||
        time[5] != ':' || !Digits(time, 2, &on.hour) || !Digits(time + 3, 2, &on.minute) ||
        !Digits(time + 6, 2, &on.second) || on.month < 1 || on.month > 12 || on.day < 1 ||
        on.day > 31)
        return false;
    // The rows from the software reset on are the test items 0 to 6; item 9
    // is the operator's fail verdict.
    constexpr int kFirstItemRow = 3;
    for (std::int16_t& flag : b->itemFail) flag = 0;
    for (int row = 0; row < words::kRowCount; ++row) {
        words::RowResult result;
        if (!words::FromWord(at(Column(int(Column::kFirstRow) + row)), &result)) return false;
        if (row >= kFirstItemRow && result == words::RowResult::kFail)
            b->itemFail[row - kFirstItemRow] = 1;
    }
    b->itemFail[9] = verdict == words::Verdict::kFail ? 1 : 0;
    b->passed = label == words::Label::kQaOk;
    b->closedOut = ending == words::Ending::kClosedOut;
    CopyText(b->lotNumber, at(Column::kLot));
    CopyText(b->operatorId, at(Column::kOperator));
    return true;
}

// Each whole record line of the file goes to visit, with the columns of the
// header line above it: the first line, or a header line inside the file,
// which names the columns from there on (one that lacks columns is damage,
// and those above it stay). A last line without its line end is passed over:
// its append never finished. False when the file cannot be read, or its
// first line is no header of the station's records.
template <typename Visit>
bool ReadRecords(const char* path, Visit visit) {
    pc::DosFile* file = pc::OpenFile(path, "rb");
    if (file == nullptr) return false;
    static char line[kRecordLineBytes];
    static Fields fields;
    Columns columns{};
    bool first = true;
    bool ok = true;
    int length;
    bool tooLong, whole;
    while (ok && ReadLine(file, line, &length, &tooLong, &whole) && whole) {
        fields.count = 0;
        bool split = !tooLong && SplitFields(line, length, &fields);
        if (first) {
            ok = split && FindColumns(fields, &columns);
            first = false;
        } else if (split && words::IsHeaderLine(std::string_view(line, std::size_t(length)))) {
            Columns named;
            if (FindColumns(fields, &named)) columns = named;
        } else if (split && fields.count >= columns.needed) {
            visit(fields, columns);
        }
    }
    pc::CloseFile(file);
    return ok && !first;
}

bool SameLot(const char* lotNumber, const char* lot) {
    char identity[kLotStemBytes];
    LotIdentity(lotNumber, identity);
    return std::strcmp(identity, lot) == 0;
}

}  // namespace

bool ReadCountedBoards(const char* path, const char* lotNumber, CountedBoardTaker take,
                       void* context) {
    char lot[kLotStemBytes] = "";
    if (lotNumber != nullptr) LotIdentity(lotNumber, lot);
    return ReadRecords(path, [&](const Fields& f, const Columns& c) {
        CountedBoard board;
        if (ToCountedBoard(f, c, &board) && (lotNumber == nullptr || SameLot(board.lotNumber, lot)))
            take(board, context);
    });
}

std::int16_t SerialBoardInLot(const char* path, const char* lotNumber, const char* serial,
                              std::int16_t exceptBoard) {
    if (serial[0] == '\0') return 0;
    char lot[kLotStemBytes];
    LotIdentity(lotNumber, lot);
    std::int16_t found = 0;
    ReadRecords(path, [&](const Fields& f, const Columns& c) {
        words::Ending ending;
        std::int16_t board;
        if (!words::FromWord(At(f, c, Column::kEnding), &ending) ||
            ending == words::Ending::kPowerOnFailed || ending == words::Ending::kQuickTest ||
            !BoardNumber(At(f, c, Column::kBoard), &board) || board == exceptBoard ||
            !words::SameSerial(At(f, c, Column::kSerial), serial) ||
            !SameLot(At(f, c, Column::kLot), lot))
            return;
        found = board;
    });
    return found;
}
