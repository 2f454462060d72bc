// What linereport's commands share in reading their arguments.
#pragma once

#include <string>

namespace linereport {

// A day of the calendar as YYYY-MM-DD: 2026-02-29 is none, 2028-02-29 is.
bool IsDay(const std::string& text);
// A board number of a lot, 1 to 99999 (the record's board column).
bool ParseBoardNumber(const std::string& text, int* board);

}  // namespace linereport
