#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "summaries.h"
#include "units.h"

namespace linereport {
namespace {

// Raised with every change to the tables and indexes: a database at this
// version is taken as it is, with one query.
constexpr int kSchemaVersion = 6;
// Serialises the making of the tables among loaders that start at once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4104100)";
// An earlier linereport keeps no summaries, and may still load into a
// database that a later one shares.
constexpr const char* kSummariesMadeAgain =
    "the summaries were made again from the records held: an earlier linereport, which keeps "
    "none, had loaded records";
constexpr int kTries = 8;  // a PostgreSQL transaction pushed out by another is tried again
constexpr std::size_t kCheckBytes = 4096;  // before the last whole line's end: a file rewritten in place
// Records that go to the database at a time: a file costs the memory of one
// batch, whatever its size.
constexpr std::size_t kBatchRecords = 8192;
constexpr std::size_t kReadBytes = 1 << 20;  // read from a file at a time

// The columns, in the order of the insert.
const char* const kColumns[] = {
    "station", "day", "power_on", "seq", "end_time", "operator", "lot", "lot_id", "board",
    "hw_reset", "device_id", "rom_checksum", "sw_reset", "irq", "dma", "fifo", "initial_status",
    "speaker", "mixer", "failure", "rom_sum", "optional_tests", "verdict", "label", "ending",
    "tenths", "serial", "serial_key", "digest"};

std::string ColumnList() {
    std::string list;
    for (const char* c : kColumns) list += (list.empty() ? "" : ", ") + std::string(c);
    return list;
}

// On SQLite, records go in this many to a statement: one statement a record
// spent more on the statement than on its row. As many as stay within the
// 999 parameters an SQLite before 3.32 takes, a column added or not.
constexpr std::size_t kRowsAStatement = std::min<std::size_t>(32, 999 / std::size(kColumns));

// The insert of that many records into table on SQLite. OR IGNORE leaves out a record
// held already, as ON CONFLICT DO NOTHING would; with it no row can end the
// statement half done, so SQLite keeps no journal of the statement's own,
// which for a statement of many rows it writes to a temporary file. No
// value bound is NULL: only the key is ever what leaves a row out.
std::string InsertSql(const std::string& table, std::size_t rows) {
    std::string row = "(";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) row += i ? ",?" : "?";
    row += ")";
    std::string sql = "INSERT OR IGNORE INTO " + table + " (" + ColumnList() + ") VALUES ";
    for (std::size_t i = 0; i < rows; ++i) sql += (i ? "," : "") + row;
    return sql;
}

// The values of a record made for its insert: its numbers, lot and serial identities and digest.
struct MadeValues {
    std::string sequence, lotId, board, tenths, serialKey, digest;
};

// Each value of a record with its digest, in the order of the columns;
// those made for the call are kept in *made, which must live until they are used.
template <typename Take>
void EachValue(const Record& r, std::int64_t digest, MadeValues* made, Take take) {
    made->sequence = std::to_string(r.sequence);
    made->lotId = LotIdOf(r);
    made->board = std::to_string(r.board);
    made->tenths = std::to_string(r.tenths);
    made->serialKey = SerialKeyOf(r.serial);
    made->digest = std::to_string(digest);
    const MadeValues& m = *made;
    for (const std::string* v :
         {&r.station, &r.date, &r.powerOn, &m.sequence, &r.end, &r.operatorId, &r.lot, &m.lotId,
          &m.board})
        take(*v);
    for (RowResult row : r.rows) take(board_record::Word(row));
    // The words of the file: a database of an earlier linereport holds the same.
    for (const std::string* v : {&r.failure, &r.romSum, &r.optionalTests}) take(*v);
    for (const char* word : {board_record::Word(r.verdict), board_record::Word(r.label),
                             board_record::Word(r.ending)})
        take(word);
    take(m.tenths);
    take(r.serial);
    take(m.serialKey);
    take(m.digest);
}

// The records in key order, byte by byte: loaders that write the same
// records take their locks in one order, so they wait for each other
// instead of deadlocking.
std::vector<const Record*> InKeyOrder(const std::vector<Record>& records) {
    std::vector<const Record*> sorted;
    for (const Record& r : records) sorted.push_back(&r);
    auto before = [](const Record* a, const Record* b) {
        return std::tie(a->station, a->date, a->powerOn, a->sequence) <
               std::tie(b->station, b->date, b->powerOn, b->sequence);
    };
    // A station writes its records in this order, mostly.
    if (!std::is_sorted(sorted.begin(), sorted.end(), before))
        std::sort(sorted.begin(), sorted.end(), before);
    return sorted;
}

// Whether the attempts hold rows that a linereport before the serial numbers
// loaded: their serials are not known (NULL). The index of those rows alone
// answers, so a database without any costs nothing.
bool HoldsUnknownSerials(Database* db) {
    return !db->Query("SELECT 1 FROM attempts WHERE serial IS NULL LIMIT 1").empty();
}

// The rows without their serial that are these records as an earlier
// linereport loaded them (the same key, with the digest of the fields it
// read) go, so that the records come in whole; the number gone.
long ForgetUnknownSerials(Database* db, const std::vector<Record>& records) {
    const char* sql =
        "DELETE FROM attempts WHERE station = ? AND day = ? AND power_on = ? AND seq = ? AND "
        "digest = ? AND serial IS NULL";
    auto earlier = [](const Record& r) {
        if (r.serial.empty()) return RecordDigest(r);
        Record without = r;
        without.serial.clear();
        return RecordDigest(without);
    };
    if (!db->Server()) {
        long gone = 0;
        for (const Record& r : records) {
            const std::string sequence = std::to_string(r.sequence),
                              digest = std::to_string(earlier(r));
            gone += db->RunViews(sql, {r.station, r.date, r.powerOn, sequence, digest});
        }
        return gone;
    }
    db->Run("CREATE TEMPORARY TABLE IF NOT EXISTS unknown_serials (station TEXT, day TEXT, "
            "power_on TEXT, seq INTEGER, digest BIGINT) ON COMMIT DELETE ROWS");
    db->Run("DELETE FROM unknown_serials");
    std::string data;
    for (const Record& r : records) {
        for (const std::string* v : {&r.station, &r.date, &r.powerOn}) {
            AppendCopyField(*v, &data);
            data += '\t';
        }
        data += std::to_string(r.sequence) + "\t" + std::to_string(earlier(r)) + "\n";
    }
    db->Copy("COPY unknown_serials FROM STDIN", data);
    return db->Run("DELETE FROM attempts a USING unknown_serials u WHERE a.serial IS NULL AND "
                   "a.station = u.station AND a.day = u.day AND a.power_on = u.power_on AND "
                   "a.seq = u.seq AND a.digest = u.digest");
}

// The records the table lacks, inside the caller's transaction; their
// digests are made here unless digests holds them, one a record.
long Insert(Database* db, const std::vector<Record>& records, const std::string& table = "attempts",
            const std::vector<std::int64_t>& digests = {}) {
    if (records.empty()) return 0;
    auto digestOf = [&](const Record* r) {
        return digests.size() == records.size() ? digests[std::size_t(r - records.data())]
                                                : RecordDigest(*r);
    };
    if (!db->Server()) {
        long added = 0;
        const std::string full = InsertSql(table, kRowsAStatement);
        std::vector<MadeValues> made(kRowsAStatement);
        std::vector<std::string_view> values;  // bound as they are, none copied
        for (std::size_t at = 0; at < records.size(); at += kRowsAStatement) {
            std::size_t rows = std::min(kRowsAStatement, records.size() - at);
            values.clear();
            for (std::size_t i = 0; i < rows; ++i) {
                const Record& r = records[at + i];
                EachValue(r, digestOf(&r), &made[i],
                          [&](std::string_view v) { values.push_back(v); });
            }
            // The last few: SQLite keeps a statement for each number of rows.
            added += db->RunViews(rows == kRowsAStatement ? full : InsertSql(table, rows), values);
        }
        return added;
    }
    std::string data;
    data.reserve(records.size() * 192);  // about a record's row
    MadeValues made;
    for (const Record* r : InKeyOrder(records)) {
        const char* separator = "";
        EachValue(*r, digestOf(r), &made, [&](std::string_view v) {
            data += separator;
            separator = "\t";
            AppendCopyField(v, &data);
        });
        data += '\n';
    }
    // Mostly the records are all new: they are written once, straight in.
    db->Run("SAVEPOINT straight_in");
    try {
        db->Copy("COPY " + table + " (" + ColumnList() + ") FROM STDIN", data);
        db->Run("RELEASE SAVEPOINT straight_in");
        return long(records.size());
    } catch (const DatabaseError& e) {
        if (e.state != "23505") throw;  // anything but a record held already
        db->Run("ROLLBACK TO SAVEPOINT straight_in");
    }
    // COPY cannot skip a record already held: the rows go to a table of the
    // session first, and from there in the same key order.
    db->Run("CREATE TEMPORARY TABLE IF NOT EXISTS incoming (LIKE attempts) ON COMMIT DELETE ROWS");
    db->Run("DELETE FROM incoming");  // an earlier batch's, or another table's
    db->Copy("COPY incoming (" + ColumnList() + ") FROM STDIN", data);
    return db->Run("INSERT INTO " + table + " (" + ColumnList() + ") SELECT " + ColumnList() +
                   " FROM incoming ORDER BY station COLLATE \"C\", day COLLATE \"C\", "
                   "power_on COLLATE \"C\", seq, digest ON CONFLICT DO NOTHING");
}

// The records of a batch: the lots' through their summaries, the quick tests
// (in no lot) into a table of their own. Inside the caller's transaction;
// the number added. A record that comes in whole in place of its row without
// the serial is not counted as new. digests, when given, are the records'.
long InsertRecords(Database* db, const std::vector<Record>& records,
                   const std::vector<std::int64_t>& digests = {}) {
    auto lots = [db](const std::vector<Record>& some, const std::vector<std::int64_t>& theirs) {
        if (some.empty()) return 0L;
        return InsertSummarised(db, some, [&] {
            long replaced = HoldsUnknownSerials(db) ? ForgetUnknownSerials(db, some) : 0;
            // A row held twice (an earlier linereport's beside this one's) goes too.
            return std::max(0L, Insert(db, some, "attempts", theirs) - replaced);
        });
    };
    // The units' summaries once the attempts that touch them are in.
    if (std::none_of(records.begin(), records.end(), [](const Record& r) { return r.QuickTest(); })) {
        long added = lots(records, digests);
        SummariseUnits(db, UnitsOf(records), &records);
        return added;
    }
    const bool given = digests.size() == records.size();
    std::vector<Record> lotRecords, quick;
    std::vector<std::int64_t> lotDigests, quickDigests;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool isQuick = records[i].QuickTest();
        (isQuick ? quick : lotRecords).push_back(records[i]);
        if (given) (isQuick ? quickDigests : lotDigests).push_back(digests[i]);
    }
    long added = lots(lotRecords, lotDigests);
    SummariseUnits(db, UnitsOf(lotRecords), &lotRecords);
    return added + Insert(db, quick, "quick_tests", quickDigests);
}

