// The fields of one line of a board records file, as a reader takes them:
// quoted fields may hold commas and doubled quotes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace vpc {

inline std::vector<std::string> RecordFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

using RecordByColumn = std::map<std::string, std::string>;

// The records of a file, each by the names of the header line above it (a
// line that starts with the first column's name, where a record has its
// station in quotes).
inline std::vector<RecordByColumn> RecordsOf(const std::string& path) {
    std::string bytes = FileBytes(path);
    std::vector<RecordByColumn> records;
    std::vector<std::string> names;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = bytes.substr(at, end - at);
        std::vector<std::string> fields = RecordFields(line);
        if (line.rfind("station,", 0) == 0) {
            names = fields;
            continue;
        }
        RecordByColumn r;
        for (std::size_t f = 0; f < names.size() && f < fields.size(); ++f) r[names[f]] = fields[f];
        records.push_back(r);
    }
    return records;
}

}  // namespace vpc
