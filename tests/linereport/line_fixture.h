// Three station directories of a line, their record files made by the
// station itself: whole program runs on the virtual PC with an operator at
// work, boards with bench faults, re-tests, Esc, X, a fixture that does not
// power and a chip that stops the station.
//
//   ST-A  12/03/90 08:15  AB1  lot L100: 5 boards, lot L200: 1
//   ST-B  12/04/90 14:00  CD2  lot L100: 4 boards, lot L400 stopped at its board 1,
//         12/05/90 10:00  CD2  then L400's board 1 again
//   ST-C  12/04/90 09:30  AB1  lot L300: 3 boards
#pragma once

#include <string>
#include <vector>

namespace linetest {

class LineFixture {
   public:
    LineFixture();   // runs the station; fails the test when a run goes wrong
    ~LineFixture();  // removes everything
    LineFixture(const LineFixture&) = delete;
    LineFixture& operator=(const LineFixture&) = delete;

    const std::string& Root() const { return root_; }
    // The station directories, ST-A, ST-B, ST-C.
    std::vector<std::string> Stations() const;

   private:
    std::string root_;
};

// Three station directories that ask for serial numbers, their record files
// made by the station itself; the unit SN-0815 goes through all three:
//
//   ST-1  12/03/90 08:00  AB1  lot L1: SN-0815 failed by the operator, SN-0816 passed
//   ST-3  12/05/90 09:00       no extender card: a quick test of SN-0815
//   ST-2  12/10/90 10:00  CD2  lot R-7: sn-0815 (scanned in lower case) re-tested, passed
class SerialLineFixture {
   public:
    SerialLineFixture();
    ~SerialLineFixture();
    SerialLineFixture(const SerialLineFixture&) = delete;
    SerialLineFixture& operator=(const SerialLineFixture&) = delete;

    // ST-1, ST-2, ST-3.
    std::vector<std::string> Stations() const;

   private:
    std::string root_;
};

}  // namespace linetest
