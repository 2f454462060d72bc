// Prints the fault coverage table: each fault of the bench on a board of its
// own, the row of the station's tests that caught it, and where the lot
// counted the board. Exits 1 when a run did not end as scripted or a fault
// has no case.
#include <cstdio>
#include <vector>

#include "coverage/fault_coverage.h"

int main() {
    std::vector<coverage::FaultCase> cases = coverage::Cases();
    std::vector<coverage::Outcome> outcomes;
    bool clean = true;
    for (const coverage::FaultCase& c : cases) {
        outcomes.push_back(coverage::RunCase(c));
        clean = clean && outcomes.back().clean && (!c.fault || coverage::HasCase(c));
    }
    std::fputs(coverage::Table(cases, outcomes).c_str(), stdout);
    return clean ? 0 : 1;
}
