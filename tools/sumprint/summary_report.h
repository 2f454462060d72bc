// The monthly summary reports of the station: finding them, reading their lot
// lines and adding them up.
#pragma once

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

struct Report {
    std::vector<ReportLine> lines;
    int lots = 0;
    LotLine totals;  // tested, passed, failed and item counts over all lots
};

// One lot line ("%8s %5s %3s %5d %5d %5d" and ten "%3d"); false when the line
// is not one.
bool ParseLotLine(const std::string& line, LotLine* lot);

// The report of a file's text as a DOS text-mode reader sees it.
Report ParseReport(const std::string& text);

// "83.3 %" for passed / tested, "--" when nothing was tested.
std::string FormatYield(long passed, long tested);

// The report as it is shown and printed: the file's lines, then the totals,
// the pass yield of each lot and the lines left out.
std::vector<std::string> FormatReport(const Report& report, const std::string& heading);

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

}  // namespace zqtools
