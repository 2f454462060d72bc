// The report's tables, laid out once for the terminal and the web page.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace linereport {

struct Table {
    std::string id;     // the web page's anchor
    std::string title;
    std::string note;   // how to read it, one line
    std::vector<std::string> headers;
    std::vector<bool> numeric;  // right-aligned columns
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> total;  // a last row set apart, or none
    // Where a cell leads on a page that a server makes (a lot's report, a
    // board's history): beside rows, cell by cell, empty where it leads nowhere.
    std::vector<std::vector<std::string>> links;
};

std::vector<Table> Tables(const Report& report);

// One line about what the report covers.
std::string Coverage(const Report& report);
// The header's lines: the range, the filters, when the report was made.
std::vector<std::string> Header(const Report& report);

// The failed boards' columns, and one board's cells: the table and its CSV
// file, which holds every failed board.
std::vector<std::string> FailedBoardHeaders();
std::vector<std::string> FailedBoardCells(const FailedBoard& board);
// One line of a CSV file (RFC 4180, CR LF).
std::string CsvLine(const std::vector<std::string>& cells);

// What failed, in plain words, with the line the station showed.
std::string FailureText(const std::string& item, const std::string& line);

// A table in columns for the terminal; a typed text with no control
// character left in it.
std::string TableText(const Table& table);
std::string SafeText(const std::string& text);

}  // namespace linereport
