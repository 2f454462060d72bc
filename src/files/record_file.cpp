#include "files/record_file.h"

#include <cstdio>

#include "files/summary_file.h"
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

void AppendBoardRecord(const char* path, const LoginHeader& header, const BoardAttempt& a) {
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
        return;
    }
    bool written = pc::WriteText(file, before) && pc::WriteText(file, line);
    // A failed close takes the whole line back out: no half line for the next one to follow.
    if (!pc::CloseFile(file) || !written) ShowCannotWrite(path);
}
