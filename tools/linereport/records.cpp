#include "records.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include "formats/lot_identity.h"

namespace linereport {

// Indexed by the same row number as Record::rows and the report's items, so the order here must
// stay that of the row columns.
const char* const kRowNames[kRows] = {
    "H/W Reset Test",      "Device ID Check",      "ROM Code Checksum Test", "S/W Reset Test",
    "IRQ Channel Check",   "DMA Channel Check",    "FIFO RAM Test",          "Initial Status Check",
    "Speaker On/Off Test", "MIXER Registers Check"};

namespace {

using board_record::Column;
using board_record::ColumnName;
using board_record::FromWord;
using board_record::Word;

// The fields of one line (its line end left off), RFC 4180 within the line:
// a field in double quotes may hold commas and doubled quotes. The station
// writes no line end inside a field, so a quote that is not closed on its
// line is damage (a cut, or a line glued onto a cut one), as is a quote
// anywhere else than around a whole field. False with *problem then.
bool SplitFields(std::string_view line, std::vector<std::string>* fields, std::string* problem) {
    // There is at least one field, even for an empty line. The line a,"b,""c""", gives three: a,
    // then b,"c" and, after the last comma, an empty one.
    fields->assign(1, std::string());
    for (std::size_t i = 0;; ++i) {  // i: the start of a field
        std::string& field = fields->back();
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) {
                    *problem = "a quoted field is not closed";
                    return false;
                }
                if (line[i] == '"') {
                    // Two quotes together are one quote of the text; a single one closes the
                    // field, and i then moves past it to the comma or the line's end.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i];
            }
            if (i < line.size() && line[i] != ',') {
                *problem = "text after a closing quote";
                return false;
            }
        } else {
            // The last field has no comma after it: find gives npos, which min turns into the
            // line's length.
            std::size_t stop = std::min(line.find(',', i), line.size());
            std::string_view text = line.substr(i, stop - i);
            if (text.find('"') != std::string_view::npos) {
                *problem = "a quote inside a field that is not quoted";
                return false;
            }
            field.assign(text);
            i = stop;
        }
        if (i >= line.size()) return true;
        fields->emplace_back();  // line[i] is a comma
    }
}

// Reads exactly count digits and leaves *value alone on failure. Callers pass at most 7 digits,
// which an int holds with room to spare.
bool Digits(const std::string& text, std::size_t from, std::size_t count, int* value) {
    if (from + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// Checks the shape and the ranges, not the calendar: 1990-02-31 passes. The fixed width with
// leading zeros is what lets the report compare days as texts and cut them out by position.
bool IsDate(const std::string& text) {
    int year, month, day;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, &year) &&
           Digits(text, 5, 2, &month) && Digits(text, 8, 2, &day) && month >= 1 && month <= 12 &&
           day >= 1 && day <= 31;
}

bool IsTime(const std::string& text) {
    int hour, minute, second;
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && Digits(text, 0, 2, &hour) &&
           Digits(text, 3, 2, &minute) && Digits(text, 6, 2, &second) && hour < 24 &&
           minute < 60 && second < 60;
}

// Exactly one decimal, kept as a whole number of tenths: "12.3" has its dot at 2 and size 4, and
// gives 123. "12", ".5" and "12.34" are refused. Seven digits before the dot give at most
// 99999999, which fits an int.
bool ParseTenths(const std::string& text, int* tenths) {
    std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 7 || text.size() != dot + 2) return false;
    int whole, fraction;
    if (!Digits(text, 0, dot, &whole) || !Digits(text, dot + 1, 1, &fraction)) return false;
    *tenths = whole * 10 + fraction;
    return true;
}

// One to five digits. Leading zeros are lost, so "007" and "7" are the same board.
bool ParseBoard(const std::string& text, int* board) {
    return !text.empty() && text.size() <= 5 && Digits(text, 0, text.size(), board);
}

// An empty text passes, so a record may come without a sum.
bool IsRomSum(const std::string& text) {
    if (text.size() > 4) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    return true;
}

// Trailing blanks are no part of a typed text: the station's DOS names ignore
// them, so "L0042" and "L0042   " are one lot.
std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Lower(std::string text) {
    // tolower is undefined for a negative char other than EOF, hence the cast for bytes from 0x80
    // on.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Columns {
    int station, date, powerOn, end, operatorId, lot, board, failure, romSum, optionalTests,
        verdict, label, ending, seconds;
    int serial = -1;  // a file begun before the column has none
    int rows[kRows];
    std::size_t needed = 0;  // fields a line must have: the last column's index + 1
};

