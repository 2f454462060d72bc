#include "testrun/lot_catch_up.h"

#include <cstdio>
#include <cstring>

#include "files/record_file.h"
#include "files/summary_file.h"
#include "formats/lot_identity.h"
#include "pc/pc.h"
#include "testrun/lot_counts.h"

namespace {

const char kLastFile[] = ".\\tmp\\lastfile";

// What the records say of one lot beyond its file.
struct LotRecords {
    std::int16_t from;  // the boards the lot's file counts
    bool seen[kBoardLimit + 1];
    CountedBoard boards[kBoardLimit + 1];  // by number: the last record that counts it
    bool any;
    CountedBoard newest;  // the last record that counts a board of the lot
    char newestMonth[5];  // the month of its file (MMYY), as its summary's
    const char* month;    // the month of the file being read
};
LotRecords gRecords;

void Take(const CountedBoard& board, void* context) {
    auto* records = static_cast<LotRecords*>(context);
    if (board.board > records->from && board.board <= kBoardLimit) {
        records->seen[board.board] = true;
        records->boards[board.board] = board;
    }
    records->any = true;
    records->newest = board;
    std::snprintf(records->newestMonth, sizeof records->newestMonth, "%s", records->month);
}

// A login date in the month before MM/DD/YY, as the monthly files name it.
void MonthBefore(const char* loginDate, char before[17]) {
    int month = (loginDate[0] - '0') * 10 + (loginDate[1] - '0');
    int year = (loginDate[6] - '0') * 10 + (loginDate[7] - '0');
    month -= 1;
    if (month < 1) {
        month = 12;
        year = (year + 99) % 100;
    }
    std::snprintf(before, 17, "%02d/01/%02d", month % 100, year % 100);
}

bool IsLoginDate(const char* date) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return std::strlen(date) == 8 && digit(date[0]) && digit(date[1]) && date[2] == '/' &&
           digit(date[3]) && digit(date[4]) && date[5] == '/' && digit(date[6]) && digit(date[7]);
}

void ReadMonth(const char* loginDate, const char* lotNumber) {
    char path[kRecordPathBytes];
    RecordFileName(loginDate, path);
    char month[5];
    LoginMonth(loginDate, month);
    gRecords.month = month;
    ReadCountedBoards(path, lotNumber, Take, &gRecords);
    gRecords.month = nullptr;
}

int DaysIn(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

// The login of a close-out as its summary line names it: the lot and the
// operator of its record, and the day of its power-on in the month of its
// file (a lot logged into late on the month's last day and closed after
// midnight keeps that day).
void CloseOutLogin(const CountedBoard& board, const char* monthYear, LoginHeader* login) {
    int month = (monthYear[0] - '0') * 10 + (monthYear[1] - '0');
    int year = (monthYear[2] - '0') * 10 + (monthYear[3] - '0');
    bool sameMonth = board.powerOn.month == month && board.powerOn.year % 100 == year;
    int fullYear = board.powerOn.year - (month > board.powerOn.month ? 1 : 0);
    int day = sameMonth ? board.powerOn.day : DaysIn(month, fullYear);
    std::snprintf(login->loginDate, sizeof login->loginDate, "%02d/%02d/%02d", month, day, year);
    std::snprintf(login->loginTime, sizeof login->loginTime, "%02d:%02d:%02d",
                  board.powerOn.hour % 100, board.powerOn.minute % 100, board.powerOn.second % 100);
    std::snprintf(login->lotNumber, sizeof login->lotNumber, "%s", board.lotNumber);
    std::snprintf(login->operatorId, sizeof login->operatorId, "%s", board.operatorId);
}

// A board that closes its lot: 8 or 9, or 7 on the lot's last board.
bool ClosesLot(const CountedBoard& board) {
    return board.closedOut || board.board == kBoardLimit;
}

}  // namespace

bool LotCountsInRange() {
    auto inRange = [](std::int16_t count) { return count >= 0 && count <= kBoardLimit; };
    const LotRecord& r = gLotRecord;
    bool in = inRange(r.tested) && inRange(r.passed) && inRange(r.failed);
    for (std::int16_t count : r.itemFailCount) in = in && inRange(count);
    return in;
}

