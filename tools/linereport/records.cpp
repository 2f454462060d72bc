#include "records.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

namespace linereport {

const char* const kRowColumns[kRows] = {"hw_reset",       "device_id", "rom_checksum", "sw_reset",
                                        "irq",            "dma",       "fifo",         "initial_status",
                                        "speaker",        "mixer"};
const char* const kRowNames[kRows] = {
    "H/W Reset Test",      "Device ID Check",      "ROM Code Checksum Test", "S/W Reset Test",
    "IRQ Channel Check",   "DMA Channel Check",    "FIFO RAM Test",          "Initial Status Check",
    "Speaker On/Off Test", "MIXER Registers Check"};

namespace {

// One line of fields, RFC 4180: a quoted field may hold commas, doubled
// quotes and line ends. *complete is false when the bytes end before the line
// does.
std::vector<std::string> SplitLine(const std::string& bytes, std::size_t* at, bool* complete) {
    std::vector<std::string> fields(1);
    std::size_t i = *at;
    bool quoted = false;
    *complete = false;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                    fields.back() += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                fields.back() += '\n';  // the station's text mode wrote a line end as CR LF
                ++i;
            } else {
                fields.back() += c;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            *at = i + (c == '\r' ? 2 : 1);
            *complete = true;
            return fields;
        } else {
            fields.back() += c;
        }
        ++i;
    }
    *at = i;
    return fields;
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

bool OneOf(const std::string& text, std::initializer_list<const char*> values) {
    for (const char* value : values)
        if (text == value) return true;
    return false;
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
    auto find = [&](const char* name, int* index) {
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
    find("station", &c->station);
    find("date", &c->date);
    find("power_on", &c->powerOn);
    find("end", &c->end);
    find("operator", &c->operatorId);
    find("lot", &c->lot);
    find("board", &c->board);
    for (int r = 0; r < kRows; ++r) find(kRowColumns[r], &c->rows[r]);
    find("failure", &c->failure);
    find("rom_sum", &c->romSum);
    find("optional_tests", &c->optionalTests);
    find("verdict", &c->verdict);
    find("label", &c->label);
    find("ending", &c->ending);
    find("seconds", &c->seconds);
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
    if (!ParseBoard(f[c.board], &r->board)) return "board \"" + f[c.board] + "\" is not a number";
    for (int i = 0; i < kRows; ++i) {
        const std::string& v = f[c.rows[i]];
        if (v == "pass") {
            r->rows[i] = RowResult::kPass;
        } else if (v == "fail") {
            r->rows[i] = RowResult::kFail;
        } else if (v == "not run") {
            r->rows[i] = RowResult::kNotRun;
        } else {
            return std::string(kRowColumns[i]) + " \"" + v + "\" is not pass, fail or not run";
        }
    }
    r->failure = f[c.failure];
    r->romSum = f[c.romSum];
    if (!IsRomSum(r->romSum)) return "rom_sum \"" + r->romSum + "\" is not lower-case hex";
    r->optionalTests = f[c.optionalTests];
    r->verdict = f[c.verdict];
    if (!OneOf(r->verdict, {"", "0", "+", "1", "Esc"})) return "verdict \"" + r->verdict + "\"";
    r->label = f[c.label];
    if (!OneOf(r->label, {"QA OK", "QA Fail", "none"})) return "label \"" + r->label + "\"";
    r->ending = f[c.ending];
    if (!OneOf(r->ending,
               {"counted", "closed out", "re-test", "esc", "x", "power-on failed", "stopped"}))
        return "ending \"" + r->ending + "\"";
    if (!ParseTenths(f[c.seconds], &r->tenths))
        return "seconds \"" + f[c.seconds] + "\" is not a number with one decimal";
    return "";
}

}  // namespace

namespace {

// The record lines of bytes[at..] under the header's columns.
void ParseLines(const std::string& bytes, std::size_t at, const Columns& columns,
                std::size_t offset, FileRecords* out) {
    std::map<std::tuple<std::string, std::string, std::string>, int> seen;
    int line = out->lines;
    bool complete = false;
    while (at < bytes.size()) {
        ++line;
        std::vector<std::string> fields = SplitLine(bytes, &at, &complete);
        if (!complete) {
            out->unfinished = 1;  // still being written, or cut: loaded once it is whole
            break;
        }
        out->lines = line;
        out->wholeEnd = offset + at;
        if (fields.size() == 1 && fields[0].empty()) continue;
        Record record;
        std::string problem = ToRecord(fields, columns, &record);
        if (!problem.empty()) {
            out->problems.push_back(std::to_string(line) + ": " + problem);
            continue;
        }
        record.sequence = seen[{record.station, record.date, record.powerOn}]++;
        out->records.push_back(std::move(record));
    }
}

bool HeaderColumns(const std::string& bytes, std::size_t* at, Columns* columns,
                   std::string* error) {
    bool complete = false;
    std::vector<std::string> header = SplitLine(bytes, at, &complete);
    std::string missing;
    if (!complete || !FindColumns(header, columns, &missing)) {
        *error = complete ? "the header lacks " + missing : "no header line";
        return false;
    }
    return true;
}

}  // namespace

bool ParseRecordFile(const std::string& bytes, FileRecords* out, std::string* error) {
    *out = FileRecords{};
    std::size_t at = 0;
    Columns columns{};
    if (!HeaderColumns(bytes, &at, &columns, error)) return false;
    std::size_t end = at;
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) --end;
    out->header = bytes.substr(0, end);
    out->lines = 1;
    out->wholeEnd = at;
    ParseLines(bytes, at, columns, 0, out);
    return true;
}

bool ParseRecordTail(const std::string& header, const std::string& bytes, std::size_t from,
                     int lines, FileRecords* out, std::string* error) {
    *out = FileRecords{};
    std::string line = header + "\n";
    std::size_t at = 0;
    Columns columns{};
    if (!HeaderColumns(line, &at, &columns, error)) return false;
    out->header = header;
    out->lines = lines;
    out->wholeEnd = from;
    ParseLines(bytes, 0, columns, from, out);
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

}  // namespace linereport
