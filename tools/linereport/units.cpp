#include "units.h"

#include <cstdint>
#include <map>
#include <tuple>


namespace linereport {
namespace {

using board_record::Ending;
using board_record::Label;

constexpr std::size_t kUnitsAStatement = 500;
// On PostgreSQL a unit's summary is written by one loader at a time: each
// takes the locks of the buckets its units fall in, in their order, and
// holds them to its transaction's end. Few enough for the server's table of
// locks with many loaders at once.
constexpr unsigned kUnitBuckets = 256;

unsigned BucketOf(const std::string& unit) {
    std::uint32_t hash = 2166136261u;  // FNV-1a: the same bucket in every loader
    for (unsigned char c : unit) hash = (hash ^ c) * 16777619u;
    return hash % kUnitBuckets;
}

// Takes the buckets' locks in their order, the server holding each to the
// transaction's end (those held already come again for nothing).
void LockBuckets(Database* db, const std::set<std::string>& units) {
    std::set<unsigned> buckets;
    for (const std::string& unit : units) buckets.insert(BucketOf(unit));
    std::string values;
    for (unsigned b : buckets) values += (values.empty() ? "(" : ", (") + std::to_string(b) + ")";
    db->Query("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(4104102, b) FROM (SELECT b FROM "
              "(VALUES " + values + ") v(b) ORDER BY b) o) l");
}

// An attempt's place among a unit's, as the report's SQL writes it: day,
// power-on and sequence in one text of fixed width.
std::string Place(const UnitAttempt& a) {
    return a.day + " " + a.powerOn + " " + std::to_string(a.sequence + 1000000);
}

bool Counted(const UnitAttempt& a) {
    return a.ending == Ending::kCounted || a.ending == Ending::kClosedOut;
}

std::string Marks(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i ? ", ?" : "?";
    return marks;
}

// The rows of a unit's summaries: its own, and what it adds to its day's.
struct Counts {
    long tested = 0, passed = 0, firstPass = 0, attempts = 0, retested = 0;
};

Counts CountsOf(const UnitFigures& u, int sign) {
    if (!u.tested) return {};
    return {sign, sign * long(u.passed), sign * long(u.firstPass), sign * long(u.tries),
            sign * long(u.tries > 1)};
}

void Add(Counts* to, const Counts& c) {
    to->tested += c.tested;
    to->passed += c.passed;
    to->firstPass += c.firstPass;
    to->attempts += c.attempts;
    to->retested += c.retested;
}

UnitFigures FromRow(const Row& row) {
    UnitFigures u;
    u.station = row[1];
    u.firstDay = row[2];
    u.lastDay = row[3];
    u.tested = row[4] == "1";
    u.passed = row[5] == "1";
    u.firstPass = row[6] == "1";
    u.tries = std::atoi(row[7].c_str());
    return u;
}

// Upserts of many rows, in statements of many rows: on SQLite of 32, whose
// statement it keeps prepared, and of the rows left over.
void Upsert(Database* db, const std::string& table, const std::string& columns, std::size_t width,
            const std::vector<std::string>& values, const std::string& onConflict) {
    std::string row = "(" + Marks(width) + ")";
    const std::size_t perStatement = db->Server() ? 1000 : 32;
    for (std::size_t at = 0; at < values.size(); at += perStatement * width) {
        std::size_t end = std::min(values.size(), at + perStatement * width);
        std::string rows;
        for (std::size_t i = at; i < end; i += width) rows += (rows.empty() ? "" : ", ") + row;
        db->Run("INSERT INTO " + table + " (" + columns + ") VALUES " + rows + " " + onConflict,
                std::vector<std::string>(values.begin() + long(at), values.begin() + long(end)));
    }
}

}  // namespace

UnitFigures CountUnit(const std::vector<UnitAttempt>& attempts) {
    UnitFigures u;
    // As the report's SQL takes them: the least place (and then label and
    // station) of the attempts that powered the slot is the first, the
    // greatest place (and label) of the labelled ones the final.
    std::string first, final;
    const UnitAttempt* firstAttempt = nullptr;
    const UnitAttempt* finalAttempt = nullptr;
    for (const UnitAttempt& a : attempts) {
        const std::string place = Place(a);
        if (u.firstDay.empty() || a.day < u.firstDay) u.firstDay = a.day;
        if (a.day > u.lastDay) u.lastDay = a.day;
        if (a.ending != Ending::kPowerOnFailed) {
            std::string key = place + (Counted(a) ? board_record::Word(a.label) : "") + "|" +
                              a.station;
            if (!firstAttempt || key < first) {
                first = key;
                firstAttempt = &a;
            }
        }
        if (Counted(a)) {
            std::string key = place + board_record::Word(a.label);
            if (!finalAttempt || key > final) {
                final = key;
                finalAttempt = &a;
            }
        }
    }
    if (firstAttempt) u.station = firstAttempt->station;
    if (!finalAttempt) return u;
    u.tested = true;
    u.passed = finalAttempt->label == Label::kQaOk;
    u.firstPass = Counted(*firstAttempt) && firstAttempt->label == Label::kQaOk;
    const std::string upTo = Place(*finalAttempt);
    for (const UnitAttempt& a : attempts)
        if (a.ending != Ending::kPowerOnFailed && Place(a) <= upTo) ++u.tries;
    return u;
}

void CreateUnitTables(Database* db) {
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_units (\n  unit TEXT PRIMARY KEY,\n"
        "  station TEXT NOT NULL,\n  first_day TEXT NOT NULL,\n  last_day TEXT NOT NULL,\n"
        "  tested INTEGER NOT NULL,\n  passed INTEGER NOT NULL,\n  first_pass INTEGER NOT NULL,\n"
        "  attempts INTEGER NOT NULL,\n  retested INTEGER NOT NULL)");
    // The few units with attempts on more than one day.
    db->Run("CREATE INDEX IF NOT EXISTS summary_units_spanning ON summary_units (first_day) WHERE "
            "first_day <> last_day");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_unit_days (\n  station TEXT NOT NULL,\n"
        "  day TEXT NOT NULL,\n  tested BIGINT NOT NULL,\n  passed BIGINT NOT NULL,\n"
        "  first_pass BIGINT NOT NULL,\n  attempts BIGINT NOT NULL,\n  retested BIGINT NOT NULL,\n"
        "  PRIMARY KEY (station, day))");
    db->Run("CREATE INDEX IF NOT EXISTS summary_unit_days_by_day ON summary_unit_days (day)");
}

std::set<std::string> UnitsOf(const std::vector<Record>& records) {
    std::set<std::string> units;
    for (const Record& r : records) {
        std::string unit = SerialKeyOf(r.serial);
        if (!unit.empty() && !r.QuickTest()) units.insert(unit);
    }
    return units;
}

void SummariseUnits(Database* db, const std::set<std::string>& units,
                    const std::vector<Record>* fresh) {
    if (units.empty()) return;
    std::vector<std::string> all(units.begin(), units.end());
    std::string seqscan;
    if (db->Server()) {
        LockBuckets(db, units);
        // A table that grows from empty within one load has no statistics
        // yet: the server would read every row to find a few units' attempts
        // rather than take their index.
        seqscan = db->Query("SELECT current_setting('enable_seqscan'), "
                            "set_config('enable_seqscan', 'off', true)")[0][0];
    }
    std::map<std::string, UnitFigures> before;
    std::map<std::string, std::vector<UnitAttempt>> attempts;
    for (std::size_t at = 0; at < all.size(); at += kUnitsAStatement) {
        std::vector<std::string> some(all.begin() + long(at),
                                      all.begin() + long(std::min(all.size(), at + kUnitsAStatement)));
        const std::string in = " IN (" + Marks(some.size()) + ")";
        // With the units' locks held, their rows and attempts are as others committed them.
        for (const Row& row : db->Query(
                 "SELECT unit, station, first_day, last_day, tested, passed, first_pass, attempts, "
                 "retested FROM summary_units WHERE unit" + in,
                 some))
            before[row[0]] = FromRow(row);
        // A unit without a row has no attempts but the fresh ones: whoever added
        // any made its row, and this one's earlier batches too. Only the others
        // are read, mostly none on a first load.
        if (fresh) {
            std::vector<std::string> held;
            for (const std::string& unit : some)
                if (before.count(unit)) held.push_back(unit);
            some.swap(held);
            if (some.empty()) continue;
        }
        db->Each("SELECT serial_key, station, day, power_on, seq, label, ending FROM attempts "
                 "WHERE serial_key IN (" + Marks(some.size()) + ") AND serial_key <> ''",
                 some, [&](const Row& row) {
                     UnitAttempt a;
                     a.station = row[1];
                     a.day = row[2];
                     a.powerOn = row[3];
                     a.sequence = std::atoi(row[4].c_str());
                     board_record::FromWord(row[5], &a.label);
                     board_record::FromWord(row[6], &a.ending);
                     attempts[row[0]].push_back(std::move(a));
                 });
    }
    if (db->Server()) db->Query("SELECT set_config('enable_seqscan', ?, true)", {seqscan});
    if (fresh)
        for (const Record& r : *fresh) {
            std::string unit = SerialKeyOf(r.serial);
            if (unit.empty() || r.QuickTest() || before.count(unit) || !units.count(unit))
                continue;
            UnitAttempt a;
            a.station = r.station;
            a.day = r.date;
            a.powerOn = r.powerOn;
            a.sequence = r.sequence;
            a.label = r.label;
            a.ending = r.ending;
            attempts[unit].push_back(std::move(a));
        }
    std::map<std::pair<std::string, std::string>, Counts> days;  // station, day: the change
    std::vector<std::string> rows;
    auto dayOf = [&](const UnitFigures& u, int sign) {
        if (u.tested && u.firstDay == u.lastDay) Add(&days[{u.station, u.firstDay}], CountsOf(u, sign));
    };
    for (const std::string& unit : all) {
        auto was = before.find(unit);
        if (was != before.end()) dayOf(was->second, -1);
        UnitFigures now = CountUnit(attempts[unit]);
        dayOf(now, 1);
        rows.insert(rows.end(), {unit, now.station, now.firstDay, now.lastDay,
                                 now.tested ? "1" : "0", now.passed ? "1" : "0",
                                 now.firstPass ? "1" : "0", std::to_string(now.tries),
                                 now.tries > 1 ? "1" : "0"});
    }
    const std::string columns =
        "unit, station, first_day, last_day, tested, passed, first_pass, attempts, retested";
    const std::string replace =
        "ON CONFLICT (unit) DO UPDATE SET station = excluded.station, first_day = "
        "excluded.first_day, last_day = excluded.last_day, tested = excluded.tested, passed = "
        "excluded.passed, first_pass = excluded.first_pass, attempts = excluded.attempts, "
        "retested = excluded.retested";
    if (db->Server()) {
        // By COPY, a row a unit, then in place of the rows held in one statement.
        std::string data;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            AppendCopyField(rows[i], &data);
            data += (i + 1) % 9 ? '\t' : '\n';
        }
        db->Run("CREATE TEMPORARY TABLE IF NOT EXISTS units_in (LIKE summary_units) ON COMMIT "
                "DELETE ROWS");
        db->Run("DELETE FROM units_in");
        db->Copy("COPY units_in (" + columns + ") FROM STDIN", data);
        db->Run("INSERT INTO summary_units (" + columns + ") SELECT " + columns +
                " FROM units_in " + replace);
    } else {
        Upsert(db, "summary_units", columns, 9, rows, replace);
    }
    // Changes, one a day: they add up whoever else changes the day meanwhile.
    std::vector<std::string> changes;
    for (const auto& [at, c] : days)
        changes.insert(changes.end(),
                       {at.first, at.second, std::to_string(c.tested), std::to_string(c.passed),
                        std::to_string(c.firstPass), std::to_string(c.attempts),
                        std::to_string(c.retested)});
    Upsert(db, "summary_unit_days", "station, day, tested, passed, first_pass, attempts, retested",
           7, changes,
           "ON CONFLICT (station, day) DO UPDATE SET tested = summary_unit_days.tested + "
           "excluded.tested, passed = summary_unit_days.passed + excluded.passed, first_pass = "
           "summary_unit_days.first_pass + excluded.first_pass, attempts = "
           "summary_unit_days.attempts + excluded.attempts, retested = "
           "summary_unit_days.retested + excluded.retested");
}

void RebuildUnits(Database* db) {
    db->Run("DELETE FROM summary_units");
    db->Run("DELETE FROM summary_unit_days");
    // A few thousand units at a time, in their order through their index, so
    // that memory stays small however many there are.
    const std::string page = "SELECT DISTINCT serial_key FROM attempts WHERE serial_key <> ''";
    const std::string order = " ORDER BY 1 LIMIT " + std::to_string(4 * kUnitsAStatement);
    std::vector<Row> rows = db->Query(page + order);
    while (!rows.empty()) {
        std::set<std::string> units;
        for (const Row& row : rows) units.insert(row[0]);
        SummariseUnits(db, units, nullptr);
        rows = db->Query(page + " AND serial_key > ?" + order, {*units.rbegin()});
    }
}

}  // namespace linereport
