#include "store.h"

#include <algorithm>

namespace linereport {
namespace {

// The columns, in the order of the insert and of the read.
const char* const kColumns[] = {
    "station", "day", "power_on", "seq", "end_time", "operator", "lot", "board", "hw_reset",
    "device_id", "rom_checksum", "sw_reset", "irq", "dma", "fifo", "initial_status", "speaker",
    "mixer", "failure", "rom_sum", "optional_tests", "verdict", "label", "ending", "tenths"};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr std::size_t kBatch = 400;  // rows in one insert, well inside both limits of parameters

const char* RowText(RowResult r) {
    switch (r) {
        case RowResult::kPass:
            return "pass";
        case RowResult::kFail:
            return "fail";
        default:
            return "not run";
    }
}

RowResult RowFrom(const std::string& text) {
    if (text == "pass") return RowResult::kPass;
    if (text == "fail") return RowResult::kFail;
    return RowResult::kNotRun;
}

std::string ColumnList() {
    std::string list;
    for (const char* c : kColumns) list += (list.empty() ? "" : ", ") + std::string(c);
    return list;
}

std::string InsertSql(std::size_t rows) {
    std::string one = "(";
    for (std::size_t i = 0; i < kColumnCount; ++i) one += i ? ",?" : "?";
    one += ")";
    std::string sql = "INSERT INTO attempts (" + ColumnList() + ") VALUES ";
    for (std::size_t i = 0; i < rows; ++i) sql += (i ? "," : "") + one;
    return sql + " ON CONFLICT DO NOTHING";
}

void AddParams(const Record& r, std::vector<std::string>* p) {
    p->insert(p->end(), {r.station, r.date, r.powerOn, std::to_string(r.sequence), r.end,
                         r.operatorId, r.lot, std::to_string(r.board)});
    for (RowResult row : r.rows) p->push_back(RowText(row));
    p->insert(p->end(), {r.failure, r.romSum, r.optionalTests, r.verdict, r.label, r.ending,
                         std::to_string(r.tenths)});
}

}  // namespace

void CreateSchema(Database* db) {
    std::string rows;
    for (const char* row : kRowColumns) rows += std::string("  ") + row + " TEXT NOT NULL,\n";
    db->Run(
        "CREATE TABLE IF NOT EXISTS attempts (\n"
        "  station TEXT NOT NULL,\n"
        "  day TEXT NOT NULL,\n"
        "  power_on TEXT NOT NULL,\n"
        "  seq INTEGER NOT NULL,\n"
        "  end_time TEXT NOT NULL,\n"
        "  operator TEXT NOT NULL,\n"
        "  lot TEXT NOT NULL,\n"
        "  board INTEGER NOT NULL,\n" +
        rows +
        "  failure TEXT NOT NULL,\n"
        "  rom_sum TEXT NOT NULL,\n"
        "  optional_tests TEXT NOT NULL,\n"
        "  verdict TEXT NOT NULL,\n"
        "  label TEXT NOT NULL,\n"
        "  ending TEXT NOT NULL,\n"
        "  tenths INTEGER NOT NULL,\n"
        "  PRIMARY KEY (station, day, power_on, seq))");
    db->Run("CREATE INDEX IF NOT EXISTS attempts_by_board ON attempts (station, lot, board)");
}

long LoadRecords(Database* db, const std::vector<Record>& records) {
    long added = 0;
    db->Run("BEGIN");
    try {
        std::vector<std::string> params;
        for (std::size_t start = 0; start < records.size(); start += kBatch) {
            std::size_t count = std::min(kBatch, records.size() - start);
            params.clear();
            for (std::size_t i = start; i < start + count; ++i) AddParams(records[i], &params);
            added += db->Run(InsertSql(count), params);
        }
        db->Run("COMMIT");
    } catch (...) {
        try {
            db->Run("ROLLBACK");
        } catch (const DatabaseError&) {
        }
        throw;
    }
    return added;
}

std::vector<Record> ReadAttempts(Database* db, const Selection& s) {
    std::string sql = "SELECT " + ColumnList() + " FROM attempts WHERE 1 = 1";
    std::vector<std::string> params;
    if (!s.from.empty()) {
        sql += " AND day >= ?";
        params.push_back(s.from);
    }
    if (!s.to.empty()) {
        sql += " AND day <= ?";
        params.push_back(s.to);
    }
    if (!s.station.empty()) {
        sql += " AND station = ?";
        params.push_back(ValidUtf8(s.station));  // as the station's records were loaded
    }
    sql += " ORDER BY station, lot, board, day, power_on, seq";
    std::vector<Record> records;
    for (const Row& row : db->Query(sql, params)) {
        Record r;
        std::size_t i = 0;
        r.station = row[i++];
        r.date = row[i++];
        r.powerOn = row[i++];
        r.sequence = std::stoi(row[i++]);
        r.end = row[i++];
        r.operatorId = row[i++];
        r.lot = row[i++];
        r.board = std::stoi(row[i++]);
        for (RowResult& result : r.rows) result = RowFrom(row[i++]);
        r.failure = row[i++];
        r.romSum = row[i++];
        r.optionalTests = row[i++];
        r.verdict = row[i++];
        r.label = row[i++];
        r.ending = row[i++];
        r.tenths = std::stoi(row[i++]);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace linereport
