/*
 * Forwards marks, failure lines and sums through one shared pointer, dropping them while it is
 * null.
 */
#include "chip/test_report.h"

namespace {
TestReport* gReport = nullptr;
}  // namespace

// Takes no ownership: clear or replace the pointer before the report's lifetime ends, or later
// calls dangle.
void ReportTo(TestReport* report) {
    gReport = report;
}

void ReportRowMark(int row, bool passed) {
    if (gReport != nullptr) gReport->RowMark(row, passed);
}

void ReportFailureLine(const char* text) {
    if (gReport != nullptr) gReport->FailureLine(text);
}

void ReportRomSum(pc::Word sum) {
    if (gReport != nullptr) gReport->RomSum(sum);
}
