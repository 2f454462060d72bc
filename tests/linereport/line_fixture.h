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

}  // namespace linetest
