// The records in the database: one row per board attempt, keyed by station,
// date, power-on time and sequence, so that loading a file again adds only
// the records it did not hold before.
#pragma once

#include <string>
#include <vector>

#include "database.h"
#include "records.h"

namespace linereport {

// Makes the tables, or brings those of an earlier linereport up to date.
void CreateSchema(Database* db);
// Adds the records of one file that the database lacks, and notes the station
// directory they came from, in one transaction; the number added.
long LoadRecords(Database* db, const std::vector<Record>& records, const std::string& directory);

// The station names that came from more than one directory.
std::vector<NameClash> ReadNameClashes(Database* db);

// Which attempts a report covers: dates from and to (YYYY-MM-DD, empty for no
// bound), and one station or every one.
struct Selection {
    std::string from, to, station;
};
// The attempts, board by board in the order they were made.
std::vector<Record> ReadAttempts(Database* db, const Selection& selection);

}  // namespace linereport