bool FindColumns(const std::vector<std::string>& header, Columns* c, std::string* missing) {
    auto find = [&](Column column, int* index) {
        const char* name = ColumnName(column);
        auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end()) {
            if (!missing->empty()) *missing += ", ";
            *missing += name;
            return;
        }
        *index = int(it - header.begin());
        c->needed = std::max(c->needed, std::size_t(*index) + 1);
    };
    missing->clear();
    find(Column::kStation, &c->station);
    find(Column::kDate, &c->date);
    find(Column::kPowerOn, &c->powerOn);
    find(Column::kEnd, &c->end);
    find(Column::kOperator, &c->operatorId);
    find(Column::kLot, &c->lot);
    find(Column::kBoard, &c->board);
    for (int r = 0; r < kRows; ++r) find(Column(int(Column::kFirstRow) + r), &c->rows[r]);
    find(Column::kFailure, &c->failure);
    find(Column::kRomSum, &c->romSum);
    find(Column::kOptionalTests, &c->optionalTests);
    find(Column::kVerdict, &c->verdict);
    find(Column::kLabel, &c->label);
    find(Column::kEnding, &c->ending);
    find(Column::kSeconds, &c->seconds);
    // Not needed: a record without the field has no serial.
    auto serial = std::find(header.begin(), header.end(), ColumnName(Column::kSerial));
    c->serial = serial == header.end() ? -1 : int(serial - header.begin());
    return missing->empty();
}

// One record from its fields; an empty text, or what is wrong.
std::string ToRecord(const std::vector<std::string>& f, const Columns& c, Record* r) {
    if (f.size() < c.needed) return "too few fields";
    r->station = f[c.station];
    r->date = f[c.date];
    if (!IsDate(r->date)) return "date \"" + r->date + "\" is not YYYY-MM-DD";
    r->powerOn = f[c.powerOn];
    r->end = f[c.end];
    if (!IsTime(r->powerOn) || !IsTime(r->end)) return "a time is not HH:MM:SS";
    r->operatorId = WithoutTrailingBlanks(f[c.operatorId]);
    r->lot = WithoutTrailingBlanks(f[c.lot]);
    r->lotId = LotIdOf(r->lot);
    if (!ParseBoard(f[c.board], &r->board)) return "board \"" + f[c.board] + "\" is not a number";
    for (int i = 0; i < kRows; ++i) {
        const std::string& v = f[c.rows[i]];
        if (!FromWord(v, &r->rows[i]))
            return std::string(board_record::RowColumn(i)) + " \"" + v + "\" is not " +
                   Word(RowResult::kPass) + ", " + Word(RowResult::kFail) + " or " +
                   Word(RowResult::kNotRun);
    }
    r->failure = f[c.failure];
    r->romSum = f[c.romSum];
    if (!IsRomSum(r->romSum)) return "rom_sum \"" + r->romSum + "\" is not lower-case hex";
    r->optionalTests = f[c.optionalTests];
    if (!FromWord(f[c.verdict], &r->verdict)) return "verdict \"" + f[c.verdict] + "\"";
    if (!FromWord(f[c.label], &r->label)) return "label \"" + f[c.label] + "\"";
    if (!FromWord(f[c.ending], &r->ending)) return "ending \"" + f[c.ending] + "\"";
    if (!ParseTenths(f[c.seconds], &r->tenths))
        return "seconds \"" + f[c.seconds] + "\" is not a number with one decimal";
    if (c.serial >= 0 && std::size_t(c.serial) < f.size()) r->serial = f[c.serial];
    return "";
}

}  // namespace

