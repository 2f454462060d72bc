#include "store.h"

#include <algorithm>
#include <set>

#include "formats/lot_identity.h"

namespace linereport {
namespace {

// Runs the work between BEGIN and COMMIT; a failure rolls it all back.
template <typename Work>
void InTransaction(Database* db, Work work) {
    db->Run("BEGIN");
    try {
        work();
        db->Run("COMMIT");
    } catch (...) {
        try {
            db->Run("ROLLBACK");
        } catch (const DatabaseError&) {
        }
        throw;
    }
}

// The columns, in the order of the insert and of the read.
const char* const kColumns[] = {
    "station", "day", "power_on", "seq", "end_time", "operator", "lot", "lot_id", "board",
    "hw_reset", "device_id", "rom_checksum", "sw_reset", "irq", "dma", "fifo", "initial_status",
    "speaker", "mixer", "failure", "rom_sum", "optional_tests", "verdict", "label", "ending",
    "tenths"};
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
                         r.operatorId, r.lot, r.lotId, std::to_string(r.board)});
    for (RowResult row : r.rows) p->push_back(RowText(row));
    p->insert(p->end(), {r.failure, r.romSum, r.optionalTests, r.verdict, r.label, r.ending,
                         std::to_string(r.tenths)});
}

bool HasLotIdColumn(Database* db) {
    try {
        db->Query("SELECT lot_id FROM attempts WHERE 1 = 0");
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

// An earlier linereport put the texts of an SQLite file in as the files held
// them; read now as UTF-8, they would key the same records anew.
void MakeTextsUtf8(Database* db) {
    for (std::string column : {"station", "operator", "lot", "failure", "optional_tests"}) {
        for (const Row& row : db->Query("SELECT DISTINCT " + column + " FROM attempts")) {
            std::string text = ValidUtf8(row[0]);
            if (text != row[0])
                db->Run("UPDATE attempts SET " + column + " = ? WHERE " + column + " = ?",
                        {text, row[0]});
        }
    }
}

// The identities go in through a table of their own, so that the rows are
// updated in one pass however many lots there are.
void FillLotIds(Database* db) {
    std::vector<Row> lots = db->Query("SELECT DISTINCT lot FROM attempts WHERE lot_id = ''");
    if (lots.empty()) return;
    InTransaction(db, [&] {
        db->Run("CREATE TEMPORARY TABLE lot_ids (lot TEXT PRIMARY KEY, lot_id TEXT NOT NULL)");
        for (const Row& lot : lots) {
            char identity[kLotStemBytes];
            LotIdentity(lot[0].c_str(), identity);
            db->Run("INSERT INTO lot_ids (lot, lot_id) VALUES (?, ?)", {lot[0], identity});
        }
        db->Run("UPDATE attempts SET lot_id = (SELECT lot_ids.lot_id FROM lot_ids WHERE "
                "lot_ids.lot = attempts.lot) WHERE lot_id = ''");
        db->Run("DROP TABLE lot_ids");
    });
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
    // The lot's identity came later: a database of an earlier linereport
    // gets the column, and its rows (or rows an earlier linereport adds
    // still) get their identity from their lot.
    if (!HasLotIdColumn(db)) {
        try {
            InTransaction(db, [&] {
                db->Run("ALTER TABLE attempts ADD COLUMN lot_id TEXT NOT NULL DEFAULT ''");
                db->Run("DROP INDEX IF EXISTS attempts_by_board");
                MakeTextsUtf8(db);
            });
        } catch (const DatabaseError&) {
            if (!HasLotIdColumn(db)) throw;  // else another load did it first
        }
    }
    FillLotIds(db);
    db->Run("CREATE INDEX IF NOT EXISTS attempts_by_lot ON attempts (station, lot_id, board)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS station_directories (\n"
        "  station TEXT NOT NULL,\n"
        "  directory TEXT NOT NULL,\n"
        "  PRIMARY KEY (station, directory))");
}

long LoadRecords(Database* db, const std::vector<Record>& records, const std::string& directory) {
    long added = 0;
    InTransaction(db, [&] {
        std::vector<std::string> params;
        for (std::size_t start = 0; start < records.size(); start += kBatch) {
            std::size_t count = std::min(kBatch, records.size() - start);
            params.clear();
            for (std::size_t i = start; i < start + count; ++i) AddParams(records[i], &params);
            added += db->Run(InsertSql(count), params);
        }
        std::set<std::string> stations;
        for (const Record& r : records) stations.insert(r.station);
        for (const std::string& station : stations)
            db->Run(
                "INSERT INTO station_directories (station, directory) VALUES (?, ?) "
                "ON CONFLICT DO NOTHING",
                {station, ValidUtf8(directory)});
    });
    return added;
}

std::vector<NameClash> ReadNameClashes(Database* db) {
    std::vector<NameClash> clashes;
    for (const Row& row :
         db->Query("SELECT station, directory FROM station_directories WHERE station IN "
                   "(SELECT station FROM station_directories GROUP BY station HAVING COUNT(*) > 1) "
                   "ORDER BY station, directory")) {
        if (clashes.empty() || clashes.back().station != row[0]) clashes.push_back({row[0], {}});
        clashes.back().directories.push_back(row[1]);
    }
    return clashes;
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
    sql += " ORDER BY station, lot_id, board, day, power_on, seq";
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
        r.lotId = row[i++];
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