void Rollback(Database* db) {
    try {
        db->Run("ROLLBACK");
    } catch (const DatabaseError&) {
    }
}

// Runs work in a write transaction, again when PostgreSQL pushed it out.
template <typename Work>
auto InTransaction(Database* db, Work work) {
    for (int attempt = 1;; ++attempt) {
        db->BeginWrite();
        try {
            auto result = work();
            db->Run("COMMIT");
            return result;
        } catch (const DatabaseError& e) {
            Rollback(db);
            if (!e.Retryable() || attempt == kTries) throw;
            std::string what = e.what();
            // One write: another connection's load may be saying its lines.
            std::cerr << "linereport: " + what.substr(0, what.find('\n')) +
                             ": the transaction is tried again\n";
            usleep(useconds_t(attempt * 20000));  // let the other one finish first
        } catch (...) {
            Rollback(db);
            throw;
        }
    }
}

// FNV-1a of the bytes before the last whole line's end, as a text.
std::string CheckOf(int fd, std::size_t end, std::string* error) {
    std::size_t start = end > kCheckBytes ? end - kCheckBytes : 0;
    std::string bytes(end - start, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fd, &bytes[got], bytes.size() - got, off_t(start + got));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            *error = n < 0 ? std::strerror(errno) : "shorter than read before";
            return "";
        }
        got += std::size_t(n);
    }
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(hash);
}

