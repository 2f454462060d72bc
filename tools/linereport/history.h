// A board's history: every attempt of one serial number, at whichever
// station, in whichever lot, on whichever day, and its quick tests, oldest
// first; and the unit as the report counts it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"
#include "tables.h"

namespace linereport {

struct BoardHistory {
    std::string serial;    // as asked
    std::string problem;   // "no serial SN-1; serials near it: ..."; empty when found
    std::vector<Record> attempts;  // oldest first, the quick tests among them
    // The unit as the report counts it, from its lots' attempts.
    bool tested = false, passed = false, firstPass = false;
    int tries = 0;  // the attempts that tested it, up to its final one
    std::string madeAt;
};

// The history of the serial number (matched as the station matches serials:
// the case of its letters and the blanks around it are no part of it).
BoardHistory ReadBoardHistory(Database* db, const std::string& serial);

// Its attempts as a table: one row an attempt, every test's result, what
// failed in plain words, the verdict, the label and the ending.
Table HistoryTable(const BoardHistory& history);
// The lines above the table: the serial, where and when it was tested, how
// the report counts it.
std::vector<std::string> HistoryHeader(const BoardHistory& history);
std::string HistoryText(const BoardHistory& history);
// The same as a web page; served, its lots lead to their reports.
struct PageOptions;
std::string HistoryPage(const BoardHistory& history, const PageOptions& options);

// "4 passed, IRQ Channel Check failed, 5 not run": every automatic row's
// result, in the order of the test list.
std::string RowsText(const std::array<RowResult, kRows>& rows);

}  // namespace linereport