namespace {

// A failure here costs the whole file, since no line can be read without its columns.
bool HeaderColumns(const std::string& line, Columns* columns, std::string* error) {
    std::string problem;
    std::vector<std::string> fields;
    if (!SplitFields(line, &fields, &problem)) {
        *error = "the header: " + problem;
        return false;
    }
    if (!FindColumns(fields, columns, &problem)) {
        *error = "the header lacks " + problem;
        return false;
    }
    return true;
}

// A second of a station, exactly, in 64 bits: the station as its number
// among the stations of the reading, the date and the time as numbers.
std::uint64_t SecondOf(std::uint64_t station, const Record& r) {
    auto n = [&](const std::string& text, std::size_t at, std::size_t count) {
        std::uint64_t v = 0;
        for (std::size_t i = at; i < at + count; ++i) v = v * 10 + std::uint64_t(text[i] - '0');
        return v;
    };
    // Dates and times were checked: years to 9999, months to 12, days to 31.
    std::uint64_t day = (n(r.date, 0, 4) * 12 + n(r.date, 5, 2) - 1) * 31 + n(r.date, 8, 2) - 1;
    std::uint64_t second = n(r.powerOn, 0, 2) * 3600 + n(r.powerOn, 3, 2) * 60 + n(r.powerOn, 6, 2);
    return station << 40 | (day * 86400 + second);
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

// The parser's state between two pieces: the columns, the line not yet
// whole, and the number of lines each second had so far.
struct RecordParser::State {
    bool header = true;  // the next line is the header
    Columns columns{};
    std::size_t offset = 0;  // of the next byte fed, from the file's start
    std::string pending;     // the line not yet whole, or as much of it as is kept
    bool tooLong = false;    // pending grew past kMostLineBytes: the rest of it is dropped
    std::string line, problem;
    std::vector<std::string> fields;
    std::map<std::string, std::uint64_t> stations;  // their numbers in this reading
    std::unordered_map<std::uint64_t, int> seen;     // a second: its lines so far
    std::uint64_t lastSecond = ~0ull;  // a power-on's records mostly follow one another
    int* lastCount = nullptr;
    std::string lastStation;
    std::uint64_t lastStationNumber = 0;
};

RecordParser::RecordParser() : state_(new State) {}
RecordParser::~RecordParser() { delete state_; }

void RecordParser::StartWhole() {
    out_ = FileRecords{};
    *state_ = State{};
}

bool RecordParser::StartTail(const std::string& header, std::size_t from, int lines,
                             std::string* error) {
    out_ = FileRecords{};
    *state_ = State{};
    if (!HeaderColumns(header, &state_->columns, error)) return false;
    state_->header = false;
    state_->offset = from;
    out_.header = header;
    out_.lines = lines;
    out_.wholeEnd = from;
    return true;
}

bool RecordParser::Line(std::string_view raw, std::string* error) {
    State& s = *state_;
    std::string_view bytes = raw;
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    if (s.header) {
        // A byte-order mark at the file's start: some editors write one.
        if (bytes.substr(0, 3) == kByteOrderMark) bytes.remove_prefix(3);
        out_.header = ValidUtf8(bytes);
        if (!HeaderColumns(out_.header, &s.columns, error)) return false;
        s.header = false;
        out_.lines = 1;
        return true;
    }
    int number = ++out_.lines;
    auto leaveOut = [&](const std::string& why) {
        if (out_.problems.size() < kMostProblems)
            out_.problems.push_back(std::to_string(number) + ": " + why);
        ++out_.leftOut;
    };
    if (s.tooLong) {
        leaveOut("longer than " + std::to_string(kMostLineBytes) + " bytes");
        return true;
    }
    s.line = ValidUtf8(bytes);
    if (s.line.empty()) return true;
    // A header line inside the file names the columns of the lines after it:
    // a file begun by an earlier station gets the station's header again.
    if (board_record::IsHeaderLine(s.line)) {
        Columns named{};
        if (!HeaderColumns(s.line, &named, &s.problem)) {
            leaveOut(s.problem);
            return true;
        }
        s.columns = named;
        out_.header = s.line;
        return true;
    }
    Record record;
    if (!SplitFields(s.line, &s.fields, &s.problem) ||
        !(s.problem = ToRecord(s.fields, s.columns, &record)).empty()) {
        leaveOut(s.problem);
        return true;
    }
    if (record.station != s.lastStation || s.stations.empty()) {
        auto station = s.stations.try_emplace(record.station, s.stations.size()).first;
        s.lastStation = record.station;
        s.lastStationNumber = station->second;
    }
    std::uint64_t second = SecondOf(s.lastStationNumber, record);
    if (second != s.lastSecond || !s.lastCount) {
        s.lastCount = &s.seen.try_emplace(second, 0).first->second;
        s.lastSecond = second;
    }
    record.sequence = (*s.lastCount)++;
    out_.digests.push_back(RecordDigest(record));
    out_.records.push_back(std::move(record));
    ++out_.count;
    return true;
}

bool RecordParser::Feed(std::string_view bytes, std::string* error) {
    State& s = *state_;
    // Room for the piece's records at once, as many as its lines.
    std::size_t lines = std::size_t(std::count(bytes.begin(), bytes.end(), '\n'));
    out_.records.reserve(out_.records.size() + lines);
    out_.digests.reserve(out_.digests.size() + lines);
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string_view::npos; at = end + 1) {
        std::string_view piece = bytes.substr(at, end - at);
        s.offset += piece.size() + 1;
        bool fine;
        if (s.pending.empty() && !s.tooLong) {
            fine = piece.size() <= kMostLineBytes ? Line(piece, error)
                                                  : (s.tooLong = true, Line({}, error));
        } else {
            if (!s.tooLong && s.pending.size() + piece.size() > kMostLineBytes) s.tooLong = true;
            if (!s.tooLong) s.pending.append(piece);
            fine = Line(s.pending, error);
            s.pending.clear();
        }
        if (s.tooLong && s.header) {
            *error = "the header is longer than " + std::to_string(kMostLineBytes) + " bytes";
            return false;
        }
        s.tooLong = false;
        if (!fine) return false;
        if (!s.header) out_.wholeEnd = s.offset;
    }
    // The rest is a line not yet whole: only as much of it as a record can be is kept.
    std::string_view rest = bytes.substr(at);
    s.offset += rest.size();
    if (!s.tooLong && s.pending.size() + rest.size() > kMostLineBytes) {
        s.tooLong = true;
        s.pending.clear();
        if (s.header) {
            *error = "the header is longer than " + std::to_string(kMostLineBytes) + " bytes";
            return false;
        }
    }
    if (!s.tooLong) s.pending.append(rest);
    return true;
}

bool RecordParser::Finish(std::string* error) {
    State& s = *state_;
    if (s.header) {
        *error = "no header line";
        return false;
    }
    // Still being written, or cut: loaded once it is whole.
    out_.unfinished = !s.pending.empty() || s.tooLong ? 1 : 0;
    return true;
}

bool ParseRecordFile(const std::string& bytes, FileRecords* out, std::string* error) {
    RecordParser parser;
    parser.StartWhole();
    bool good = parser.Feed(bytes, error) && parser.Finish(error);
    *out = std::move(parser.out());
    return good;
}

bool ParseRecordTail(const std::string& header, const std::string& bytes, std::size_t from,
                     int lines, FileRecords* out, std::string* error) {
    RecordParser parser;
    bool good = parser.StartTail(header, from, lines, error) && parser.Feed(bytes, error) &&
                parser.Finish(error);
    *out = std::move(parser.out());
    return good;
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) close(fd_);
}

