#include "files/lot_file.h"

#include <cstdint>
#include <cstdio>

#include "formats/lot_identity.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/tick_delay.h"

LotRecord gLotRecord;

namespace {

// Longest text a login field holds, and the widths of the thirteen counters.
constexpr int kTextMax = 16;
constexpr int kDateTimeLength = 8;
constexpr int kCountWidth[kLotCounts] = {5, 5, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr int kCountDigits = 5;  // the most a 16-bit count has

// A line the writer makes is well under this; anything beyond is damage.
constexpr int kLineBytes = 256;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The thirteen counters in the order of the line.
std::int16_t* Counter(int index) {
    switch (index) {
        case 0:
            return &gLotRecord.tested;
        case 1:
            return &gLotRecord.passed;
        case 2:
            return &gLotRecord.failed;
        default:
            return &gLotRecord.itemFailCount[index - 3];
    }
}

void StartRead(int count) {
    if (count > kLotCounts) count = kLotCounts;
    for (int i = 0; i < count; ++i) *Counter(i) = 0;
    std::snprintf(gLotRecord.loginTime, sizeof gLotRecord.loginTime, "Not Known");
}

// A count that a 16-bit counter cannot hold (more than five digits, or a
// value beyond its range) is damage: it stands at the end of the range it
// left, where no lot can be, and is never reduced back into it.
std::int16_t ToCount(const char* digits, int length) {
    bool negative = false;
    if (length > 0 && digits[0] == '-') {
        negative = true;
        ++digits;
        --length;
    }
    long largest = negative ? -long(INT16_MIN) : long(INT16_MAX);
    long value = 0;
    for (int i = 0; i < length && value <= largest; ++i) value = value * 10 + (digits[i] - '0');
    if (length > kCountDigits || value > largest) return negative ? INT16_MIN : INT16_MAX;
    return std::int16_t(negative ? -value : value);
}

// The line exactly as the writer lays it out: the counters have fixed places
// counted from the right, and the eight-character date and time are found
// between a lot number field of 8 to 16 characters and an operator ID field
// of 3 to 16. Blank or empty texts cannot shift anything this way.
struct WrittenLine {
    std::int16_t counts[kLotCounts];
    int lotField;  // the width of the lot number's field; the date follows it
    int end;       // the end of the operator ID's field
};

bool ParseWrittenLine(const char* line, int length, WrittenLine* parsed) {
    std::int16_t* counts = parsed->counts;
    int end = length;
    for (int i = kLotCounts - 1; i >= 0; --i) {
        int start = end;
        while (start > 0 && IsDigit(line[start - 1])) --start;
        if (start == end) return false;
        if (start > 0 && line[start - 1] == '-') --start;
        int fieldStart = end - kCountWidth[i];
        if (fieldStart > start) fieldStart = start;
        if (fieldStart < 1) return false;
        for (int p = fieldStart; p < start; ++p) {
            if (line[p] != ' ') return false;
        }
        if (line[fieldStart - 1] != ' ') return false;
        counts[i] = ToCount(line + start, end - start);
        end = fieldStart - 1;
    }
    // line[0, end) is "%8s %8s %8s %3s": lot field, date, time, operator field.
    int found = -1;
    for (int lotField = kDateTimeLength; lotField <= kTextMax; ++lotField) {
        int operatorField = end - (lotField + 2 * (kDateTimeLength + 1) + 1);
        if (operatorField < 3 || operatorField > kTextMax) continue;
        const char* date = line + lotField + 1;
        const char* time = date + kDateTimeLength + 1;
        if (line[lotField] != ' ' || date[kDateTimeLength] != ' ' || time[kDateTimeLength] != ' ')
            continue;
        bool blank = false;
        for (int p = 0; p < kDateTimeLength; ++p)
            blank = blank || IsBlank(date[p]) || IsBlank(time[p]);
        if (blank) continue;
        if (found >= 0) return false;
        found = lotField;
    }
    if (found < 0) return false;
    parsed->lotField = found;
    parsed->end = end;
    return true;
}

bool ReadWrittenLine(const char* line, int length) {
    WrittenLine parsed;
    if (!ParseWrittenLine(line, length, &parsed)) return false;
    const char* time = line + parsed.lotField + 1 + kDateTimeLength + 1;
    for (int p = 0; p < kDateTimeLength; ++p) gLotRecord.loginTime[p] = time[p];
    gLotRecord.loginTime[kDateTimeLength] = '\0';
    for (int i = 0; i < kLotCounts; ++i) *Counter(i) = parsed.counts[i];
    return true;
}

// A right-aligned text field less the blanks that pad it.
void FieldText(const char* field, int width, char text[17]) {
    int start = 0;
    while (start < width && field[start] == ' ') ++start;
    int length = width - start < kTextMax ? width - start : kTextMax;
    for (int i = 0; i < length; ++i) text[i] = field[start + i];
    text[length] = '\0';
}

// The line of the file, NUL-terminated; its length, or -1 when it cannot be opened.
int ReadLine(const char* path, char line[kLineBytes]) {
    pc::DosFile* file = pc::OpenFile(path, "r");
    if (file == nullptr) return -1;
    int length = 0;
    for (int c; length < kLineBytes - 1 && (c = pc::ReadByte(file)) >= 0;) line[length++] = char(c);
    line[length] = '\0';
    pc::CloseFile(file);
    return length;
}

// Any other line: the plain formatted-input rules, taking the values in order
// until one does not match.
void ReadLooseLine(const char* line) {
    const char* p = line;
    auto skipBlanks = [&p] {
        while (*p != '\0' && IsBlank(*p)) ++p;
    };
    for (int field = 0; field < 4; ++field) {
        skipBlanks();
        if (*p == '\0') return;
        int width = field < 3 ? 8 : 3;
        const char* start = p;
        while (*p != '\0' && !IsBlank(*p) && p - start < width) ++p;
        if (field == 2) {
            int n = int(p - start);
            for (int i = 0; i < n; ++i) gLotRecord.loginTime[i] = start[i];
            gLotRecord.loginTime[n] = '\0';
        }
    }
    for (int i = 0; i < kLotCounts; ++i) {
        skipBlanks();
        const char* start = p;
        if (*p == '+' || *p == '-') ++p;
        const char* digits = p;
        while (IsDigit(*p) && p - start < kCountWidth[i]) ++p;
        if (p == digits) return;
        std::int16_t value = ToCount(digits, int(p - digits));
        *Counter(i) = *start == '-' ? std::int16_t(-value) : value;
    }
}

}  // namespace

void LotFileName(const char* lotNumber, char path[kLotPathBytes]) {
    char stem[kLotStemBytes];
    LotFileStem(lotNumber, stem);
    std::snprintf(path, kLotPathBytes, ".\\tmp\\%s.bak", stem);
}

bool WriteLotFile(const char* path, const LoginHeader& header) {
    char line[kLineBytes];
    const LotRecord& r = gLotRecord;
    std::snprintf(line, sizeof line,
                  "%8s %8s %8s %3s %5d %5d %5d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d",
                  header.lotNumber, header.loginDate, header.loginTime, header.operatorId, r.tested,
                  r.passed, r.failed, r.itemFailCount[0], r.itemFailCount[1], r.itemFailCount[2],
                  r.itemFailCount[3], r.itemFailCount[4], r.itemFailCount[5], r.itemFailCount[6],
                  r.itemFailCount[7], r.itemFailCount[8], r.itemFailCount[9]);
    // The old file is replaced only once the new line is wholly on disk.
    pc::DosFile* file = pc::OpenFile(path, "w");
    bool written = file != nullptr;
    if (file != nullptr) {
        written = pc::WriteText(file, line);
        written = pc::CloseFile(file) && written;
    }
    if (!written) {
        char notice[96];
        std::snprintf(notice, sizeof notice, "Error: Cannot Open File To Write: %s", path);
        ShowNotice(notice);
        TickDelay(20);
    }
    return written;
}

void ReadLotFile(const char* path, int count) {
    // A damaged line must not leave the previous lot's counts in place.
    StartRead(count);
    char line[kLineBytes];
    int length = ReadLine(path, line);
    if (length < 0) {
        ClearLine(12, 3);
        return;
    }
    if (!ReadWrittenLine(line, length)) ReadLooseLine(line);
}

bool ReadLotHeader(const char* path, LoginHeader* header) {
    char line[kLineBytes];
    int length = ReadLine(path, line);
    WrittenLine parsed;
    if (length < 0 || !ParseWrittenLine(line, length, &parsed)) return false;
    const char* date = line + parsed.lotField + 1;
    const char* time = date + kDateTimeLength + 1;
    const char* operatorField = time + kDateTimeLength + 1;
    FieldText(line, parsed.lotField, header->lotNumber);
    FieldText(date, kDateTimeLength, header->loginDate);
    FieldText(time, kDateTimeLength, header->loginTime);
    FieldText(operatorField, int(line + parsed.end - operatorField), header->operatorId);
    return true;
}