// Feeds the parser the file's bytes from `from` up to `size` (its size when
// it was opened: what it grows by meanwhile is read next time), a piece at
// a time; each time a batch of records has gathered, and at the end, calls
// take with them (the parser's out(), its records and their digests). take
// returns false to stop the reading; so does this, with an empty *error then.
template <typename Take>
bool ReadBatches(int fd, std::size_t from, std::size_t size, RecordParser* parser,
                 std::size_t* taken, std::string* error, Take take) {
    // Kept from file to file: a fresh MiB each time is mapped, zeroed and unmapped again.
    thread_local std::string buffer;
    buffer.resize(std::min(kReadBytes, size > from ? size - from : 0));
    std::size_t at = from;
    auto give = [&] {
        FileRecords& batch = parser->out();
        bool more = take(batch);
        batch.records.clear();
        batch.digests.clear();
        if (!more) error->clear();
        return more;
    };
    while (at < size) {
        ssize_t n = pread(fd, buffer.data(), std::min(buffer.size(), size - at), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;  // cut meanwhile: the rest is read again next time
        at += std::size_t(n);
        if (!parser->Feed(std::string_view(buffer.data(), std::size_t(n)), error)) return false;
        if (parser->out().records.size() >= kBatchRecords && !give()) return false;
    }
    *taken = at;
    return parser->Finish(error) && give();
}

FileIdentity IdentityOf(const struct stat& info) {
    return {std::to_string(info.st_dev), std::to_string(info.st_ino),
            std::to_string(info.st_size),
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec)};
}

