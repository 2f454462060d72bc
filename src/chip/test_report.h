// What the chip tests show that outlasts the screen: the mark of each row of
// the test list, the failure line and the ROM sum. They report it where they
// show it; the lot run and the quick test lend the board attempt under way
// to take it, and with none lent it is only shown.
#pragma once

#include "pc/pc.h"

class TestReport {
   public:
    virtual void RowMark(int row, bool passed) = 0;  // row 0 to 9 of the test list
    virtual void FailureLine(const char* text) = 0;  // as shown, blanks and line end included
    virtual void RomSum(pc::Word sum) = 0;

   protected:
    ~TestReport() = default;
};

// The report that the calls below go to from now on; nullptr for none.
void ReportTo(TestReport* report);

void ReportRowMark(int row, bool passed);
void ReportFailureLine(const char* text);
void ReportRomSum(pc::Word sum);
