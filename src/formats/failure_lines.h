// Every failure line the station's tests can show and keep in a board's
// record, with what it means in a supervisor's words. The station's chip
// tests write these texts; the readers of its records name them from here.
// Plain C++ with no dependencies, so the tools link it as it is.
#pragma once

#include <string>

struct FailureLine {
    // The line as kept, without its leading and trailing blanks; a '#' stands
    // for a decimal count.
    const char* line;
    const char* plain;
};

// The table, in the order of the tests that write the lines.
const FailureLine* FailureLines(int* count);

// The plain name of a failure line, or nullptr when the line is not one the
// station writes (an older station's text, or an empty line).
const char* PlainFailureName(const std::string& line);

// "no interrupt from the board (gwIntFlag = 0)": the plain name with the
// line beside it; the line alone when it has no plain name.
std::string PlainFailure(const std::string& line);
