// The report's tables as CSV files, one per table, for a spreadsheet.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "report.h"
#include "tables.h"

namespace linereport {

bool CsvTables(const Report& report, const std::string& folder, std::string* error) {
    for (const Table& t : Tables(report)) {
        if (t.id == "failed-boards") continue;  // written board by board, every one
        std::string path = folder + "/" + t.id + ".csv";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << CsvLine(t.headers);
        for (const auto& row : t.rows) out << CsvLine(row);
        if (!t.total.empty()) out << CsvLine(t.total);
        out.close();
        if (!out) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace linereport