bool RecordFile::Open(const std::string& path, std::string* error) {
    // Without O_NONBLOCK a pipe at the path would wait for a writer forever.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || fstat(fd_, &info_) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info_.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    if (info_.st_size > kMostFileBytes) {
        *error = "larger than " + std::to_string(kMostFileBytes >> 20) +
                 " MiB (" + std::to_string(info_.st_size) +
                 " bytes): no station writes that much into one file";
        return false;
    }
    return true;
}

bool ReadRecordFile(const std::string& path, FileRecords* out, std::string* error) {
    RecordFile file;
    if (!file.Open(path, error)) return false;
    RecordParser parser;
    parser.StartWhole();
    std::string buffer(1 << 20, '\0');
    for (off_t at = 0;;) {
        ssize_t n = pread(file.fd(), buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        at += n;
        if (!parser.Feed(std::string_view(buffer.data(), std::size_t(n)), error)) return false;
    }
    bool good = parser.Finish(error);
    *out = std::move(parser.out());
    return good;
}

std::int64_t FieldsDigest(const std::vector<std::string_view>& fields) {
    // FNV-1a over the fields, each closed by a unit separator (no field
    // holds a control character), then mixed so that every bit counts.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::string_view field : fields) {
        for (unsigned char c : field) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0x1F) * 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    std::int64_t digest = std::int64_t(hash);
    return digest == 0 ? 1 : digest;
}

