// The records in the database: one row per board attempt, keyed by station,
// date, power-on time, sequence and the record's digest, so that loading a
// file again (or a copy of it) adds only the records it did not hold before,
// and a record is dropped only when the very same one is held; and per record file, what was taken
// from it, so that a load reads only what is new.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"

namespace linereport {

// Makes the tables, or brings a database of an earlier linereport up to
// date; what was done to it, or an empty text.
std::string CreateSchema(Database* db);
// Makes the summaries again when they do not count every attempt (an
// earlier linereport, which keeps none, loaded into the database); what was
// done, or an empty text. For those about to report: a load needs none.
std::string CompleteSummaries(Database* db);
// Adds the records of one file that the database lacks, and notes the station
// directory they came from, in one transaction; the number added.
long LoadRecords(Database* db, const std::vector<Record>& records, const std::string& directory);

// The station names that came from more than one directory.
std::vector<NameClash> ReadNameClashes(Database* db);

// What loading one record file did.
struct FileLoad {
    enum class How { kUnchanged, kWhole, kTail };
    How how = How::kWhole;
    // What was read this time: its counts, lines and problems; its records
    // went to the database a batch at a time and are not kept.
    FileRecords read;
    std::set<std::string> stations;  // of the records read
    long records = 0;  // the file's records, this reading's and the earlier ones
    long added = 0;
};
// A file as the system has it, in the texts source_files keeps: the same
// identity means the file has not changed.
struct FileIdentity {
    std::string device, inode, size, mtime;
    bool operator==(const FileIdentity&) const = default;
};

// What the database holds of record files, by the paths given: read for all
// the files of a load at once, so that an unchanged one costs no query.
struct KnownFile {
    FileIdentity identity;
    long records = 0;
};
using KnownFiles = std::map<std::string, KnownFile>;
KnownFiles ReadKnownFiles(Database* db, const std::vector<std::string>& paths);
// Whether the file at path is as known holds it: its load reads nothing.
bool Unchanged(const KnownFiles& known, const std::string& path);

// A record file read whole before its load, while the database takes the
// file before it.
struct ReadAhead {
    FileIdentity identity;
    std::size_t taken = 0;  // the bytes read
    FileRecords read;
};
// Only a file of at most this many bytes is read ahead: a larger one is
// read by its load a batch at a time, so that memory stays small.
constexpr long long kMostAheadBytes = 2 << 20;
// False when it cannot be read, is no record file or is too large to be
// read ahead: its load then reads it itself, and says why.
bool ReadWhole(const std::string& path, ReadAhead* out);

// Loads what is new in a record file, with what it took in one transaction:
// nothing when it is unchanged since the last load, its new lines when it
// grew, all of it when it is new, was replaced or shrank. The records go to
// the database a batch at a time, so a file costs memory for one batch. The
// result of one file, for whoever loads many: false with *error (the reason)
// when it cannot be read or is not a record file (not a regular file, larger
// than kMostFileBytes, no header), which costs only that file; DatabaseError
// from the database. A file that known shows unchanged is left without a query. The
// records of ahead are taken (and moved from) when the file is to be read
// whole and is still as ahead read it.
bool LoadFile(Database* db, const std::string& path, FileLoad* out, std::string* error,
              const KnownFiles* known = nullptr, ReadAhead* ahead = nullptr);

// Which attempts a report covers: dates from and to (YYYY-MM-DD, empty for no
// bound), and the filters as asked (filters.h), each empty (the board 0)
// when not given.
struct Selection {
    // Each with its initializer: a selection names only what it chooses.
    std::string from{}, to{}, station{};
    std::string lot{}, operatorId{}, serial{}, failure{};
    int board = 0;
};

}  // namespace linereport
