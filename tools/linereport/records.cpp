#include "records.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>

#include "formats/lot_identity.h"

namespace linereport {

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

bool ParseTenths(const std::string& text, int* tenths) {
    std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 7 || text.size() != dot + 2) return false;
    int whole, fraction;
    if (!Digits(text, 0, dot, &whole) || !Digits(text, dot + 1, 1, &fraction)) return false;
    *tenths = whole * 10 + fraction;
    return true;
}

bool ParseBoard(const std::string& text, int* board) {
    return !text.empty() && text.size() <= 5 && Digits(text, 0, text.size(), board);
}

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
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Columns {
    int station, date, powerOn, end, operatorId, lot, board, failure, romSum, optionalTests,
        verdict, label, ending, seconds;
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
    return "";
}

}  // namespace

namespace {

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

// The record lines of bytes[at..], whose first byte is the file's byte
// offset; out->lines whole lines came before them. A header line among them
// names the columns of the lines after it (a file begun by an earlier
// station gets the station's header again); out->header is the last one.
void ParseLines(const std::string& bytes, std::size_t at, std::size_t offset, Columns columns,
                FileRecords* out) {
    // Each line less its LF and a CR before it; the bytes after the last LF
    // are a line not yet whole.
    std::string line, problem;
    std::vector<std::string> fields;
    using Second = std::tuple<std::string, std::string, std::string>;
    std::map<Second, int> seen;
    auto last = seen.end();  // a power-on's records mostly follow one another
    out->records.reserve(out->records.size() +
                         std::size_t(std::count(bytes.begin() + long(at), bytes.end(), '\n')));
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        std::size_t stop = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        line = ValidUtf8(std::string_view(bytes).substr(at, stop - at));
        int number = ++out->lines;
        out->wholeEnd = offset + end + 1;
        if (line.empty()) continue;
        if (board_record::IsHeaderLine(line)) {
            Columns named{};
            if (!HeaderColumns(line, &named, &problem)) {
                out->problems.push_back(std::to_string(number) + ": " + problem);
                continue;
            }
            columns = named;
            out->header = line;
            continue;
        }
        Record record;
        if (!SplitFields(line, &fields, &problem) ||
            !(problem = ToRecord(fields, columns, &record)).empty()) {
            out->problems.push_back(std::to_string(number) + ": " + problem);
            continue;
        }
        if (last == seen.end() || std::get<2>(last->first) != record.powerOn ||
            std::get<1>(last->first) != record.date || std::get<0>(last->first) != record.station)
            last = seen.try_emplace(Second{record.station, record.date, record.powerOn}, 0).first;
        record.sequence = last->second++;
        // The quick tests are in no lot: not loaded yet, though their keys
        // count, so that the lots' records keep theirs once they are.
        if (record.ending == board_record::Ending::kQuickTest) continue;
        out->records.push_back(std::move(record));
    }
    // Still being written, or cut: loaded once it is whole.
    out->unfinished = at < bytes.size() ? 1 : 0;
}

}  // namespace

bool ParseRecordFile(const std::string& bytes, FileRecords* out, std::string* error) {
    *out = FileRecords{};
    std::size_t end = bytes.find('\n');
    if (end == std::string::npos) {
        *error = "no header line";
        return false;
    }
    std::size_t stop = end > 0 && bytes[end - 1] == '\r' ? end - 1 : end;
    out->header = ValidUtf8(std::string_view(bytes).substr(0, stop));
    Columns columns{};
    if (!HeaderColumns(out->header, &columns, error)) return false;
    out->lines = 1;
    out->wholeEnd = end + 1;
    ParseLines(bytes, end + 1, 0, columns, out);
    return true;
}

bool ParseRecordTail(const std::string& header, const std::string& bytes, std::size_t from,
                     int lines, FileRecords* out, std::string* error) {
    *out = FileRecords{};
    Columns columns{};
    if (!HeaderColumns(header, &columns, error)) return false;
    out->header = header;
    out->lines = lines;
    out->wholeEnd = from;
    ParseLines(bytes, 0, from, columns, out);
    return true;
}

bool ReadRecordFile(const std::string& path, FileRecords* out, std::string* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseRecordFile(bytes, out, error);
}

std::string LotIdOf(const std::string& lot) {
    char identity[kLotStemBytes];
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
    if (folder.empty()) {
        *error = "no records folder";
        return false;
    }
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string lower = Lower(name);
            if (lower.size() > 7 && lower.compare(0, 3, "rec") == 0 &&
                lower.compare(lower.size() - 4, 4, ".csv") == 0)
                found.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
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
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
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
        if (length && good == length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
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
    if (realpath(folder.c_str(), real)) folder = real;
    slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && Lower(folder.substr(slash + 1)) == "records")
        folder.erase(slash);
    return folder;
}

}  // namespace linereport