std::int64_t RecordDigest(const Record& r) {
    const std::string board = std::to_string(r.board), tenths = std::to_string(r.tenths);
    std::vector<std::string_view> fields = {r.station, r.date, r.powerOn, r.end, r.operatorId,
                                            r.lot, board};
    for (RowResult row : r.rows) fields.push_back(board_record::Word(row));
    fields.insert(fields.end(), {r.failure, r.romSum, r.optionalTests,
                                 board_record::Word(r.verdict), board_record::Word(r.label),
                                 board_record::Word(r.ending), tenths});
    // A column added later goes in only when it holds something.
    if (!r.serial.empty()) fields.push_back(r.serial);
    return FieldsDigest(fields);
}

std::string SerialKeyOf(std::string_view serial) {
    while (!serial.empty() && serial.front() == ' ') serial.remove_prefix(1);
    while (!serial.empty() && serial.back() == ' ') serial.remove_suffix(1);
    std::string key(serial);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return key;
}

std::string LotIdOf(const std::string& lot) {
    char identity[kLotStemBytes];
    // The buffer has the size LotIdentity writes for, and is returned as text up to its NUL.
    LotIdentity(lot.c_str(), identity);
    return identity;
}

std::string LotIdOf(const Record& record) {
    return record.lotId.empty() ? LotIdOf(record.lot) : record.lotId;
}

bool FindRecordFiles(const std::string& path, std::vector<std::string>* files,
                     std::string* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // A file named directly is taken whatever its name. Paths are added to those already in
    // *files.
    if (S_ISREG(info.st_mode)) {
        files->push_back(path);
        return true;
    }
    // The records folder, whatever the case of its name.
    std::string folder;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (Lower(name) == "records") folder = path + "/" + name;
        }
        closedir(dir);
    }
    // A path that cannot be listed ends here too, with the same message.
    if (folder.empty()) {
        *error = "no records folder";
        return false;
    }
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string lower = Lower(name);
            // "rec" and ".csv" make 7 characters, so something must stand between them:
            // rec0190.csv is taken, rec.csv is not.
            if (lower.size() > 7 && lower.compare(0, 3, "rec") == 0 &&
                lower.compare(lower.size() - 4, 4, ".csv") == 0)
                found.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no set order. This is the order of names, not of time: with the month first,
    // rec0191.csv comes before rec1290.csv.
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

std::string ValidUtf8(std::string_view text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of ASCII, most of every line, goes over at once.
        std::size_t ascii = i;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii] - 1) < 0x7F) ++ascii;
        // Taking 1 from a byte turns NUL into 0xFF, so the single comparison above lets 0x01 to
        // 0x7F through and stops at NUL as it does at bytes from 0x80.
        out.append(text.substr(i, ascii - i));
        if ((i = ascii) == text.size()) break;
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length of the character and the range of its second byte, which
        // keeps out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0x01 && lead <= 0x7F) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 9F BF would be U+07FF, which two bytes can hold; ED A0 80 would be the surrogate
            // U+D800.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 8F BF BF would be U+FFFF, which three bytes can hold; F4 90 80 80 would be
            // U+110000.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // A character cut short is replaced once, and what cut it is read anew.
        std::size_t good = length ? 1 : 0;
        while (good < length && i + good < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[i + good]);
            if (c < (good == 1 ? low : 0x80) || c > (good == 1 ? high : 0xBF)) break;
            ++good;
        }
        // The length is tested too, because a byte that starts no character leaves both at 0.
        if (length && good == length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            // In E2 82 41 the first two bytes fit and 41 does not: one replacement goes out, i
            // moves by 2 and the A is kept. A byte that starts nothing has good 0, and the 1 keeps
            // the loop moving.
            i += std::max<std::size_t>(good, 1);
        }
    }
    return out;
}

std::string StationDirectory(const std::string& file) {
    std::string folder = file;
    std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    char real[PATH_MAX];
    // Resolves links and relative parts, so one directory reached by two paths gets one name. If
    // it fails, the folder stays as it was given.
    if (realpath(folder.c_str(), real)) folder = real;
    slash = folder.rfind('/');
    // With slash above 0, "/records" is left whole instead of becoming an empty text.
    if (slash != std::string::npos && slash > 0 && Lower(folder.substr(slash + 1)) == "records")
        folder.erase(slash);
    return folder;
}

}  // namespace linereport
