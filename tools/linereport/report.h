// The line report, counted by the database: boards, yields, failures,
// operators, shifts and test times.
//
// A board is one board number of a lot at a station; a lot is its identity
// (LotIdentity), named as it was last typed. It is tested when one of
// its attempts got a label through 7, 8 or 9 (ending "counted" or "closed
// out"); it passed or failed by the label of its last such attempt. It passed
// first time when its first attempt that powered the slot, whatever it was,
// ended so with QA OK.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "records.h"
#include "store.h"
#include "summaries.h"

namespace linereport {

struct Yield {
    std::string key;     // the lot, station, day, hour or week the row is about
    std::string detail;  // the lot's stations, the station's lots, ...
    int tested = 0, passed = 0, failed = 0, firstPass = 0;
    long attempts = 0;  // the attempts that tested the boards, up to their labels
    int retested = 0;   // boards tested more than once before their label
};

struct Failure {
    // The test row, "Interactive tests" (the operator's fail), "Stopped" or "Fixture power-on".
    std::string item;
    std::string line;  // the failure line shown, empty when none
    int count = 0;
};

struct StationFailures {
    std::string station;
    int failures = 0;
    std::vector<Failure> byItem;  // most first
};

struct OperatorRate {
    std::string operatorId;
    int boards = 0, passed = 0, firstPass = 0;
    long tenths = 0;  // the seconds of all the operator's attempts, in tenths
};

struct TestTime {
    std::string station;  // empty: every station
    int boards = 0;
    int medianTenths = 0, p95Tenths = 0;
};

// A failed board, for tracing it: where, when its label was given, what
// failed then, and how many attempts tested it.
struct FailedBoard {
    std::string station, lot;
    int board = 0;
    std::string day, time;
    std::string item, line;
    int attempts = 0;
};

// Boards an hour of the shift: a station's counted boards over its days'
// time from the first power-on to the last, breaks left out.
struct ShiftRate {
    std::string station;  // empty: every station
    int days = 0, boards = 0;
    long seconds = 0;
};

// The failed boards the text and the page list: the latest.
constexpr std::size_t kFailedBoardsShown = 200;

// A quick test of a board plugged into the PC without the extender card: in
// no lot, so counted apart from the lots' boards.
struct QuickTest {
    std::string station, day, time, serial;
    std::string item, line;  // what its automatic tests showed; empty when they passed
    int tenths = 0;
};

struct QuickTestCount {
    std::string station;  // empty: every station
    int tests = 0, failed = 0;  // failed: the automatic tests showed a failure
};

struct Report {
    Selection selection;
    // Why there is no report: a filter that matches nothing ("no station
    // st02; stations: ST01, ST02"); empty when there is one.
    std::string problem;
    std::vector<std::string> filters;  // as matched: "station ST-B", "lot L0042"
    std::string madeAt;  // when the report was made, as the reader's clock says
    std::string firstDay, lastDay;
    long attempts = 0;
    int stations = 0, lots = 0;
    Yield total;
    std::vector<Yield> byLot, byStation, byDay, byHour, byWeek;
    std::vector<Failure> byItem;  // Paretos: most first
    std::vector<Failure> byLine;
    std::vector<StationFailures> byStationItem;
    int failures = 0;  // attempts that showed a failure
    std::vector<OperatorRate> byOperator;
    std::vector<TestTime> times;                    // one per station, then every station
    std::vector<std::pair<int, int>> boardTimes;    // (tenths, boards) of the tested boards, by tenths
    std::vector<FailedBoard> failedBoards;          // the latest first, at most kFailedBoardsShown
    int failedBoardsAll = 0;
    std::vector<ShiftRate> shifts;                  // one per station, then every station
    std::vector<NameClash> clashes;                 // of the stations reported

    // Units: with serial numbers in the attempts, first pass and re-tests
    // are also counted per unit, each at the station of its first attempt:
    // the attempts of one serial number, wherever they were made. A board
    // without a serial is no unit: it counts in the lots' tables only.
    bool perUnit = false;  // a unit was tested
    Yield units;           // every unit tested
    std::vector<Yield> unitsByStation;

    std::vector<QuickTestCount> quickTests;  // one per station, then every station
    std::vector<QuickTest> latestQuickTests;  // the latest first, at most kFailedBoardsShown
};

// The report over the selected attempts. The database orders and counts; the
// program reads the summaries kept at load time (of the lots for the whole
// history, of the days for a range of days) and keeps only the tables. Each failed
// board, every one, also goes to eachFailed when it is given.
// The clashes of the stations reported go into the report.
Report ComputeReport(Database* db, const Selection& selection,
                     const std::function<void(const FailedBoard&)>& eachFailed = nullptr,
                     const std::vector<NameClash>& clashes = {});

// The same report counted from the attempts themselves, whatever the
// summaries hold: what the summaries are measured against, and what a
// database whose summaries do not count every attempt gives.
Report ReportFromAttempts(Database* db, const Selection& selection,
                          const std::function<void(const FailedBoard&)>& eachFailed = nullptr,
                          const std::vector<NameClash>& clashes = {});

// What a name that came from more than one directory means, and what to do.
std::string ClashWarning(const NameClash& clash);

// The time to name in the report's header: SOURCE_DATE_EPOCH when set (a
// report made again from the same records reads the same), else now.
std::string ReportTime();
// Days since 1970-01-01 of a day of the calendar (YYYY-MM-DD).
long DayNumber(const std::string& day);
// The ISO week of a day (YYYY-MM-DD) as "2024-W21".
std::string IsoWeek(const std::string& day);

// Per cent with one decimal ("96.3"), "-" when there is nothing to divide.
std::string Percent(long part, long whole);
// Tenths of a second as seconds with one decimal.
std::string Seconds(long tenths);
// Boards an hour with one decimal, "-" without time.
std::string Rate(long boards, long tenths);
// The p-th percentile (0..100) of counted values (value, count) in order, nearest rank.
int Percentile(const std::vector<std::pair<int, int>>& counted, int p);

// Whether the selection has a filter (but the days); whether the report
// holds nothing, no attempt and no quick test; the filters as the header
// names them: "station ST-B and lot L0042".
bool Filtered(const Selection& selection);
bool Empty(const Report& report);
std::string FilterNames(const Report& report);
// The first-pass yield the report leads with: of the units when it counts
// per unit, of the lots' boards else.
Yield FirstPassBasis(const Report& report);

// How a page is made: a file that needs nothing from elsewhere, or a page
// of linereport serve, with its search box and links to its other pages.
struct PageOptions {
    bool served = false;
};

std::string TextReport(const Report& report);
std::string HtmlReport(const Report& report, const std::string& title,
                       const PageOptions& options = {});
// A page of serve's that says why there is nothing to show: a search or a
// page that found nothing, with the search box.
std::string MessagePage(const std::string& title, const std::string& message);
// A text as it stands in a URL's path or query: every byte but letters,
// digits and - . _ ~ as %XX.
std::string UrlEncoded(const std::string& text);
// Every table as a CSV file in the folder, the failed boards all of them;
// false with *error when one cannot be written.
bool CsvTables(const Report& report, const std::string& folder, std::string* error);
// A text as it stands in a page: markup characters escaped, control bytes replaced.
std::string HtmlEscaped(const std::string& text);

}  // namespace linereport
