// The monthly summary reports of the station: finding them, reading their lot
// lines and adding them up.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zqtools {

constexpr int kItemColumns = 10;

struct LotLine {
    std::string lot, date, op;
    long tested = 0, passed = 0, failed = 0;
    long items[kItemColumns] = {};
};

struct ReportLine {
    enum Kind { kHeading, kLot, kDamaged } kind = kHeading;
    std::string text;  // as it stands in the file
    LotLine lot;       // for kLot
};

// Each line of a lot holds the lot's running totals when it was closed, and
// a lot continued in a later run gets another line; so a lot is counted once,
// from its latest line. Lots are told apart as the station tells them: by
// their identity (formats/lot_identity.h).
std::string LotKey(const std::string& lot);

// A lot's latest line among the reports read before, and the report it
// stands in: a later month's line wins, and in one report the later line.
struct EarlierLine {
    LotLine line;
    std::string report;
};
using EarlierLines = std::map<std::string, EarlierLine>;  // by LotKey

struct ReportLot {
    std::string lot;         // as its latest line shows it
    std::vector<int> lines;  // its lines in the file, numbered from 1
    LotLine latest;          // its last line
    LotLine counted;         // what the report adds: latest less its earlier line
    std::string earlier;     // the report of its earlier line, "" when none
    LotLine earlierLine;
    bool startedOver = false;  // its earlier line counts more: it began again
};

struct Report {
    std::vector<ReportLine> lines;
    std::vector<ReportLot> lots;  // in the order of their first lines
    LotLine totals;               // tested, passed, failed and item counts: each lot's counted
};

// One lot line ("%8s %5s %3s %5d %5d %5d" and ten "%3d"); false when the line
// is not one.
bool ParseLotLine(const std::string& line, LotLine* lot);

// The report of a file's text as a DOS text-mode reader sees it. A lot with
// a line in an earlier report counts what its latest line here adds to it.
Report ParseReport(const std::string& text, const EarlierLines& earlier = {});

// "83.3 %" for passed / tested, "--" when nothing was tested.
std::string FormatYield(long passed, long tested);

// The report as it is shown and printed: the file's lines, then the totals,
// the pass yield of each lot, the lots with several lines or continued from
// an earlier report, the lines left out and the earlier reports not read.
std::vector<std::string> FormatReport(const Report& report, const std::string& heading,
                                      const std::vector<std::string>& unread = {});

// Control bytes (a damaged file may hold escape sequences) as '?', so the
// terminal shows only what the file says.
std::string Printable(const std::string& line);

// A line cut into pieces of at most `width` columns.
std::vector<std::string> Fold(const std::string& line, std::size_t width);

struct MonthReport {
    std::string name;    // file name as found, "sum1290.txt"
    std::string path;    // "summary/sum1290.txt"
    bool dated = false;  // name is sumMMYY.txt with a real month
    int month = 0, year = 0;
};

// "Dec 1990", or "" for a report that is not dated.
std::string MonthLabel(const MonthReport& report);

// Finds the folder "summary" (in any case) in `folder` and the reports
// sum*.txt (in any case) in it, newest first. False when there is no such
// folder.
bool FindReports(const std::string& folder, std::string* summaryFolder,
                 std::vector<MonthReport>* reports);

// Reads a report file as text. False with *error set when it cannot be read.
bool ReadReportText(const std::string& path, std::string* text, std::string* error);

// The latest line of each lot in the reports of the months before `report`
// (none for a report that is not dated), read from `folder`. The reports
// that cannot be read are added to *unread.
EarlierLines ReadEarlierLines(const std::string& folder, const std::vector<MonthReport>& reports,
                              const MonthReport& report, std::vector<std::string>* unread);

}  // namespace zqtools
