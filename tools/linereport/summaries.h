// What a report over the whole history needs, kept up to date as the
// records load, in the same transaction: per lot its tested boards by day
// and operator and by hour, its attempts by operator and failure, its failed
// boards and its last typed name; per station its boards' test times and its
// days' attempts and shift seconds. A report then reads tables the size of
// the line's lots and days, not of its attempts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"

namespace linereport {

// A gap of more than this between two power-ons of a station's day is a
// break, no part of the shift: 30:00 is still work, 30:01 a break.
constexpr int kBreakSeconds = 30 * 60;
// The one rule, for the summaries and for any SQL that counts a shift.
inline bool IsBreak(long gapSeconds) {
    return gapSeconds > kBreakSeconds;
}
// The same of a gap in seconds, as an SQL condition.
std::string IsBreakSql(const std::string& gapSeconds);

// The item an attempt failed: its first failed row, else the operator's fail
// verdict (kRows), a stop of the station (kRows + 1) or a fixture that did
// not power (kRows + 2); -1 when it showed no failure.
int ItemOf(const Record& record);
// The same as SQL over an attempt's columns (items are numbered so, and a
// Pareto's ties keep the order of the test list), and an item's name: the
// test row, "Interactive tests" (the operator's fail), "Stopped" or
// "Fixture power-on"; empty for -1.
std::string ItemSql();
std::string ItemName(int item);

// Makes the summary tables when missing, inside the caller's transaction.
void CreateSummaryTables(Database* db);

// Inserts one file's records with insert, which gives the number it added,
// and brings the summaries of their lots and days up to date; inside the
// caller's transaction. On PostgreSQL it holds each of their stations until
// the transaction ends, so that two loaders of one station's lots take turns.
long InsertSummarised(Database* db, const std::vector<Record>& records,
                      const std::function<long()>& insert);

// Whether the summaries hold every attempt (of the station, or of all when
// it is empty): false when a program that keeps none, an earlier
// linereport, added records since they were made.
bool SummariesComplete(Database* db, const std::string& station = "");

// Makes every summary again from the attempts, inside the caller's transaction.
void RebuildSummaries(Database* db);

}  // namespace linereport
