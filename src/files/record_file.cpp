#include "files/record_file.h"

#include <cstdio>
#include <cstring>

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

FileEnd RecordFileEnd(const char* path) {
    pc::DosFile* file = pc::OpenFile(path, "rb");
    if (file == nullptr) return FileEnd::kEmpty;  // none yet; the append tells any other reason
    FileEnd end = FileEnd::kEmpty;
    if (pc::SeekFile(file, 0, 2) > 0 && pc::SeekFile(file, -1, 2) >= 0) {
        int last = pc::ReadByte(file);
        end = last == '\n'   ? FileEnd::kLineEnd
              : last == '\r' ? FileEnd::kCarriageReturn
                             : FileEnd::kCut;
    }
    pc::CloseFile(file);
    return end;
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
    char line[640];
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
    std::snprintf(line + at, sizeof line - std::size_t(at), "%ld.%ld\r\n", tenths / 10,
                  tenths % 10);

    // The header heads every empty file; a last line that lost its line end
    // (a power cut, a copy, an editor) gets it first, so that only that line
    // is torn and this record stands on a line of its own.
    FileEnd end = RecordFileEnd(path);
    char headerLine[320];
    std::snprintf(headerLine, sizeof headerLine, "%s\r\n", words::HeaderLine());
    const char* before = end == FileEnd::kEmpty            ? headerLine
                         : end == FileEnd::kCut            ? "\r\n"
                         : end == FileEnd::kCarriageReturn ? "\n"
                                                           : "";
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
// A line the station writes is well under this; a longer one is damage.
constexpr int kRecordLineBytes = 1024;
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

// The columns a counted board is read from, by the header's names.
struct Columns {
    int index[words::kColumnCount];
    int needed;  // fields a record must have
};

bool FindColumns(const Fields& header, Columns* c) {
    c->needed = 0;
    for (int column = 0; column < words::kColumnCount; ++column) {
        c->index[column] = kNoColumn;
        for (int i = 0; i < header.count; ++i) {
            if (std::strcmp(header.field[i], words::ColumnName(Column(column))) == 0) {
                c->index[column] = i;
                if (i + 1 > c->needed) c->needed = i + 1;
                break;
            }
        }
    }
    for (Column column : {Column::kDate, Column::kPowerOn, Column::kOperator, Column::kLot,
                          Column::kBoard, Column::kVerdict, Column::kLabel, Column::kEnding}) {
        if (c->index[int(column)] == kNoColumn) return false;
    }
    for (int row = 0; row < words::kRowCount; ++row) {
        if (c->index[int(Column::kFirstRow) + row] == kNoColumn) return false;
    }
    return true;
}

void CopyText(char (&destination)[17], const char* text) {
    std::snprintf(destination, sizeof destination, "%s", text);
}

// The counted board of one record; false for any other record, or a line
// that is none.
bool ToCountedBoard(const Fields& f, const Columns& c, CountedBoard* b) {
    if (f.count < c.needed) return false;
    auto at = [&](Column column) { return f.field[c.index[int(column)]]; };
    words::Ending ending;
    words::Label label;
    words::Verdict verdict;
    if (!words::FromWord(at(Column::kEnding), &ending) || !words::FromWord(at(Column::kLabel), &label) ||
        !words::FromWord(at(Column::kVerdict), &verdict))
        return false;
    if (ending != words::Ending::kCounted && ending != words::Ending::kClosedOut) return false;
    const char* board = at(Column::kBoard);
    int number = 0;
    int digits = int(std::strlen(board));
    if (digits < 1 || digits > 5 || !Digits(board, digits, &number) || number < 1 ||
        number > INT16_MAX)
        return false;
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
    b->board = std::int16_t(number);
    b->passed = label == words::Label::kQaOk;
    b->closedOut = ending == words::Ending::kClosedOut;
    CopyText(b->lotNumber, at(Column::kLot));
    CopyText(b->operatorId, at(Column::kOperator));
    return true;
}

}  // namespace

bool ReadCountedBoards(const char* path, const char* lotNumber, CountedBoardTaker take,
                       void* context) {
    pc::DosFile* file = pc::OpenFile(path, "rb");
    if (file == nullptr) return false;
    char lot[kLotStemBytes] = "";
    if (lotNumber != nullptr) LotIdentity(lotNumber, lot);
    static char line[kRecordLineBytes];
    static Fields fields;
    Columns columns{};
    bool header = true;
    bool ok = true;
    int length = 0;
    bool tooLong = false;
    for (int c; ok && (c = pc::ReadByte(file)) >= 0;) {
        if (c != '\n') {
            if (length < kRecordLineBytes)
                line[length++] = char(c);
            else
                tooLong = true;
            continue;
        }
        if (length > 0 && line[length - 1] == '\r') --length;
        fields.count = 0;
        bool split = !tooLong && SplitFields(line, length, &fields);
        if (header) {
            ok = split && FindColumns(fields, &columns);
            header = false;
        } else if (split) {
            CountedBoard board;
            char identity[kLotStemBytes];
            if (ToCountedBoard(fields, columns, &board)) {
                LotIdentity(board.lotNumber, identity);
                if (lotNumber == nullptr || std::strcmp(identity, lot) == 0) take(board, context);
            }
        }
        length = 0;
        tooLong = false;
    }
    pc::CloseFile(file);
    return ok && !header;
}