bool CatchUpLot(const LoginHeader& header, const char* lotPath, char note[kCatchUpNoteBytes]) {
    note[0] = '\0';
    if (!LotCountsInRange() || !IsLoginDate(header.loginDate)) return false;
    LotRecords& records = gRecords;
    records.from = gLotRecord.tested;
    records.any = false;
    for (bool& seen : records.seen) seen = false;
    char before[17];
    MonthBefore(header.loginDate, before);
    ReadMonth(before, header.lotNumber);
    ReadMonth(header.loginDate, header.lotNumber);

    int first = 0;
    int last = 0;
    LotRecord& r = gLotRecord;
    for (int board = records.from + 1; board <= kBoardLimit; ++board) {
        if (!records.seen[board]) continue;
        const CountedBoard& b = records.boards[board];
        // A board number beyond a gap still counts: no number is given twice.
        r.tested = std::int16_t(board);
        if (b.passed)
            r.passed += 1;
        else
            r.failed += 1;
        for (int i = 0; i < kTestItems; ++i) r.itemFailCount[i] += b.itemFail[i];
        if (first == 0) first = board;
        last = board;
    }
    if (last != 0) {
        WriteLotFile(lotPath, header);
        WriteLotFile(kLastFile, header);
    }

    bool summary = false;
    if (records.any && ClosesLot(records.newest) && records.newest.board == r.tested) {
        LoginHeader login;
        CloseOutLogin(records.newest, records.newestMonth, &login);
        char path[kSummaryPathBytes];
        SummaryFileName(login.loginDate, path);
        if (!SummaryHasLine(path, login)) {
            AppendSummary(path, login);
            summary = true;
        }
    }
    if (last == 0 && !summary) return false;

    // One line of the status area, which ends at column 74: the boards, or
    // the summary line when it was all that was missing.
    char caught[40];
    if (last == 0)
        std::snprintf(caught, sizeof caught, "summary line");
    else if (first == last)
        std::snprintf(caught, sizeof caught, "board %d", last);
    else
        std::snprintf(caught, sizeof caught, "boards %d to %d", first, last);
    std::snprintf(note, kCatchUpNoteBytes, " Lot %s brought up to date from its board records: %s.",
                  header.lotNumber, caught);
    return true;
}

std::int16_t LotBoardOfSerial(const LoginHeader& header, const char* serial, std::int16_t board) {
    if (!IsLoginDate(header.loginDate)) return 0;
    char before[17];
    MonthBefore(header.loginDate, before);
    std::int16_t found = 0;
    const char* const months[] = {before, header.loginDate};
    for (const char* date : months) {
        char path[kRecordPathBytes];
        RecordFileName(date, path);
        std::int16_t last = SerialBoardInLot(path, header.lotNumber, serial, board);
        if (last != 0) found = last;
    }
    return found;
}

namespace {

// The newest record that counts a board, of any lot, in this month's file
// and the month before.
struct Newest {
    bool any;
    CountedBoard board;
    char month[5];
    const char* reading;
};

void TakeNewest(const CountedBoard& board, void* context) {
    auto* newest = static_cast<Newest*>(context);
    newest->any = true;
    newest->board = board;
    std::snprintf(newest->month, sizeof newest->month, "%s", newest->reading);
}

bool NewestCountedBoard(Newest* newest) {
    newest->any = false;
    char today[9];
    pc::DosDate(today);
    char before[17];
    MonthBefore(today, before);
    for (const char* date : {static_cast<const char*>(before), static_cast<const char*>(today)}) {
        char path[kRecordPathBytes];
        RecordFileName(date, path);
        char month[5];
        LoginMonth(date, month);
        newest->reading = month;
        ReadCountedBoards(path, nullptr, TakeNewest, newest);
    }
    newest->reading = nullptr;
    return newest->any;
}

bool SameLot(const char* a, const char* b) {
    char first[kLotStemBytes];
    char second[kLotStemBytes];
    LotIdentity(a, first);
    LotIdentity(b, second);
    return std::strcmp(first, second) == 0;
}

// A lot with its login: the one its own file keeps, else the one its
// newest record tells (its first board was stopped before the lot's file).
bool CatchUpLotOf(const LoginHeader& known, bool fromFile, char note[kCatchUpNoteBytes]) {
    char lotPath[kLotPathBytes];
    LotFileName(known.lotNumber, lotPath);
    LoginHeader login = known;
    if (!fromFile) ReadLotHeader(lotPath, &login);
    ReadLotFile(lotPath, kLotCounts);
    return CatchUpLot(login, lotPath, note);
}

}  // namespace

bool CatchUpAtStart(char note[kCatchUpNoteBytes]) {
    note[0] = '\0';
    LoginHeader last;
    bool haveLast = ReadLotHeader(kLastFile, &last);
    bool caughtUp = haveLast && CatchUpLotOf(last, true, note);
    // A stop between a board's record and tmp/lastfile leaves lastfile
    // naming the lot before: the lot of the newest record is caught up too,
    // so that a lot closed out there gets its summary line although nobody
    // logs into it again.
    Newest newest;
    if (NewestCountedBoard(&newest) && !(haveLast && SameLot(newest.board.lotNumber, last.lotNumber))) {
        LoginHeader login;
        CloseOutLogin(newest.board, newest.month, &login);
        char newestNote[kCatchUpNoteBytes];
        if (CatchUpLotOf(login, false, newestNote)) {
            std::snprintf(note, kCatchUpNoteBytes, "%s", newestNote);
            caughtUp = true;
        }
    }
    return caughtUp;
}