// The table of the attempts, by the name given.
std::string AttemptsTable(const std::string& name) {
    std::string rows;
    for (int row = 0; row < kRows; ++row)
        rows += std::string("  ") + board_record::RowColumn(row) + " TEXT NOT NULL,\n";
    return "CREATE TABLE IF NOT EXISTS " + name +
           " (\n"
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
           "  lot_id TEXT NOT NULL DEFAULT '',\n"
           // NULL: loaded by a linereport that read no serial numbers.
           "  serial TEXT,\n"
           // Its identity (SerialKeyOf), which the station tells serials apart by.
           "  serial_key TEXT,\n"
           // 0 until known: an earlier linereport's insert leaves it so.
           "  digest BIGINT NOT NULL DEFAULT 0,\n"
           "  PRIMARY KEY (station, day, power_on, seq, digest))";
}

// The attempts of an earlier linereport were keyed without their digests:
// the key gets them. SQLite cannot change a table's key, so there the rows
// move into a table with the new one.
void KeyByDigest(Database* db) {
    if (db->Server()) {
        db->Run("ALTER TABLE attempts ADD COLUMN digest BIGINT NOT NULL DEFAULT 0");
        std::string key = db->Query("SELECT conname FROM pg_constraint WHERE conrelid = "
                                    "'attempts'::regclass AND contype = 'p'")[0][0];
        db->Run("ALTER TABLE attempts DROP CONSTRAINT \"" + key + "\"");
        db->Run("ALTER TABLE attempts ADD PRIMARY KEY (station, day, power_on, seq, digest)");
        return;
    }
    std::string columns;
    for (const char* c : kColumns)
        if (std::string(c) != "digest" && std::string(c) != "serial" &&
            std::string(c) != "serial_key")
            columns += (columns.empty() ? "" : ", ") + std::string(c);
    db->Run(AttemptsTable("attempts_keyed"));
    db->Run("INSERT INTO attempts_keyed (" + columns + ") SELECT " + columns + " FROM attempts");
    db->Run("DROP TABLE attempts");
    db->Run("ALTER TABLE attempts_keyed RENAME TO attempts");
}

