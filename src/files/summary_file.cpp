#include "files/summary_file.h"

#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/tick_delay.h"

namespace {

const char kLegend[] =
    "  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\n";
const char kRule[] =
    "======== ===== === ===== ===== ===== === === === === === === === === === ===\n";

// The lot's line is lost: the message stays long enough to be read before
// the end of the lot writes over the message row.
void ShowCannotCreate(const char* path) {
    char message[96];
    std::snprintf(message, sizeof message, "Error: cannot create file %s.", path);
    PutLine(12, 5, message, 0x47);
    TickDelay(20);
}

}  // namespace

void LoginMonth(const char* loginDate, char monthYear[5]) {
    char month[3] = {loginDate[0], loginDate[0] ? loginDate[1] : '\0', '\0'};
    char year[3] = {'\0', '\0', '\0'};
    int length = 0;
    while (length < 8 && loginDate[length] != '\0') ++length;
    if (length >= 8) {
        year[0] = loginDate[6];
        year[1] = loginDate[7];
    }
    std::snprintf(monthYear, 5, "%s%s", month, year);
}

void SummaryFileName(const char* loginDate, char path[kSummaryPathBytes]) {
    char monthYear[5];
    LoginMonth(loginDate, monthYear);
    std::snprintf(path, kSummaryPathBytes, ".\\summary\\sum%s.txt", monthYear);
}

namespace {

// The lot's line for the record as it stands; the offset of its date column.
int LotLine(const LoginHeader& header, const char* date, char* line, int size) {
    const LotRecord& r = gLotRecord;
    std::snprintf(line, std::size_t(size),
                  "%8s %5s %3s %5d %5d %5d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d\n",
                  header.lotNumber, date, header.operatorId, r.tested, r.passed, r.failed,
                  r.itemFailCount[0], r.itemFailCount[1], r.itemFailCount[2], r.itemFailCount[3],
                  r.itemFailCount[4], r.itemFailCount[5], r.itemFailCount[6], r.itemFailCount[7],
                  r.itemFailCount[8], r.itemFailCount[9]);
    int lot = int(std::strlen(header.lotNumber));
    return (lot > 8 ? lot : 8) + 1;
}

}  // namespace

bool AppendSummary(const char* path, const LoginHeader& header) {
    char date[6];
    std::snprintf(date, sizeof date, "%.5s", header.loginDate);
    char line[256];
    LotLine(header, date, line, sizeof line);

    bool created = false;
    pc::DosFile* file = pc::OpenFile(path, "r");
    if (file != nullptr) {
        pc::CloseFile(file);
    } else {
        char message[96];
        std::snprintf(message, sizeof message, "Cannot open file %s. It will be created.", path);
        PutLine(12, 5, message, 0x70);
        created = true;
    }
    // Only ever appended: the lines of earlier lots are never rewritten.
    file = pc::OpenFile(path, "a");
    if (file == nullptr) {
        ShowCannotCreate(path);
        return false;
    }
    bool written = true;
    if (created) {
        char title[96];
        std::snprintf(title, sizeof title,
                      "           << Test Summary for Board Test >> Date: %s\n", header.loginDate);
        written = pc::WriteText(file, title) && pc::WriteText(file, kLegend) &&
                  pc::WriteText(file, kRule);
    }
    written = written && pc::WriteText(file, line);
    // A line that did not reach the disk is lost like one that could not be
    // opened for, so the operator is told the same.
    written = pc::CloseFile(file) && written;
    if (!written) ShowCannotCreate(path);
    return written;
}

bool SummaryHasLine(const char* path, const LoginHeader& header) {
    char expected[256];
    int date = LotLine(header, "?????", expected, sizeof expected);
    int length = int(std::strlen(expected)) - 1;  // less its line end
    pc::DosFile* file = pc::OpenFile(path, "r");
    if (file == nullptr) return false;
    bool found = false;
    int at = 0;  // how much of this line matched so far; -1 when it does not
    for (int c; !found && (c = pc::ReadByte(file)) >= 0;) {
        if (c == '\n') {
            found = at == length;
            at = 0;
        } else if (at >= 0) {
            bool dateColumn = at >= date && at < date + 5;
            at = at < length && (dateColumn || expected[at] == c) ? at + 1 : -1;
        }
    }
    pc::CloseFile(file);
    return found;
}
