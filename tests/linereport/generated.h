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

// The header and one line per record, CR LF, as records\recMMYY.csv holds them.
std::string RecordFileHeader();
std::string RecordLine(const linereport::Record& r);

// Writes the attempts into station directories under root, one folder per
// station and one file per month; the station directories.
std::vector<std::string> WriteStations(const std::string& root,
                                       const std::vector<linereport::Record>& attempts);

}  // namespace linetest