// Gives each row without its digest (of an earlier linereport) the one its
// fields make; a row that is then the very same as one held goes. A page of
// rows at a time, in key order, so that memory stays small.
void FillDigests(Database* db) {
    constexpr int kPage = 10000;
    std::string fields = "end_time, operator, lot, board, ";
    for (int row = 0; row < kRows; ++row)
        fields += std::string(board_record::RowColumn(row)) + ", ";
    fields += "failure, rom_sum, optional_tests, verdict, label, ending, tenths";
    const std::string page = "SELECT station, day, power_on, seq, " + fields +
                             " FROM attempts WHERE digest = 0";
    const std::string order =
        " ORDER BY station, day, power_on, seq LIMIT " + std::to_string(kPage);
    std::vector<Row> rows = db->Query(page + order);
    if (rows.empty()) return;
    db->Run("CREATE TEMPORARY TABLE digests (station TEXT NOT NULL, day TEXT NOT NULL, power_on "
            "TEXT NOT NULL, seq INTEGER NOT NULL, digest BIGINT NOT NULL, PRIMARY KEY (station, "
            "day, power_on, seq))");
    while (!rows.empty()) {
        std::string data;
        for (const Row& row : rows) {
            // The fields in the order of the file: station, date, power_on, then the rest.
            std::vector<std::string_view> own = {row[0], row[1], row[2]};
            for (std::size_t i = 4; i < row.size(); ++i) own.push_back(row[i]);
            std::string digest = std::to_string(FieldsDigest(own));
            if (!db->Server()) {
                db->Run("INSERT INTO digests VALUES (?, ?, ?, ?, ?)",
                        {row[0], row[1], row[2], row[3], digest});
                continue;
            }
            for (std::size_t i = 0; i < 4; ++i) {
                AppendCopyField(row[i], &data);
                data += '\t';
            }
            data += digest + "\n";
        }
        if (db->Server()) db->Copy("COPY digests FROM STDIN", data);
        const Row& last = rows.back();
        rows = db->Query(page + " AND (station, day, power_on, seq) > (?, ?, ?, ?)" + order,
                         {last[0], last[1], last[2], last[3]});
    }
    const std::string same =
        "d.station = attempts.station AND d.day = attempts.day AND d.power_on = "
        "attempts.power_on AND d.seq = attempts.seq";
    db->Run("DELETE FROM attempts WHERE digest = 0 AND EXISTS (SELECT 1 FROM digests d JOIN "
            "attempts b ON b.station = d.station AND b.day = d.day AND b.power_on = d.power_on "
            "AND b.seq = d.seq AND b.digest = d.digest WHERE " + same + ")");
    db->Run("UPDATE attempts SET digest = d.digest FROM digests d WHERE attempts.digest = 0 AND " +
            same);
    db->Run("DROP TABLE digests");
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
// updated in one pass however many lots there are. Runs in the schema's
// transaction.
void FillLotIds(Database* db) {
    std::vector<Row> lots = db->Query("SELECT DISTINCT lot FROM attempts WHERE lot_id = ''");
    if (lots.empty()) return;
    db->Run("CREATE TEMPORARY TABLE lot_ids (lot TEXT PRIMARY KEY, lot_id TEXT NOT NULL)");
    for (const Row& lot : lots)
        db->Run("INSERT INTO lot_ids (lot, lot_id) VALUES (?, ?)", {lot[0], LotIdOf(lot[0])});
    db->Run("UPDATE attempts SET lot_id = (SELECT lot_ids.lot_id FROM lot_ids WHERE "
            "lot_ids.lot = attempts.lot) WHERE lot_id = ''");
    db->Run("DROP TABLE lot_ids");
}

// The station directory each station name's records came from.
void NoteDirectory(Database* db, const std::vector<Record>& records,
                   const std::string& directory) {
    std::set<std::string> stations;
    for (const Record& r : records) stations.insert(r.station);
    for (const std::string& station : stations)
        db->Run(
            "INSERT INTO station_directories (station, directory) VALUES (?, ?) "
            "ON CONFLICT DO NOTHING",
            {station, ValidUtf8(directory)});
}

// Whether the database has the tables of this version (or a later one's),
// and no rows that an earlier linereport added without their lot's identity.
// Whether the summaries count every attempt is CompleteSummaries' question:
// a load that reports nothing need not count the attempts.
bool AtThisVersion(Database* db) {
    try {
        // MIN: SQLite then looks only at the index of the rows without identity or digest.
        std::vector<Row> rows = db->Query(
            "SELECT MAX(version), (SELECT MIN(lot) FROM attempts WHERE lot_id = '') IS NOT NULL "
            "OR (SELECT MIN(lot) FROM attempts WHERE digest = 0) IS NOT NULL "
            "FROM linereport_schema");
        bool incomplete = IsTrue(rows[0][1]);
        return std::atoi(rows[0][0].c_str()) >= kSchemaVersion && !incomplete;
    } catch (const DatabaseError&) {
        // No such table or column yet; anything worse shows in the making of the tables.
        return false;
    }
}

// The version of the tables held; 0 when the database has no such record.
int SchemaVersionHeld(Database* db) {
    bool table = db->Server()
                     ? IsTrue(db->Query("SELECT to_regclass('linereport_schema') IS NOT NULL")[0][0])
                     : db->Query("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                 "'linereport_schema'")[0][0] == "1";
    if (!table) return 0;
    return std::atoi(db->Query("SELECT MAX(version) FROM linereport_schema")[0][0].c_str());
}

}  // namespace

std::string CreateSchema(Database* db) {
    if (AtThisVersion(db)) return "";
    return InTransaction(db, [db] {
        if (db->Server()) db->Run(kSchemaLock);
        bool earlier = false;
        if (db->Server())
            earlier = db->Query("SELECT to_regclass('attempts') IS NOT NULL AND "
                                "to_regclass('linereport_schema') IS NULL")[0][0] == "t";
        else
            earlier = db->Query("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                "'attempts') = 1 AND (SELECT COUNT(*) FROM sqlite_master WHERE "
                                "name = 'linereport_schema') = 0")[0][0] == "1";
        db->Run(AttemptsTable("attempts"));
        // The lot's identity came later: a database of an earlier linereport
        // gets the column, and its rows (or rows an earlier linereport adds
        // still) get their identity from their lot.
        if (!HasColumn(db, "attempts", "lot_id")) {
            db->Run("ALTER TABLE attempts ADD COLUMN lot_id TEXT NOT NULL DEFAULT ''");
            MakeTextsUtf8(db);
        }
        // So did the digest in the key: an earlier one kept one of two
        // records of one station name and second, and dropped the other.
        // Each file is read whole once more, and what was dropped comes in.
        bool keyed = !HasColumn(db, "attempts", "digest");
        if (keyed) KeyByDigest(db);
        // So did the serial numbers and the quick tests, which an earlier
        // linereport did not load: its rows have no serial known (NULL), and
        // each file is read whole once more, so that each record comes in
        // whole in place of its row, and the quick tests join.
        int was = SchemaVersionHeld(db);
        bool withoutSerials = was > 0 && was < 6;
        if (!HasColumn(db, "attempts", "serial")) {
            db->Run("ALTER TABLE attempts ADD COLUMN serial TEXT");
            db->Run("ALTER TABLE attempts ADD COLUMN serial_key TEXT");
        }
        db->Run(AttemptsTable("quick_tests"));
        // A board's attempts by its serial, for its history and for units.
        db->Run("CREATE INDEX IF NOT EXISTS attempts_by_serial ON attempts (serial_key, day, "
                "power_on, seq) WHERE serial_key <> ''");
        db->Run("CREATE INDEX IF NOT EXISTS quick_tests_by_serial ON quick_tests (serial_key, day, "
                "power_on, seq) WHERE serial_key <> ''");
        db->Run("CREATE INDEX IF NOT EXISTS attempts_serial_unknown ON attempts (station) WHERE "
                "serial IS NULL");
        // Hold only the rows without their identity or digest, so that finding
        // none costs nothing however long the history.
        db->Run("CREATE INDEX IF NOT EXISTS attempts_without_lot_id ON attempts (lot) WHERE "
                "lot_id = ''");
        // Of the lot, which the key does not begin with: SQLite would find
        // the least station of the rows without a digest through the key,
        // reading all of it.
        db->Run("CREATE INDEX IF NOT EXISTS attempts_without_digest ON attempts (lot) WHERE "
                "digest = 0");
        FillLotIds(db);
        FillDigests(db);
        // A board's attempts in the order they were made: the report reads them so.
        db->Run("DROP INDEX IF EXISTS attempts_by_board");
        db->Run("DROP INDEX IF EXISTS attempts_by_lot");
        db->Run(
            "CREATE INDEX IF NOT EXISTS attempts_in_board_order ON attempts "
            "(station, lot_id, board, day, power_on, seq)");
        db->Run(
            "CREATE TABLE IF NOT EXISTS station_directories (\n"
            "  station TEXT NOT NULL,\n"
            "  directory TEXT NOT NULL,\n"
            "  PRIMARY KEY (station, directory))");
        db->Run(
            "CREATE TABLE IF NOT EXISTS source_files (\n"
            "  path TEXT PRIMARY KEY,\n"
            "  device TEXT NOT NULL,\n"
            "  inode TEXT NOT NULL,\n"
            "  size BIGINT NOT NULL,\n"
            "  mtime TEXT NOT NULL,\n"
            "  taken BIGINT NOT NULL,\n"
            "  whole_end BIGINT NOT NULL,\n"
            "  lines INTEGER NOT NULL,\n"
            "  records BIGINT NOT NULL,\n"
            "  header TEXT NOT NULL,\n"
            "  tail_check TEXT NOT NULL)");
        if (keyed || withoutSerials) db->Run("DELETE FROM source_files");
        CreateSummaryTables(db);
        CreateUnitTables(db);
        std::string note = earlier ? "the database was made by an earlier linereport: its "
                                     "records are kept, and each file is read whole once more"
                           : keyed ? "the database was made by an earlier linereport, which "
                                     "kept one of two records of one station name and second: "
                                     "its records are kept, and each file is read whole once "
                                     "more, so that those it left out come in"
                           : withoutSerials
                               ? "the database was made by an earlier linereport, which loaded "
                                 "no serial numbers and no quick tests: its records are kept, "
                                 "and each file is read whole once more, so that they come in"
                               : "";
        if (!SummariesComplete(db)) {
            RebuildSummaries(db);
            RebuildUnits(db);
            if (note.empty()) note = kSummariesMadeAgain;
        }
        db->Run("CREATE TABLE IF NOT EXISTS linereport_schema (version INTEGER NOT NULL)");
        const std::string version = std::to_string(kSchemaVersion);
        if (db->Query("SELECT COUNT(*) FROM linereport_schema")[0][0] == "0")
            db->Run("INSERT INTO linereport_schema (version) VALUES (?)", {version});
        else
            db->Run("UPDATE linereport_schema SET version = ? WHERE version < ?", {version, version});
        return note;
    });
}

std::string CompleteSummaries(Database* db) {
    if (SummariesComplete(db)) return "";
    return InTransaction(db, [db] {
        if (db->Server()) db->Run(kSchemaLock);
        if (SummariesComplete(db)) return std::string();  // another loader made them meanwhile
        RebuildSummaries(db);
        RebuildUnits(db);
        return std::string(kSummariesMadeAgain);
    });
}

long LoadRecords(Database* db, const std::vector<Record>& records, const std::string& directory) {
    return InTransaction(db, [&] {
        long added = InsertRecords(db, records);
        NoteDirectory(db, records, directory);
        return added;
    });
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

KnownFiles ReadKnownFiles(Database* db, const std::vector<std::string>& paths) {
    constexpr std::size_t kPerQuery = 500;  // well within the parameters a statement takes
    KnownFiles known;
    for (std::size_t from = 0; from < paths.size(); from += kPerQuery) {
        std::vector<std::string> keys;
        std::multimap<std::string, std::string> given;  // the real path: the paths as given
        std::string marks;
        for (std::size_t i = from; i < paths.size() && i < from + kPerQuery; ++i) {
            char resolved[PATH_MAX];
            keys.push_back(realpath(paths[i].c_str(), resolved) ? resolved : paths[i]);
            given.emplace(keys.back(), paths[i]);
            marks += marks.empty() ? "?" : ",?";
        }
        for (const Row& row : db->Query("SELECT path, device, inode, size, mtime, records FROM "
                                        "source_files WHERE path IN (" + marks + ")",
                                        keys)) {
            auto [first, last] = given.equal_range(row[0]);
            for (auto g = first; g != last; ++g)
                known[g->second] = {{row[1], row[2], row[3], row[4]}, std::atol(row[5].c_str())};
        }
    }
    return known;
}

bool Unchanged(const KnownFiles& known, const std::string& path) {
    auto k = known.find(path);
    struct stat info;
    return k != known.end() && stat(path.c_str(), &info) == 0 &&
           k->second.identity == IdentityOf(info);
}

bool ReadWhole(const std::string& path, ReadAhead* out) {
    *out = ReadAhead{};
    RecordFile file;
    std::string error;
    if (!file.Open(path, &error) || file.info().st_size > kMostAheadBytes) return false;
    RecordParser parser;
    parser.StartWhole();
    std::size_t taken = 0;
    std::vector<Record> records;  // all of them: the file is small
    std::vector<std::int64_t> digests;
    if (!ReadBatches(file.fd(), 0, std::size_t(file.info().st_size), &parser, &taken, &error,
                     [&](FileRecords& batch) {
                         records.insert(records.end(),
                                        std::make_move_iterator(batch.records.begin()),
                                        std::make_move_iterator(batch.records.end()));
                         digests.insert(digests.end(), batch.digests.begin(), batch.digests.end());
                         return true;
                     }))
        return false;
    out->read = std::move(parser.out());
    out->read.records = std::move(records);
    out->read.digests = std::move(digests);
    out->identity = IdentityOf(file.info());
    out->taken = taken;
    return true;
}

namespace {

// A file that cannot be read as a record file, found inside its
// transaction: it ends the transaction, which keeps nothing of the file.
struct FileProblem {};

// Whether the database holds a record that began in the second of one of
// these records, each the first of its second in a file's new lines: its
// sequence would go on from the file's earlier lines of that second, which
// only the whole file tells. One query a station, for the range of seconds
// the records span: new lines mostly begin after every record held.
bool HoldsTheirSeconds(Database* db, const std::vector<Record>& records) {
    using Second = std::pair<std::string, std::string>;  // day, power-on
    std::map<std::string, std::set<Second>> seconds;
    for (const Record& r : records)
        if (r.sequence == 0) seconds[r.station].emplace(r.date, r.powerOn);
    for (const auto& [station, own] : seconds) {
        const Second &first = *own.begin(), &last = *own.rbegin();
        bool held = false;
        // The quick tests count in the sequence too.
        for (const char* table : {"attempts", "quick_tests"})
            db->Each(std::string("SELECT DISTINCT day, power_on FROM ") + table +
                         " WHERE station = ? AND (day, power_on) >= (?, ?) AND "
                         "(day, power_on) <= (?, ?)",
                     {station, first.first, first.second, last.first, last.second},
                     [&](const Row& row) { held = held || own.count({row[0], row[1]}); });
        if (held) return true;
    }
    return false;
}

}  // namespace

bool LoadFile(Database* db, const std::string& path, FileLoad* out, std::string* error,
              const KnownFiles* known, ReadAhead* ahead) {
    *out = FileLoad{};
    RecordFile file;
    if (!file.Open(path, error)) return false;
    FileIdentity now = IdentityOf(file.info());
    std::size_t size = std::size_t(file.info().st_size);
    if (known) {
        auto k = known->find(path);
        if (k != known->end() && k->second.identity == now) {
            out->how = FileLoad::How::kUnchanged;
            out->records = k->second.records;
            return true;
        }
    }
    char resolved[PATH_MAX];
    std::string key = realpath(path.c_str(), resolved) ? resolved : path;
    const std::string directory = StationDirectory(path);

    try {
        return InTransaction(db, [&] {
            *out = FileLoad{};
            if (db->Server()) db->Run("SELECT pg_advisory_xact_lock(hashtext(?))", {key});
            std::vector<Row> known = db->Query(
                "SELECT device, inode, size, mtime, whole_end, lines, records, header, tail_check "
                "FROM source_files WHERE path = ?",
                {key});
            // Each batch's records into the database, with their summaries.
            auto load = [&](const FileRecords& batch) {
                const std::vector<Record>& records = batch.records;
                out->added += InsertRecords(db, records, batch.digests);
                NoteDirectory(db, records, directory);
                for (const Record& r : records) out->stations.insert(r.station);
            };
            RecordParser parser;
            std::size_t taken = 0;
            long before = 0;
            bool tail = false;
            if (!known.empty()) {
                const Row& k = known[0];
                if (FileIdentity{k[0], k[1], k[2], k[3]} == now) {
                    out->how = FileLoad::How::kUnchanged;
                    out->records = std::atol(k[6].c_str());
                    return true;
                }
                std::size_t end = std::size_t(std::atoll(k[4].c_str()));
                std::string problem;
                tail = k[0] == now.device && k[1] == now.inode && size >= end &&
                       CheckOf(file.fd(), end, &problem) == k[8];
                if (tail) {
                    if (!parser.StartTail(k[7], end, std::atoi(k[5].c_str()), error)) return false;
                    // A new line that began in the same second as a record the
                    // database holds is read again with the whole file.
                    db->Run("SAVEPOINT tail");
                    bool whole = false;
                    if (!ReadBatches(file.fd(), end, size, &parser, &taken, error,
                                     [&](FileRecords& batch) {
                                         if ((whole = HoldsTheirSeconds(db, batch.records)))
                                             return false;
                                         load(batch);
                                         return true;
                                     })) {
                        if (!whole) throw FileProblem();
                        db->Run("ROLLBACK TO SAVEPOINT tail");
                        tail = false;
                        *out = FileLoad{};
                    }
                    db->Run("RELEASE SAVEPOINT tail");
                    if (tail) {
                        out->how = FileLoad::How::kTail;
                        before = std::atol(k[6].c_str());
                    }
                }
            }
            bool readAhead = !tail && ahead && ahead->identity == now;
            if (readAhead) {
                taken = ahead->taken;
                out->read = std::move(ahead->read);
                out->read.count = long(out->read.records.size());
                ahead = nullptr;  // a transaction tried again reads the file itself
                load(out->read);
                out->read.records.clear();
                out->read.digests.clear();
            } else if (!tail) {
                parser.StartWhole();
                if (!ReadBatches(file.fd(), 0, size, &parser, &taken, error,
                                 [&](FileRecords& batch) {
                                     load(batch);
                                     return true;
                                 }))
                    throw FileProblem();
            }
            if (!readAhead) out->read = std::move(parser.out());
            FileRecords& read = out->read;
            out->records = before + read.count;
            std::string problem;
            std::string check = CheckOf(file.fd(), read.wholeEnd, &problem);
            if (!problem.empty()) {
                *error = problem;
                throw FileProblem();
            }
            db->Run(
                "INSERT INTO source_files (path, device, inode, size, mtime, taken, whole_end, "
                "lines, records, header, tail_check) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (path) DO UPDATE SET device = excluded.device, "
                "inode = excluded.inode, size = excluded.size, mtime = excluded.mtime, "
                "taken = excluded.taken, whole_end = excluded.whole_end, "
                "lines = excluded.lines, records = excluded.records, "
                "header = excluded.header, tail_check = excluded.tail_check",
                {key, now.device, now.inode, now.size, now.mtime, std::to_string(taken),
                 std::to_string(read.wholeEnd), std::to_string(read.lines),
                 std::to_string(out->records), read.header, check});
            return true;
        });
    } catch (const FileProblem&) {
        return false;  // *error says why; nothing of the file was kept
    }
}

}  // namespace linereport
