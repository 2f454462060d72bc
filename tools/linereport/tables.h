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
};

std::vector<Table> Tables(const Report& report);

// One line about what the report covers.
std::string Coverage(const Report& report);

}  // namespace linereport
