#include "summaries.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <tuple>
#include <utility>

namespace linereport {
namespace {

using board_record::Ending;
using board_record::Label;

// Each lot's rows, found by station and lot to be replaced as a whole.
const char* const kLotTables[] = {
    "summary_lot_days",   "summary_lot_hours",    "summary_lot_attempts", "summary_failed_boards",
    "summary_lot_names",  "summary_day_boards",   "summary_day_attempts", "summary_day_times",
    "summary_day_names",  "summary_spanning_boards"};
// Of those, the ones a report over a range of days reads by day.
const char* const kDayTables[] = {"summary_failed_boards", "summary_day_boards",
                                  "summary_day_attempts", "summary_day_times", "summary_day_names"};

using Start = std::pair<std::string, int>;  // power-on, sequence

struct Counts {
    long tested = 0, passed = 0, firstPass = 0, attempts = 0, retested = 0;
    void Add(const Counts& c) {
        tested += c.tested;
        passed += c.passed;
        firstPass += c.firstPass;
        attempts += c.attempts;
        retested += c.retested;
    }
};

struct FailedBoard {
    int board = 0;
    std::string day, powerOn;
    int item = -1;
    std::string failure;
    long attempts = 0;
};

// A tested board whose attempts began on more than one day: a range of days
// that cuts them counts it from its attempts in the range.
struct SpanningBoard {
    int board = 0;
    std::string firstDay, lastDay;
};

// One lot at one station, as the report counts it: over the whole history,
// and by day for a report over a range of days.
struct LotSummary {
    std::map<std::pair<std::string, std::string>, Counts> days;  // by the label's day, operator
    std::map<std::string, Counts> hours;                         // by the label's hour
    // Attempts and their tenths by operator, item and failure line.
    std::map<std::tuple<std::string, int, std::string>, std::pair<long, long>, std::less<>>
        attempts;
    std::vector<FailedBoard> failed;
    std::map<int, long> times;  // a tested board's tenths: boards
    std::string last;           // the latest day, power-on and lot as typed
    // By day. The boards whose attempts all began on one day, by that day,
    // the hour of their final attempt and its operator; their test times.
    std::map<std::tuple<std::string, std::string, std::string>, Counts> dayBoards;
    std::map<std::pair<std::string, int>, long> dayTimes;
    // Every attempt by its day, operator, item and failure line.
    std::map<std::tuple<std::string, std::string, int, std::string>, std::pair<long, long>>
        dayAttempts;
    std::map<std::string, std::string> dayLast;  // the latest of each day, as last
    std::vector<SpanningBoard> spanning;
};

bool InBoardOrder(const Record* a, const Record* b) {
    return std::tie(a->board, a->date, a->powerOn, a->sequence) <
           std::tie(b->board, b->date, b->powerOn, b->sequence);
}

using Attempts = std::vector<const Record*>;  // a lot's, none copied

Attempts Pointers(const std::vector<Record>& records) {
    Attempts out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(&r);
    return out;
}

// A board is tested by its attempts that got a label; its final attempt is
// the last of them, and what came after it counts for nothing. It passed
// first time when its first attempt that powered the slot ended with QA OK.
LotSummary Summarise(Attempts lot) {
    std::sort(lot.begin(), lot.end(), InBoardOrder);
    LotSummary s;
    static const std::string kNoLine;
    const Record* last = nullptr;
    for (const Record* r : lot) {
        int item = ItemOf(*r);
        auto key = std::forward_as_tuple(r->operatorId, item, item >= 0 ? r->failure : kNoLine);
        auto a = s.attempts.find(key);
        if (a == s.attempts.end()) a = s.attempts.emplace(key, std::make_pair(0L, 0L)).first;
        ++a->second.first;
        a->second.second += r->tenths;
        auto& day = s.dayAttempts[{r->date, r->operatorId, item, item >= 0 ? r->failure : kNoLine}];
        ++day.first;
        day.second += r->tenths;
        std::string& dayLast = s.dayLast[r->date];
        dayLast = std::max(dayLast, r->date + r->powerOn + r->lot);
        if (!last ||
            std::tie(r->date, r->powerOn, r->lot) > std::tie(last->date, last->powerOn, last->lot))
            last = r;
    }
    if (last) s.last = last->date + last->powerOn + last->lot;
    for (std::size_t from = 0, to; from < lot.size(); from = to) {
        to = from;
        std::size_t final = lot.size();
        const Record* first = nullptr;
        for (; to < lot.size() && lot[to]->board == lot[from]->board; ++to) {
            const Record& r = *lot[to];
            if (r.Counted()) final = to;
            if (!first && r.ending != Ending::kPowerOnFailed) first = &r;
        }
        if (final == lot.size()) continue;  // never labelled: not tested
        const Record& f = *lot[final];
        Counts c;
        int tenths = 0;
        for (std::size_t i = from; i <= final; ++i) {
            tenths += lot[i]->tenths;
            if (lot[i]->ending != Ending::kPowerOnFailed) ++c.attempts;
        }
        c.tested = 1;
        c.passed = f.label == Label::kQaOk;
        c.firstPass = first && first->Counted() && first->label == Label::kQaOk;
        c.retested = c.attempts > 1;
        s.days[{f.date, f.operatorId}].Add(c);
        s.hours[f.powerOn.substr(0, 2)].Add(c);
        ++s.times[tenths];
        // In board order, then by day: the first and the last attempt's days.
        const std::string &firstDay = lot[from]->date, &lastDay = lot[to - 1]->date;
        if (firstDay == lastDay) {
            s.dayBoards[{f.date, f.powerOn.substr(0, 2), f.operatorId}].Add(c);
            ++s.dayTimes[{f.date, tenths}];
        } else {
            s.spanning.push_back({f.board, firstDay, lastDay});
        }
        if (!c.passed)
            s.failed.push_back({f.board, f.date, f.powerOn, ItemOf(f), f.failure, c.attempts});
    }
    return s;
}

int Clock(const std::string& hhmmss) {
    auto part = [&](std::size_t at) { return std::atoi(hhmmss.substr(at, 2).c_str()); };
    return hhmmss.size() < 8 ? 0 : part(0) * 3600 + part(3) * 60 + part(6);
}

// A station's day: the seconds from one power-on to the next, breaks left out.
long ShiftSeconds(std::vector<Start>* starts) {
    std::sort(starts->begin(), starts->end());
    long seconds = 0;
    for (std::size_t i = 1; i < starts->size(); ++i) {
        int gap = Clock((*starts)[i].first) - Clock((*starts)[i - 1].first);
        if (!IsBreak(gap)) seconds += gap;
    }
    return seconds;
}

std::string AttemptColumns() {
    std::string columns = "board, day, power_on, seq, operator, lot, ";
    for (int row = 0; row < kRows; ++row)
        columns += std::string(board_record::RowColumn(row)) + ", ";
    return columns + "failure, verdict, label, ending, tenths";
}

// Keys of one station in statements of at most `most`: "station = ? AND
// column IN (?, ...)", and the parameters.
template <typename Each>
void InChunks(const std::string& station, const std::string& column,
              const std::vector<std::string>& keys, std::size_t most, Each each) {
    for (std::size_t at = 0; at < keys.size(); at += most) {
        std::size_t end = std::min(keys.size(), at + most);
        std::string sql = "station = ? AND " + column + " IN (";
        std::vector<std::string> params{station};
        for (std::size_t i = at; i < end; ++i) {
            sql += i == at ? "?" : ", ?";
            params.push_back(keys[i]);
        }
        each(sql + ")", params);
    }
}

template <typename Value>
std::vector<std::string> KeysOf(const std::map<std::string, Value>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

constexpr std::size_t kKeysAStatement = 500;

// The attempts of a station's lots, by lot.
std::map<std::string, std::vector<Record>> FetchLots(Database* db, const std::string& station,
                                                     const std::vector<std::string>& lotIds) {
    std::map<std::string, std::vector<Record>> lots;
    InChunks(station, "lot_id", lotIds, kKeysAStatement,
             [&](const std::string& where, const std::vector<std::string>& params) {
                 db->Each("SELECT lot_id, " + AttemptColumns() + " FROM attempts WHERE " + where,
                          params, [&](const Row& row) {
                              Record r;
                              r.station = station;
                              r.lotId = row[0];
                              r.board = std::atoi(row[1].c_str());
                              r.date = row[2];
                              r.powerOn = row[3];
                              r.sequence = std::atoi(row[4].c_str());
                              r.operatorId = row[5];
                              r.lot = row[6];
                              for (int i = 0; i < kRows; ++i)
                                  board_record::FromWord(row[7 + i], &r.rows[i]);
                              r.failure = row[7 + kRows];
                              board_record::FromWord(row[8 + kRows], &r.verdict);
                              board_record::FromWord(row[9 + kRows], &r.label);
                              board_record::FromWord(row[10 + kRows], &r.ending);
                              r.tenths = std::atoi(row[11 + kRows].c_str());
                              lots[r.lotId].push_back(std::move(r));
                          });
             });
    return lots;
}

// The power-ons of a station's days, by day.
std::map<std::string, std::vector<Start>> FetchDays(Database* db, const std::string& station,
                                                    const std::vector<std::string>& days) {
    std::map<std::string, std::vector<Start>> starts;
    InChunks(station, "day", days, kKeysAStatement,
             [&](const std::string& where, const std::vector<std::string>& params) {
                 db->Each("SELECT day, power_on, seq FROM attempts WHERE " + where, params,
                          [&](const Row& row) {
                              starts[row[0]].emplace_back(row[1], std::atoi(row[2].c_str()));
                          });
             });
    return starts;
}

// The statements of one step: on SQLite each runs alone, which costs no
// round trip; a server takes them as the parts of as few statements as
// their parameters allow, each part a sub-statement of one WITH, when
// Flush is called.
class Batch {
   public:
    explicit Batch(Database* db) : db_(db) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void Add(const std::string& sql, const std::vector<std::string>& params) {
        if (!db_->Server()) {
            db_->Run(sql, params);
            return;
        }
        if (!parts_.empty() && params_.size() + params.size() > kMostParameters) Flush();
        parts_.push_back(sql);
        params_.insert(params_.end(), params.begin(), params.end());
    }

    void Flush() {
        if (parts_.empty()) return;
        std::string sql;
        for (std::size_t i = 0; i + 1 < parts_.size(); ++i)
            sql += (i ? ", p" : "WITH p") + std::to_string(i) + " AS (" + parts_[i] + ")";
        db_->Run(sql + (sql.empty() ? "" : " ") + parts_.back(), params_);
        parts_.clear();
        params_.clear();
    }

   private:
    static constexpr std::size_t kMostParameters = 30000;  // PostgreSQL takes 65535
    Database* db_;
    std::vector<std::string> parts_, params_;
};

// Rows into a table: on a server by COPY, or in a statement of many rows when
// they change rows held (tail); on SQLite in statements of 32 rows.
void InsertRows(Database* db, Batch* batch, const std::string& table, const std::string& columns,
                const std::vector<std::string>& values, const std::string& tail = "") {
    std::size_t width = std::size_t(std::count(columns.begin(), columns.end(), ',') + 1);
    if (values.empty()) return;
    if (db->Server() && tail.empty()) {
        std::string data;
        for (std::size_t i = 0; i < values.size(); ++i) {
            AppendCopyField(values[i], &data);
            data += (i + 1) % width ? '\t' : '\n';
        }
        db->Copy("COPY " + table + " (" + columns + ") FROM STDIN", data);
        return;
    }
    std::string row = "(";
    for (std::size_t i = 0; i < width; ++i) row += i ? ",?" : "?";
    row += ")";
    // SQLite keeps a statement for each number of rows: the same few come again.
    const std::size_t perStatement = db->Server() ? 1000 : 32;
    std::vector<std::string> params;
    for (std::size_t at = 0; at < values.size(); at += perStatement * width) {
        std::size_t end = std::min(values.size(), at + perStatement * width);
        std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
        for (std::size_t i = at; i < end; i += width) sql += (i == at ? "" : ",") + row;
        params.assign(values.begin() + long(at), values.begin() + long(end));
        batch->Add(sql + tail, params);
    }
}

using Times = std::map<std::pair<std::string, int>, long>;  // station, tenths: boards

void AddTimes(const std::string& station, const LotSummary& s, long sign, Times* times) {
    for (const auto& [tenths, boards] : s.times) (*times)[{station, tenths}] += sign * boards;
}

// The summaries' rows of lots and days, written together: a few statements
// for a file's records, however many lots and days they touch.
class SummaryRows {
   public:
    void Lot(const std::string& station, const std::string& lotId, const LotSummary& s) {
        lots_[station].push_back(lotId);
        for (const auto& [key, c] : s.days) {
            days_.insert(days_.end(), {station, lotId, key.first, key.second});
            AddCounts(c, &days_);
        }
        for (const auto& [hour, c] : s.hours) {
            hours_.insert(hours_.end(), {station, lotId, hour});
            AddCounts(c, &hours_);
        }
        for (const auto& [key, n] : s.attempts)
            attempts_.insert(attempts_.end(),
                             {station, lotId, std::get<0>(key), std::to_string(std::get<1>(key)),
                              std::get<2>(key), std::to_string(n.first), std::to_string(n.second)});
        for (const FailedBoard& f : s.failed)
            failed_.insert(failed_.end(),
                           {station, lotId, std::to_string(f.board), f.day, f.powerOn,
                            std::to_string(f.item), f.failure, std::to_string(f.attempts)});
        if (!s.last.empty()) names_.insert(names_.end(), {station, lotId, s.last});
        for (const auto& [key, c] : s.dayBoards) {
            dayBoards_.insert(dayBoards_.end(), {station, lotId, std::get<0>(key), std::get<1>(key),
                                                 std::get<2>(key)});
            AddCounts(c, &dayBoards_);
        }
        // A day's test times in one row, "TENTHS:BOARDS ..." in the order of
        // the tenths: a hundred rows a day else, each written and read again.
        std::string day, times;
        auto flush = [&] {
            if (!times.empty()) dayTimes_.insert(dayTimes_.end(), {station, lotId, day, times});
            times.clear();
        };
        for (const auto& [key, boards] : s.dayTimes) {
            if (key.first != day) {
                flush();
                day = key.first;
            }
            times += (times.empty() ? "" : " ") + std::to_string(key.second) + ":" +
                     std::to_string(boards);
        }
        flush();
        for (const auto& [key, n] : s.dayAttempts)
            dayAttempts_.insert(dayAttempts_.end(),
                                {station, lotId, std::get<0>(key), std::get<1>(key),
                                 std::to_string(std::get<2>(key)), std::get<3>(key),
                                 std::to_string(n.first), std::to_string(n.second)});
        for (const auto& [day, last] : s.dayLast)
            dayNames_.insert(dayNames_.end(), {station, lotId, day, last});
        for (const SpanningBoard& b : s.spanning)
            spanning_.insert(spanning_.end(),
                             {station, lotId, std::to_string(b.board), b.firstDay, b.lastDay});
    }
    void Day(const std::string& station, const std::string& day, std::vector<Start>* starts) {
        stationDays_[station].push_back(day);
        if (starts->empty()) return;
        long seconds = ShiftSeconds(starts);
        // Written with the day tables: a linereport that keeps none leaves 0.
        shifts_.insert(shifts_.end(), {station, day, std::to_string(starts->size()),
                                       std::to_string(seconds), "1"});
    }
    Times* times() { return &times_; }

    // Replaces the rows of the lots and days given.
    void Write(Database* db) {
        {
            Batch deletes(db);
            for (const auto& [station, lotIds] : lots_)
                InChunks(station, "lot_id", lotIds, kKeysAStatement,
                         [&](const std::string& where, const std::vector<std::string>& params) {
                             for (const char* table : kLotTables)
                                 deletes.Add(
                                     std::string("DELETE FROM ") + table + " WHERE " + where,
                                     params);
                         });
            for (const auto& [station, days] : stationDays_)
                InChunks(station, "day", days, kKeysAStatement,
                         [&](const std::string& where, const std::vector<std::string>& params) {
                             deletes.Add("DELETE FROM summary_station_days WHERE " + where, params);
                         });
            deletes.Flush();
        }
        Batch inserts(db);
        InsertRows(db, &inserts, "summary_lot_days",
                   "station, lot_id, day, operator, tested, passed, first_pass, attempts, retested",
                   days_);
        InsertRows(db, &inserts, "summary_lot_hours",
                   "station, lot_id, hour, tested, passed, first_pass, attempts, retested", hours_);
        InsertRows(db, &inserts, "summary_lot_attempts",
                   "station, lot_id, operator, item, line, attempts, tenths", attempts_);
        InsertRows(db, &inserts, "summary_failed_boards",
                   "station, lot_id, board, day, power_on, item, failure, attempts", failed_);
        InsertRows(db, &inserts, "summary_lot_names", "station, lot_id, last", names_);
        InsertRows(db, &inserts, "summary_day_boards",
                   "station, lot_id, day, hour, operator, tested, passed, first_pass, attempts, "
                   "retested",
                   dayBoards_);
        InsertRows(db, &inserts, "summary_day_times", "station, lot_id, day, times", dayTimes_);
        InsertRows(db, &inserts, "summary_day_attempts",
                   "station, lot_id, day, operator, item, line, attempts, tenths", dayAttempts_);
        InsertRows(db, &inserts, "summary_day_names", "station, lot_id, day, last", dayNames_);
        InsertRows(db, &inserts, "summary_spanning_boards",
                   "station, lot_id, board, first_day, last_day", spanning_);
        InsertRows(db, &inserts, "summary_station_days",
                   "station, day, attempts, shift_seconds, with_days", shifts_);
        std::vector<std::string> v;
        for (const auto& [key, boards] : times_)
            if (boards != 0)
                v.insert(v.end(), {key.first, std::to_string(key.second), std::to_string(boards)});
        // Deltas, one a key: a statement may not change a row twice.
        InsertRows(db, &inserts, "summary_station_times", "station, tenths, boards", v,
                   " ON CONFLICT (station, tenths) DO UPDATE SET boards = "
                   "summary_station_times.boards + excluded.boards");
        inserts.Flush();
        *this = SummaryRows();
    }

   private:
    static void AddCounts(const Counts& c, std::vector<std::string>* values) {
        for (long n : {c.tested, c.passed, c.firstPass, c.attempts, c.retested})
            values->push_back(std::to_string(n));
    }

    std::map<std::string, std::vector<std::string>> lots_, stationDays_;
    std::vector<std::string> days_, hours_, attempts_, failed_, names_, shifts_;
    std::vector<std::string> dayBoards_, dayTimes_, dayAttempts_, dayNames_, spanning_;
    Times times_;
};

// A station's lots and days that a file's records touch, with those records.
struct Touched {
    std::map<std::string, Attempts> lots;
    std::map<std::string, std::vector<Start>> days;
};

// The attempts the database holds of a station's lots and days.
struct Held {
    std::map<std::string, std::vector<Record>> lots;
    std::map<std::string, std::vector<Start>> days;
};

// The test times of the boards of a station's lots as they were: the lots'
// summaries are made again with the boards as they are now.
void TakeAwayTimes(const std::string& station, const Held& was, SummaryRows* rows) {
    for (const auto& [lotId, old] : was.lots)
        AddTimes(station, Summarise(Pointers(old)), -1, rows->times());
}

}  // namespace

std::string ItemSql() {
    // A word of the record as an SQL literal; no word holds a quote.
    auto sql = [](const char* word) { return std::string("'") + word + "'"; };
    std::string out = "CASE";
    for (int i = 0; i < kRows; ++i)
        out += std::string(" WHEN ") + board_record::RowColumn(i) + " = " +
               sql(board_record::Word(RowResult::kFail)) + " THEN " + std::to_string(i);
    return out + " WHEN verdict = " + sql(board_record::Word(board_record::Verdict::kFail)) +
           " THEN " + std::to_string(kRows) + " WHEN ending = " +
           sql(board_record::Word(Ending::kStopped)) + " THEN " + std::to_string(kRows + 1) +
           " WHEN ending = " + sql(board_record::Word(Ending::kPowerOnFailed)) + " THEN " +
           std::to_string(kRows + 2) + " ELSE -1 END";
}

std::string ItemName(int item) {
    static const char* const kOtherItems[] = {"Interactive tests", "Stopped", "Fixture power-on"};
    if (item < 0) return "";
    return item < kRows ? kRowNames[item] : kOtherItems[item - kRows];
}

std::string IsBreakSql(const std::string& gapSeconds) {
    return "(" + gapSeconds + " > " + std::to_string(kBreakSeconds) + ")";
}

int ItemOf(const Record& r) {
    for (int i = 0; i < kRows; ++i)
        if (r.rows[i] == RowResult::kFail) return i;
    if (r.verdict == board_record::Verdict::kFail) return kRows;
    if (r.ending == Ending::kStopped) return kRows + 1;
    if (r.ending == Ending::kPowerOnFailed) return kRows + 2;
    return -1;
}

// A COUNT of the attempts on PostgreSQL reads every row of them. The server
// keeps each station's count itself instead, in triggers, so that it stays
// true whoever adds or removes attempts, an earlier linereport included.
void CreateAttemptCounts(Database* db) {
    // SQLite counts the entries of its smallest index: one of the sequence
    // alone, a few bytes an attempt, is counted in 5 ms a million.
    if (!db->Server())
        db->Run("CREATE INDEX IF NOT EXISTS attempts_counted ON attempts (seq)");
    if (!db->Server() || db->Query("SELECT to_regclass('attempt_counts') IS NOT NULL")[0][0] == "t")
        return;
    // No attempt comes in between the count and the triggers.
    db->Run("LOCK TABLE attempts IN SHARE ROW EXCLUSIVE MODE");
    db->Run("CREATE TABLE attempt_counts (station TEXT PRIMARY KEY, attempts BIGINT NOT NULL)");
    // One statement's rows at once: a COPY of a file costs one aggregate.
    db->Run(
        "CREATE OR REPLACE FUNCTION linereport_count_attempts() RETURNS trigger "
        "LANGUAGE plpgsql AS $$\n"
        "BEGIN\n"
        "  IF TG_OP = 'INSERT' THEN\n"
        "    INSERT INTO attempt_counts SELECT station, COUNT(*) FROM new_rows GROUP BY station\n"
        "      ORDER BY station ON CONFLICT (station) DO UPDATE\n"
        "      SET attempts = attempt_counts.attempts + excluded.attempts;\n"
        "  ELSIF TG_OP = 'DELETE' THEN\n"
        "    UPDATE attempt_counts c SET attempts = c.attempts - d.n FROM (SELECT station,\n"
        "      COUNT(*) AS n FROM old_rows GROUP BY station) d WHERE c.station = d.station;\n"
        "  ELSE\n"
        "    DELETE FROM attempt_counts;\n"
        "  END IF;\n"
        "  RETURN NULL;\n"
        "END $$");
    // Triggers may be left from a table of counts dropped by hand.
    for (const char* trigger :
         {"attempts_counted_in", "attempts_counted_out", "attempts_counted_away"})
        db->Run(std::string("DROP TRIGGER IF EXISTS ") + trigger + " ON attempts");
    // EXECUTE PROCEDURE: the words every server since transition tables (10) takes.
    db->Run(
        "CREATE TRIGGER attempts_counted_in AFTER INSERT ON attempts REFERENCING NEW TABLE AS "
        "new_rows FOR EACH STATEMENT EXECUTE PROCEDURE linereport_count_attempts()");
    db->Run(
        "CREATE TRIGGER attempts_counted_out AFTER DELETE ON attempts REFERENCING OLD TABLE AS "
        "old_rows FOR EACH STATEMENT EXECUTE PROCEDURE linereport_count_attempts()");
    db->Run(
        "CREATE TRIGGER attempts_counted_away AFTER TRUNCATE ON attempts FOR EACH STATEMENT "
        "EXECUTE PROCEDURE linereport_count_attempts()");
    db->Run("INSERT INTO attempt_counts SELECT station, COUNT(*) FROM attempts GROUP BY station");
}

void CreateSummaryTables(Database* db) {
    const std::string counts =
        "  tested INTEGER NOT NULL,\n  passed INTEGER NOT NULL,\n  first_pass INTEGER NOT NULL,\n"
        "  attempts BIGINT NOT NULL,\n  retested INTEGER NOT NULL)";
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_lot_days (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  day TEXT NOT NULL,\n  operator TEXT NOT NULL,\n" +
        counts);
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_lot_hours (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  hour TEXT NOT NULL,\n" +
        counts);
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_lot_attempts (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  operator TEXT NOT NULL,\n  item INTEGER NOT NULL,\n"
        "  line TEXT NOT NULL,\n  attempts BIGINT NOT NULL,\n  tenths BIGINT NOT NULL)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_failed_boards (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  board INTEGER NOT NULL,\n  day TEXT NOT NULL,\n"
        "  power_on TEXT NOT NULL,\n  item INTEGER NOT NULL,\n  failure TEXT NOT NULL,\n"
        "  attempts INTEGER NOT NULL)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_lot_names (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  last TEXT NOT NULL)");
    // By day, for a report over a range of days: the boards whose attempts
    // all began on one day, every attempt, and each lot's latest name.
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_day_boards (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  day TEXT NOT NULL,\n  hour TEXT NOT NULL,\n"
        "  operator TEXT NOT NULL,\n" +
        counts);
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_day_times (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  day TEXT NOT NULL,\n  times TEXT NOT NULL)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_day_attempts (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  day TEXT NOT NULL,\n  operator TEXT NOT NULL,\n"
        "  item INTEGER NOT NULL,\n  line TEXT NOT NULL,\n  attempts BIGINT NOT NULL,\n"
        "  tenths BIGINT NOT NULL)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_day_names (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  day TEXT NOT NULL,\n  last TEXT NOT NULL)");
    // The tested boards whose attempts began on more than one day.
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_spanning_boards (\n  station TEXT NOT NULL,\n"
        "  lot_id TEXT NOT NULL,\n  board INTEGER NOT NULL,\n  first_day TEXT NOT NULL,\n"
        "  last_day TEXT NOT NULL,\n  PRIMARY KEY (station, lot_id, board))");
    // Found by station and lot only: the texts of a row may be long.
    for (const char* table : kLotTables)
        db->Run(std::string("CREATE INDEX IF NOT EXISTS ") + table + "_by_lot ON " + table +
                " (station, lot_id)");
    for (const char* table : kDayTables)
        db->Run(std::string("CREATE INDEX IF NOT EXISTS ") + table + "_by_day ON " + table +
                " (day)");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_station_times (\n  station TEXT NOT NULL,\n"
        "  tenths INTEGER NOT NULL,\n  boards BIGINT NOT NULL,\n"
        "  PRIMARY KEY (station, tenths))");
    db->Run(
        "CREATE TABLE IF NOT EXISTS summary_station_days (\n  station TEXT NOT NULL,\n"
        "  day TEXT NOT NULL,\n  attempts BIGINT NOT NULL,\n  shift_seconds BIGINT NOT NULL,\n"
        "  with_days INTEGER NOT NULL DEFAULT 0,\n  PRIMARY KEY (station, day))");
    // A linereport before the day tables kept its days without them.
    if (!HasColumn(db, "summary_station_days", "with_days"))
        db->Run("ALTER TABLE summary_station_days ADD COLUMN with_days INTEGER NOT NULL DEFAULT 0");
    db->Run("CREATE INDEX IF NOT EXISTS summary_station_days_by_day ON summary_station_days (day)");
    db->Run("CREATE INDEX IF NOT EXISTS summary_station_days_without_days ON "
            "summary_station_days (station) WHERE with_days = 0");
    CreateAttemptCounts(db);
}

long InsertSummarised(Database* db, const std::vector<Record>& records,
                      const std::function<long()>& insert) {
    std::map<std::string, Touched> stations;
    for (const Record& r : records) {
        Touched& t = stations[r.station];
        t.lots[LotIdOf(r)].push_back(&r);
        t.days[r.date].emplace_back(r.powerOn, r.sequence);
    }
    // The statistics may not know a station this run is adding yet: the
    // table grows from empty within one run, and they are made again only
    // after much of it. A plan for such a station's values expects no row
    // and reads all the station's rows to find its lots and days; a plan
    // for any value finds them by the index. To the transaction's end: the
    // summaries' deletes find their rows so too. A server before 12 has no
    // such setting, and plans as before.
    if (db->Server())
        db->Query(
            "SELECT set_config('plan_cache_mode', 'force_generic_plan', true) WHERE "
            "current_setting('server_version_num')::integer >= 120000");
    std::map<std::string, Held> before;
    for (const auto& [station, t] : stations) {
        // In order: no two loaders wait for each other.
        if (db->Server()) db->Run("SELECT pg_advisory_xact_lock(4104101, hashtext(?))", {station});
        before[station] = {FetchLots(db, station, KeysOf(t.lots)),
                           FetchDays(db, station, KeysOf(t.days))};
    }

    // The summaries as they are when every record goes in, the usual case,
    // made while the database takes the records.
    auto expected = std::async(std::launch::async, [&] {
        SummaryRows rows;
        for (auto& [station, t] : stations) {
            Held& was = before[station];
            TakeAwayTimes(station, was, &rows);
            for (auto& [lotId, fresh] : t.lots) {
                Attempts now = Pointers(was.lots[lotId]);
                now.insert(now.end(), fresh.begin(), fresh.end());
                LotSummary s = Summarise(std::move(now));
                AddTimes(station, s, 1, rows.times());
                rows.Lot(station, lotId, s);
            }
            for (auto& [day, fresh] : t.days) {
                std::vector<Start> now = was.days[day];
                now.insert(now.end(), fresh.begin(), fresh.end());
                rows.Day(station, day, &now);
            }
        }
        return rows;
    });
    long added;
    try {
        added = insert();
    } catch (...) {
        expected.wait();
        throw;
    }
    SummaryRows rows = expected.get();
    // Else the database says which records it kept.
    if (added != long(records.size())) {
        rows = SummaryRows();
        for (auto& [station, t] : stations) {
            TakeAwayTimes(station, before[station], &rows);
            std::map<std::string, std::vector<Record>> lots =
                FetchLots(db, station, KeysOf(t.lots));
            for (const auto& [lotId, fresh] : t.lots) {
                LotSummary s = Summarise(Pointers(lots[lotId]));
                AddTimes(station, s, 1, rows.times());
                rows.Lot(station, lotId, s);
            }
            std::map<std::string, std::vector<Start>> days = FetchDays(db, station, KeysOf(t.days));
            for (const auto& [day, fresh] : t.days) rows.Day(station, day, &days[day]);
        }
    }
    rows.Write(db);
    return added;
}

bool SummariesComplete(Database* db, const std::string& station) {
    const char* exists = db->Server() ? "SELECT to_regclass('summary_station_days') IS NOT NULL, "
                                        "to_regclass('attempt_counts') IS NOT NULL"
                                      : "SELECT COUNT(*) = 1, 0 FROM sqlite_master WHERE name = "
                                        "'summary_station_days'";
    Row tables = db->Query(exists)[0];
    if (!IsTrue(tables[0])) return false;
    // SQLite counts an index's entries quickly; a server reads its own count.
    std::string attempts = IsTrue(tables[1])
                               ? "SELECT COALESCE(SUM(attempts), 0) FROM attempt_counts"
                               : "SELECT COUNT(*) FROM attempts";
    // One statement, so that a server counts both in one snapshot. A day
    // that a linereport keeping no day tables wrote is not counted by them.
    std::string where = station.empty() ? "" : " WHERE station = ?";
    std::vector<std::string> params;
    if (!station.empty()) params = {station, station, station};
    Row counts = db->Query("SELECT (" + attempts + where +
                               "), (SELECT COALESCE(SUM(attempts), 0) FROM summary_station_days" +
                               where + "), (SELECT MIN(station) FROM summary_station_days WHERE " +
                               "with_days = 0" + (station.empty() ? "" : " AND station = ?") +
                               ") IS NULL",
                           params)[0];
    return counts[0] == counts[1] && IsTrue(counts[2]);
}

void RebuildSummaries(Database* db) {
    if (db->Server()) db->Run("LOCK TABLE attempts IN SHARE MODE");  // no load meanwhile
    for (const char* table : kLotTables) db->Run(std::string("DELETE FROM ") + table);
    db->Run("DELETE FROM summary_station_times");
    db->Run("DELETE FROM summary_station_days");
    // A few lots at a time, so that memory stays small however long the history.
    constexpr std::size_t kLotsAtOnce = 16;
    std::map<std::string, Touched> keys;
    for (const Row& row : db->Query("SELECT DISTINCT station, lot_id FROM attempts"))
        keys[row[0]].lots[row[1]];
    for (const Row& row : db->Query("SELECT DISTINCT station, day FROM attempts"))
        keys[row[0]].days[row[1]];
    SummaryRows rows;
    for (const auto& [station, t] : keys) {
        std::vector<std::string> lotIds = KeysOf(t.lots), days = KeysOf(t.days);
        for (std::size_t at = 0; at < lotIds.size(); at += kLotsAtOnce) {
            std::vector<std::string> some(
                lotIds.begin() + long(at),
                lotIds.begin() + long(std::min(lotIds.size(), at + kLotsAtOnce)));
            for (auto& [lotId, records] : FetchLots(db, station, some)) {
                LotSummary s = Summarise(Pointers(records));
                AddTimes(station, s, 1, rows.times());
                rows.Lot(station, lotId, s);
            }
            rows.Write(db);
        }
        for (std::size_t at = 0; at < days.size(); at += kKeysAStatement) {
            std::vector<std::string> some(
                days.begin() + long(at),
                days.begin() + long(std::min(days.size(), at + kKeysAStatement)));
            for (auto& [day, starts] : FetchDays(db, station, some))
                rows.Day(station, day, &starts);
            rows.Write(db);
        }
    }
}

}  // namespace linereport
