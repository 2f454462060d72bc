// The line report, worked out from the attempts: boards, yields, failures,
// operators and test times.
//
// A board is one board number of a lot at a station. It is tested when one of
// its attempts got a label through 7, 8 or 9 (ending "counted" or "closed
// out"); it passed or failed by the label of its last such attempt. It passed
// first time when its first attempt that powered the slot, whatever it was,
// ended so with QA OK.
#pragma once

#include <string>
#include <vector>

#include "records.h"

namespace linereport {

struct Yield {
    std::string key;     // the lot, station, day or hour the row is about
    std::string detail;  // the lot's stations, the station's lots, ...
    int tested = 0, passed = 0, failed = 0, firstPass = 0;
};

struct Failure {
    // The test row, "Interactive tests" (the operator's fail), "Stopped" or "Fixture power-on".
    std::string item;
    std::string line;  // the failure line shown, empty when none
    int count = 0;
};

struct OperatorRate {
    std::string operatorId;
    int boards = 0, passed = 0;
    long tenths = 0;  // the seconds of all the operator's attempts, in tenths
};

struct TestTime {
    std::string station;  // empty: every station
    int boards = 0;
    int medianTenths = 0, p95Tenths = 0;
};

struct Report {
    std::string firstDay, lastDay;
    int attempts = 0, stations = 0, lots = 0;
    Yield total;
    std::vector<Yield> byLot, byStation, byDay, byHour;
    std::vector<Failure> byItem;  // Paretos: most first
    std::vector<Failure> byLine;
    int failures = 0;  // attempts that showed a failure
    std::vector<OperatorRate> byOperator;
    std::vector<TestTime> times;       // one per station, then every station
    std::vector<int> boardTenths;      // each tested board's time, in tenths, sorted
};

Report BuildReport(std::vector<Record> attempts);

// Per cent with one decimal ("96.3"), "-" when there is nothing to divide.
std::string Percent(int part, int whole);
// Tenths of a second as seconds with one decimal.
std::string Seconds(long tenths);
// Boards an hour with one decimal, "-" without time.
std::string Rate(int boards, long tenths);
// The p-th percentile (0..100) of sorted values, nearest rank.
int Percentile(const std::vector<int>& sorted, int p);

std::string TextReport(const Report& report);
std::string HtmlReport(const Report& report, const std::string& title);
// A text as it stands in a page: markup characters escaped, control bytes replaced.
std::string HtmlEscaped(const std::string& text);

}  // namespace linereport
