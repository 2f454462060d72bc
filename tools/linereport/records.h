// The station's board records: records/recMMYY.csv in a station directory,
// one line per board attempt (docs/records.md).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formats/board_record.h"

namespace linereport {

// The ten automatic rows of the test list, in the station's order; their
// columns are board_record::RowColumn(row).
constexpr int kRows = board_record::kRowCount;
extern const char* const kRowNames[kRows];  // "H/W Reset Test" ...

using board_record::RowResult;

struct Record {
    std::string station;
    std::string date;     // YYYY-MM-DD, of the power-on
    std::string powerOn;  // HH:MM:SS
    std::string end;      // HH:MM:SS
    std::string operatorId;
    std::string lot;    // as typed, less trailing blanks
    std::string lotId;  // the lot it is (LotIdentity): lots are grouped by it
    int board = 0;
    std::array<RowResult, kRows> rows{};
    std::string failure;
    std::string romSum;
    std::string optionalTests;
    board_record::Verdict verdict = board_record::Verdict::kNone;
    board_record::Label label = board_record::Label::kNone;
    // Until a line is read into it, an ending that counts no board.
    board_record::Ending ending = board_record::Ending::kStopped;
    int tenths = 0;      // the attempt's seconds, in tenths
    // Earlier records of the same file with the same station, date and
    // power-on time: with them, the record's key.
    int sequence = 0;

    // A board is counted by these two endings only.
    bool Counted() const {
        return ending == board_record::Ending::kCounted ||
               ending == board_record::Ending::kClosedOut;
    }
};

// The identity of a lot as typed (LotIdentity): lots are grouped by it.
std::string LotIdOf(const std::string& lot);
// A record's lot identity: the one read with it, else its lot's.
std::string LotIdOf(const Record& record);

// A station name that the records of more than one station directory carry:
// their boards are counted as one station's.
struct NameClash {
    std::string station;
    std::vector<std::string> directories;  // sorted
};

// What reading one record file gave.
struct FileRecords {
    std::vector<Record> records;
    std::vector<std::string> problems;  // "LINE: what is wrong" of each line left out
    int unfinished = 0;                 // a last line without its line end: not yet whole
    std::string header;                 // the header line, without its line end
    std::size_t wholeEnd = 0;           // the end of the last whole line, from the file's start
    int lines = 0;                      // the whole lines up to there, the header's included
};

// Parses the bytes of a record file, one record a line: a line that is no
// record costs only itself. False (with *error) when it is not a record file:
// no header, or a header without the columns. Texts come out as UTF-8.
bool ParseRecordFile(const std::string& bytes, FileRecords* out, std::string* error);
// Parses what a file holds past an earlier reading: its lines from byte
// offset `from`, which is past `lines` whole lines, under the header read
// then. The sequences count only the lines read here.
bool ParseRecordTail(const std::string& header, const std::string& bytes, std::size_t from,
                     int lines, FileRecords* out, std::string* error);
bool ReadRecordFile(const std::string& path, FileRecords* out, std::string* error);

// The text with every byte that is not part of a UTF-8 character, and every
// NUL, replaced by U+FFFD: what no database text refuses.
std::string ValidUtf8(std::string_view text);

// The record files of a station directory (records/rec*.csv, names in any
// case), or the path itself when it is a file. Sorted by name.
bool FindRecordFiles(const std::string& path, std::vector<std::string>* files, std::string* error);

// The station directory a record file came from, as an absolute path: the
// folder above its records folder, or the folder that holds it.
std::string StationDirectory(const std::string& file);

}  // namespace linereport
