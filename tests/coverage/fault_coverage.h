// Which test of the station catches which fault of the bench: each case is a
// board with one bench fault (or the few settings that make one fault show),
// tested as a one-board lot from start-up to quit, with every optional test
// on. The operator fails a board whose fault shows only on the joystick or
// MIDI screens and passes every other board that reaches the verdict.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_config.h"

namespace coverage {

struct FaultSetting {
    const char* name;  // a bench fault name (FaultTable)
    bench::Setting value;
};

struct FaultCase {
    const char* fault;  // the FaultTable entry the case is listed under
    std::vector<FaultSetting> settings;
    // buttons_open from the moment "LOOP-BACK TEST: Button PASS" stands (a
    // button that opens during the test), rather than from power-up.
    bool openAtButtonPass = false;

    std::string Label() const;
};

// Every case, in the order of the bench's fault table. A fault without a
// case of its own gets one with no settings, which Label() names as such.
std::vector<FaultCase> Cases();
bool HasCase(const FaultCase& c);

// What the operator saw and what the lot counted.
struct Outcome {
    std::string row;    // the test list row with the red X, the screens that showed
                        // the fault, the power-on prompt, or "none"
    std::string shown;  // the failure line that went with it
    std::string count;  // "item N ...", "failed only", "passed" or "not counted"
    int exitCode = -1;
    bool clean = false;  // the run ended as scripted, with no failed check
    std::vector<std::string> recordFiles;  // the bytes of each records/rec*.csv the run left
};

// One case in a process and station directory of its own.
Outcome RunCase(const FaultCase& c);

// The table as a Markdown table, one line per case.
std::string Table(const std::vector<FaultCase>& cases, const std::vector<Outcome>& outcomes);

}  // namespace coverage
