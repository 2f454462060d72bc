#pragma once

#include <string>
#include <vector>

namespace zqtools {

// The system's print spooler: lp, else lpr, found in the absolute folders of
// PATH. "" when there is none.
std::string FindSpooler(std::string* name);

struct SpoolResult {
    bool started = false;
    int exitStatus = -1;              // of the spooler, when it ran
    std::string error;                // why it could not be run
    std::vector<std::string> output;  // what it said
};

// Runs the spooler (no shell) with the text on its standard input, the job
// titled: lp's -t, lpr's -J.
SpoolResult Spool(const std::string& path, const std::string& name, const std::string& title,
                  const std::string& text);

}  // namespace zqtools
