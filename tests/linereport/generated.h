// Generated board records: a line's stations over weeks, with every way an
// attempt ends, re-tests, breaks, shared lot numbers and attempts that begin
// in the same second; written as the station writes its record files.
#pragma once

#include <string>
#include <vector>

#include "records.h"

namespace linetest {

// The attempts of the stations, each station's in the order it made them,
// with the sequence numbers a reader of the files gives them.
std::vector<linereport::Record> GenerateAttempts(int stations, int days, int perDay,
                                                 unsigned seed);

// Serial numbers for the boards, as stations that ask for them give them:
// each board of a lot its own, kept by its re-tests; the first station's
// boards of the first days none (it was turned on later); and about half of
// the boards that failed come back as a later board of another station in
// another lot, with the same serial (in the other case of its letters now
// and then), reworked.
void AssignSerials(std::vector<linereport::Record>* attempts, unsigned seed);

// The header and one line per record, CR LF, as records\recMMYY.csv holds them.
std::string RecordFileHeader();
std::string RecordLine(const linereport::Record& r);

// Writes the attempts into station directories under root, one folder per
// station and one file per month; the station directories.
std::vector<std::string> WriteStations(const std::string& root,
                                       const std::vector<linereport::Record>& attempts);

}  // namespace linetest
