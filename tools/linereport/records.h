// The station's board records: records/recMMYY.csv in a station directory,
// one line per board attempt (docs/records.md).
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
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
    std::string serial;  // the board's serial number as typed; empty when none
    // Earlier records of the same file with the same station, date and
    // power-on time: with them, the record's key.
    int sequence = 0;

    // A board is counted by these two endings only.
    bool Counted() const {
        return ending == board_record::Ending::kCounted ||
               ending == board_record::Ending::kClosedOut;
    }
    // A quick test is in no lot: it is kept apart from the lots' attempts.
    bool QuickTest() const { return ending == board_record::Ending::kQuickTest; }
};

// A serial number's identity: two that differ only in the case of their
// letters are one (board_record::SameSerial), and the blanks around a typed
// one are no part of it.
std::string SerialKeyOf(std::string_view serial);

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

// A record file larger than this is refused: a station writes a few MB a
// month, and a file past this is none of its own (or a sparse file).
constexpr long long kMostFileBytes = 256ll << 20;
// A line longer than this is no record (the longest a station writes is
// well under 1 KB); it is left out without being held.
constexpr std::size_t kMostLineBytes = 64 << 10;
// The lines left out of a file that are named; the others are only counted.
constexpr std::size_t kMostProblems = 1000;

// A record's digest: of its own fields as the database keeps them, so that
// the very same record, from whichever file or folder, has the same one and
// two records that differ in anything (another station directory's, with
// the same station name and second) have two. Never 0, which marks a row
// whose digest is not known yet.
std::int64_t RecordDigest(const Record& record);
// The same of the fields as texts, in the order of the file's columns (the
// board and the tenths as integers, the words as the file writes them). A
// column added later goes in only when it holds something, so that the
// records written before it keep their digest.
std::int64_t FieldsDigest(const std::vector<std::string_view>& fields);

// What reading one record file gave.
struct FileRecords {
    std::vector<Record> records;
    // The digest of each of records (RecordDigest), made as it was read: by
    // the thread that reads a file ahead, not by the one that loads it.
    std::vector<std::int64_t> digests;
    long count = 0;                     // the records read, also those already taken
    std::vector<std::string> problems;  // "LINE: what is wrong" of the first lines left out
    long leftOut = 0;                   // every line left out
    int unfinished = 0;                 // a last line without its line end: not yet whole
    std::string header;                 // the header line, without its line end
    std::size_t wholeEnd = 0;           // the end of the last whole line, from the file's start
    int lines = 0;                      // the whole lines up to there, the header's included
};

// Reads a record file's bytes in pieces as they come, one record a line:
// the records gather in out().records until the caller takes them.
class RecordParser {
   public:
    RecordParser();
    ~RecordParser();
    RecordParser(const RecordParser&) = delete;
    RecordParser& operator=(const RecordParser&) = delete;
    // Reading from the file's start: its first line is the header (a UTF-8
    // byte-order mark before it is no part of it).
    void StartWhole();
    // Reading from byte offset `from`, past `lines` whole lines, under the
    // header read then; the sequences count only the lines read here. False
    // with *error when the header is no record file's.
    bool StartTail(const std::string& header, std::size_t from, int lines, std::string* error);
    // The next bytes of the file; false with *error when its header is no
    // record file's.
    bool Feed(std::string_view bytes, std::string* error);
    // At the end of the bytes: false with *error when no header came.
    bool Finish(std::string* error);
    FileRecords& out() { return out_; }

   private:
    bool Line(std::string_view line, std::string* error);
    struct State;
    FileRecords out_;
    State* state_;
};

// A record file open for reading: only a regular file is one, and it is
// opened without waiting for a pipe's writer or a device; a file larger
// than kMostFileBytes is refused.
class RecordFile {
   public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    // False with *error (the reason) when it cannot be read as a record file.
    bool Open(const std::string& path, std::string* error);
    int fd() const { return fd_; }
    const struct stat& info() const { return info_; }

   private:
    int fd_ = -1;
    struct stat info_ {};
};

// Parses the bytes of a record file, one record a line: a line that is no
// record costs only itself (one past kMostLineBytes too). False (with
// *error) when it is not a record file: no header, or a header without the
// columns. Texts come out as UTF-8.
bool ParseRecordFile(const std::string& bytes, FileRecords* out, std::string* error);
// Parses what a file holds past an earlier reading: its lines from byte
// offset `from`, which is past `lines` whole lines, under the header read
// then. The sequences count only the lines read here.
bool ParseRecordTail(const std::string& header, const std::string& bytes, std::size_t from,
                     int lines, FileRecords* out, std::string* error);
// Reads a whole record file (a RecordFile): false with *error when it
// cannot be read or is no record file.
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
