// What linereport's commands share in reading their arguments.
#pragma once

#include <string>

namespace linereport {

// The value of the option at argv[*at], the argument after it; false (with
// *error) when there is none.
bool TakeValue(int argc, char** argv, int* at, std::string* into, std::string* error);

// A day of the calendar as YYYY-MM-DD: 2026-02-29 is none, 2028-02-29 is.
bool IsDay(const std::string& text);

}  // namespace linereport
