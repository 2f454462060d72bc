#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "filters.h"

namespace linereport {
namespace {

using board_record::Ending;
using board_record::Word;

// A word of the record as an SQL literal; no word holds a quote.
template <typename Value>
std::string Sql(Value value) {
    return std::string("'") + Word(value) + "'";
}


// An attempt's place among its board's: day, power-on and sequence in one
// text of fixed width, so that the greatest is the latest and whatever is
// joined after it rides along.
const char kPlace[] = "day || ' ' || power_on || ' ' || CAST(seq + 1000000 AS TEXT)";
constexpr std::size_t kPlaceWidth = 27;  // "1990-12-03 08:15:31 1000000"

// One row per tested board, from its attempts, in one pass of GROUP BY: its
// last labelled attempt (the final one) with the label, item, operator and
// failure line of that attempt (the operator after its length in
// characters, since any text may follow); its first attempt that powered
// the slot, whether labelled and with what; its latest attempt; its
// attempts that tested and their seconds.
std::string BoardSql(const std::string& source, const std::string& where) {
    const std::string counted =
        "ending IN (" + Sql(Ending::kCounted) + ", " + Sql(Ending::kClosedOut) + ")";
    const std::string tried = "ending <> " + Sql(Ending::kPowerOnFailed);
    const std::string place = kPlace;
    return "SELECT station, lot_id, board, "
           "MAX(CASE WHEN " + counted + " THEN " + place + " || label || '|' || CAST(" + ItemSql() +
           " AS TEXT) || '|' || CAST(length(operator) AS TEXT) || '|' || operator || failure END), "
           "MIN(CASE WHEN " + tried + " THEN " + place + " || CASE WHEN " + counted +
           " THEN label ELSE '' END END), "
           "MAX(" + place + "), SUM(tenths), SUM(CASE WHEN " + tried + " THEN 1 ELSE 0 END) "
           "FROM " + source + where + " GROUP BY station, lot_id, board HAVING MAX(CASE WHEN " +
           counted + " THEN 1 ELSE 0 END) = 1 ORDER BY station, lot_id, board";
}

// The seconds and tries of a board's attempts up to its final one, for the
// rare board with attempts after it.
std::string UpToSql(const std::string& source, const std::string& where) {
    return "SELECT SUM(tenths), SUM(CASE WHEN ending <> " + Sql(Ending::kPowerOnFailed) +
           " THEN 1 ELSE 0 END) FROM " + source + where +
           " AND station = ? AND lot_id = ? AND board = ? AND " + kPlace +
           " <= ?";
}

// A tested board as the report counts it.
struct Board {
    std::string station, lot;  // the lot by its identity
    std::string day, powerOn, operatorId, item, failure, place;
    board_record::Label label = board_record::Label::kNone;
    int board = 0, tenths = 0, attempts = 0;
    bool firstPass = false, laterAttempts = false;
};

// The bytes of the first n characters of UTF-8 text from at.
std::size_t Utf8Bytes(const std::string& text, std::size_t at, long n) {
    std::size_t end = at;
    for (; end < text.size(); ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && n-- == 0) break;
    return end - at;
}

Board BoardFrom(const Row& row) {
    Board b;
    b.station = row[0];
    b.lot = row[1];
    b.board = std::atoi(row[2].c_str());
    const std::string& final = row[3];
    b.place = final.substr(0, kPlaceWidth);
    b.day = final.substr(0, 10);
    b.powerOn = final.substr(11, 8);
    std::size_t label = final.find('|', kPlaceWidth);
    std::size_t item = final.find('|', label + 1);
    std::size_t length = final.find('|', item + 1);
    board_record::FromWord(std::string_view(final).substr(kPlaceWidth, label - kPlaceWidth),
                           &b.label);
    b.item = ItemName(std::atoi(final.c_str() + label + 1));
    std::size_t operatorBytes = Utf8Bytes(final, length + 1, std::atol(final.c_str() + item + 1));
    b.operatorId = final.substr(length + 1, operatorBytes);
    b.failure = final.substr(length + 1 + operatorBytes);
    board_record::Label first = board_record::Label::kNone;
    board_record::FromWord(std::string_view(row[4]).substr(kPlaceWidth), &first);
    b.firstPass = first == board_record::Label::kQaOk;
    b.laterAttempts = row[5] != b.place;
    b.tenths = std::atoi(row[6].c_str());
    b.attempts = std::atoi(row[7].c_str());
    return b;
}

// The attempts by station, operator and what they showed.
std::string AttemptSql(const std::string& where) {
    std::string item = ItemSql();
    return "SELECT station, operator, item, CASE WHEN item >= 0 THEN failure ELSE '' END, "
           "COUNT(*), SUM(tenths) FROM (SELECT station, operator, failure, tenths, " +
           item + " AS item FROM attempts" + where +
           ") a GROUP BY station, operator, item, CASE WHEN item >= 0 THEN failure ELSE '' END";
}

// Each station's days: the seconds between one power-on and the next, less
// the breaks.
std::string ShiftSql(const std::string& where) {
    return "SELECT station, day, SUM(CASE WHEN NOT " + IsBreakSql("gap") +
           " THEN gap ELSE 0 END) FROM (SELECT station, day, secs - LAG(secs) OVER (PARTITION "
           "BY station, day ORDER BY power_on, seq) AS gap FROM (SELECT station, day, power_on, "
           "seq, CAST(substr(power_on, 1, 2) AS INTEGER) * 3600 + CAST(substr(power_on, 4, 2) "
           "AS INTEGER) * 60 + CAST(substr(power_on, 7, 2) AS INTEGER) AS secs FROM attempts" +
           where + ") a) b GROUP BY station, day";
}

// Most first; equal counts in the order of the test list, then of the line.
template <typename Key>
std::vector<Failure> Pareto(const std::map<Key, int>& counts) {
    std::vector<std::pair<Key, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Failure> out;
    for (const auto& [key, count] : sorted) {
        Failure f;
        if constexpr (std::is_same_v<Key, int>) {
            f.item = ItemName(key);
        } else {
            f.item = ItemName(key.first);
            f.line = key.second;
        }
        f.count = count;
        out.push_back(f);
    }
    return out;
}

// Tested boards counted together: of one board, or of a summary's row.
struct BoardCounts {
    long tested = 0, passed = 0, firstPass = 0, attempts = 0, retested = 0;
};

BoardCounts CountsOf(const Row& row, std::size_t at) {
    BoardCounts c;
    for (long* n : {&c.tested, &c.passed, &c.firstPass, &c.attempts, &c.retested})
        *n = std::atol(row[at++].c_str());
    return c;
}

void Count(Yield* y, const BoardCounts& c) {
    y->tested += int(c.tested);
    y->passed += int(c.passed);
    y->failed += int(c.tested - c.passed);
    y->firstPass += int(c.firstPass);
    y->attempts += c.attempts;
    y->retested += int(c.retested);
}

std::vector<Yield> Rows(std::map<std::string, Yield>& rows) {
    std::vector<Yield> out;
    for (auto& [key, y] : rows) {
        y.key = key;
        out.push_back(y);
    }
    return out;
}

std::string Joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

using Times = std::map<int, int>;  // tenths: boards

std::vector<std::pair<int, int>> Counted(const Times& times) {
    return {times.begin(), times.end()};
}

TestTime TimesOf(const std::string& station, const Times& times) {
    auto counted = Counted(times);
    int boards = 0;
    for (const auto& [tenths, n] : counted) boards += n;
    return {station, boards, Percentile(counted, 50), Percentile(counted, 95)};
}

// Days since 1970-01-01 of a civil date.
long DaysFrom(int y, int m, int d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}


// The report's tables, counted from what the database gives: the attempts
// themselves, or the summaries kept of them.
class Tally {
   public:
    Tally(Report* report, const std::function<void(const FailedBoard&)>& eachFailed)
        : report_(*report), eachFailed_(eachFailed) {}

    // A lot typed in more than one way is named as it was typed last, less
    // the blanks around it, which are no part of it. last: the day, the
    // power-on and the lot as typed.
    void LotName(const std::string& lotId, const std::string& last) {
        std::string& latest = lastTyped_[lotId];
        if (last <= latest) return;
        latest = last;
        std::string lot = last.substr(std::min<std::size_t>(18, last.size()));  // after YYYY-MM-DDHH:MM:SS
        std::size_t from = std::min(lot.find_first_not_of(' '), lot.size());
        lotNames_[lotId] = lot.substr(from, lot.find_last_not_of(' ') + 1 - from);
    }
    const std::string& NameOf(const std::string& lotId) { return lotNames_[lotId]; }

    // Attempts of a station's operator that showed the item (-1: none) and line.
    void Attempts(const Row& row) {
        stations_.insert(row[0]);
        int item = std::atoi(row[2].c_str());
        int count = std::atoi(row[4].c_str());
        byOperator_[row[1]].tenths += std::atol(row[5].c_str());
        if (item < 0) return;
        report_.failures += count;
        items_[item] += count;
        lines_[{item, row[3]}] += count;
        stationItems_[row[0]][item] += count;
    }

    // Tested boards of a lot at a station whose labels were given that day by the operator.
    void Boards(const std::string& station, const std::string& lotId, const std::string& day,
                const std::string& operatorId, const BoardCounts& c) {
        for (Yield* y : {&report_.total, &byLot_[lotId], &byStation_[station], &byDay_[day]})
            Count(y, c);
        lotStations_[lotId].insert(station);
        stationLots_[station].insert(lotId);
        OperatorRate& op = byOperator_[operatorId];
        op.boards += int(c.tested);
        op.passed += int(c.passed);
        op.firstPass += int(c.firstPass);
        stationDayBoards_[{station, day}] += int(c.tested);
    }
    void Hour(const std::string& hour, const BoardCounts& c) { Count(&byHour_[hour], c); }
    void BoardTimes(const std::string& station, int tenths, int boards) {
        stationTimes_[station][tenths] += boards;
        allTimes_[tenths] += boards;
    }
    // Each failed board, for whoever takes every one.
    void Failed(const FailedBoard& f) {
        if (eachFailed_) eachFailed_(f);
    }
    bool TakesEachFailed() const { return bool(eachFailed_); }
    // A station's day, and its shift's seconds.
    void ShiftDay(const std::string& station, const std::string& day, long seconds) {
        ShiftRate& s = shifts_[station];
        int boards = stationDayBoards_[{station, day}];
        for (ShiftRate* r : {&s, &line_}) {
            ++r->days;
            r->boards += boards;
            r->seconds += seconds;
        }
    }

    void Finish(const std::vector<NameClash>& clashes) {
        report_.byItem = Pareto(items_);
        report_.byLine = Pareto(lines_);
        for (const auto& [station, counts] : stationItems_) {
            StationFailures s{station, 0, Pareto(counts)};
            for (const Failure& f : s.byItem) s.failures += f.count;
            report_.byStationItem.push_back(std::move(s));
        }
        for (auto& [lot, y] : byLot_) y.detail = Joined(lotStations_[lot]);
        for (auto& [station, y] : byStation_) y.detail = std::to_string(stationLots_[station].size());
        std::map<std::string, Yield> byWeek;
        for (const auto& [day, y] : byDay_) {
            Yield& w = byWeek[IsoWeek(day)];
            w.tested += y.tested;
            w.passed += y.passed;
            w.failed += y.failed;
            w.firstPass += y.firstPass;
            w.attempts += y.attempts;
            w.retested += y.retested;
        }
        report_.byLot = Rows(byLot_);
        for (Yield& y : report_.byLot) y.key = lotNames_[y.key];
        for (const NameClash& clash : clashes)
            if (stations_.count(clash.station)) report_.clashes.push_back(clash);
        report_.byStation = Rows(byStation_);
        report_.byDay = Rows(byDay_);
        report_.byHour = Rows(byHour_);
        if (byWeek.size() > 1) report_.byWeek = Rows(byWeek);

        for (auto& [name, op] : byOperator_) {
            op.operatorId = name;
            report_.byOperator.push_back(op);
        }
        // Fastest first: boards an hour compared as boards * other's time.
        std::stable_sort(report_.byOperator.begin(), report_.byOperator.end(),
                         [](const OperatorRate& a, const OperatorRate& b) {
                             return (long long)a.boards * b.tenths > (long long)b.boards * a.tenths;
                         });
        for (const auto& [station, times] : stationTimes_)
            report_.times.push_back(TimesOf(station, times));
        report_.times.push_back(TimesOf("", allTimes_));
        report_.boardTimes = Counted(allTimes_);
        for (auto& [station, s] : shifts_) {
            s.station = station;
            report_.shifts.push_back(s);
        }
        report_.shifts.push_back(line_);
    }

   private:
    Report& report_;
    std::function<void(const FailedBoard&)> eachFailed_;
    std::map<std::string, std::string> lastTyped_, lotNames_;
    std::map<int, int> items_;
    std::map<std::pair<int, std::string>, int> lines_;
    std::map<std::string, std::map<int, int>> stationItems_;
    std::map<std::string, OperatorRate> byOperator_;
    std::set<std::string> stations_;
    std::map<std::string, Yield> byLot_, byStation_, byDay_, byHour_;
    std::map<std::string, std::set<std::string>> lotStations_, stationLots_;
    std::map<std::string, Times> stationTimes_;
    Times allTimes_;
    std::map<std::pair<std::string, std::string>, int> stationDayBoards_;
    std::map<std::string, ShiftRate> shifts_;
    ShiftRate line_;
};

// The latest failed boards, by day and time, newest last: at most
// kFailedBoardsShown of them.
using Latest = std::map<std::tuple<std::string, std::string, std::string, std::string, int>,
                        FailedBoard>;

void KeepLatest(const FailedBoard& f, const std::string& lotId, Latest* latest) {
    latest->emplace(std::make_tuple(f.day, f.time, f.station, lotId, f.board), f);
    if (latest->size() > kFailedBoardsShown) latest->erase(latest->begin());
}

// Counts the tested boards of the attempts of source (a table's name, or a
// SELECT) where says, each from those attempts: into the tally, the failed
// ones also to failed and the latest. The parameters are source's, then where's.
void CountBoards(Database* db, const std::string& source, const std::string& where,
                 const std::vector<std::string>& params,
                 Tally* tally, Report* report, Latest* latest,
                 const std::function<void(const FailedBoard&, const std::string& lotId)>& failed) {
    auto count = [&](const Board& b) {
        bool passed = b.label == board_record::Label::kQaOk;
        BoardCounts c{1, passed, b.firstPass, b.attempts, b.attempts > 1};
        tally->Boards(b.station, b.lot, b.day, b.operatorId, c);
        tally->Hour(b.powerOn.substr(0, 2), c);
        tally->BoardTimes(b.station, b.tenths, 1);
        if (passed) return;
        ++report->failedBoardsAll;
        FailedBoard f{b.station, tally->NameOf(b.lot), b.board, b.day, b.powerOn, b.item,
                      b.failure, b.attempts};
        failed(f, b.lot);
        KeepLatest(f, b.lot, latest);
    };
    // Counted once the rows have all come: a server sends one result at a time.
    std::vector<Board> later;
    db->Each(BoardSql(source, where), params, [&](const Row& row) {
        Board b = BoardFrom(row);
        if (b.laterAttempts)
            later.push_back(std::move(b));
        else
            count(b);
    });
    for (Board& b : later) {
        std::vector<std::string> upTo = params;
        upTo.insert(upTo.end(), {b.station, b.lot, std::to_string(b.board), b.place});
        Row sums = db->Query(UpToSql(source, where), upTo)[0];
        b.tenths = std::atoi(sums[0].c_str());
        b.attempts = std::atoi(sums[1].c_str());
        count(b);
    }
}

// The report from the attempts that the range and the filter select: each
// board counted from its attempts among them only.
void FromAttempts(Database* db, const Selection& selection, const Filter& filter, Tally* tally,
                  Report* report) {
    std::vector<std::string> params;
    std::string where = FilterWhere(db, selection, filter, &params);
    Row all = db->Query("SELECT COUNT(*), COUNT(DISTINCT station), COUNT(DISTINCT lot_id), "
                        "MIN(day), MAX(day) FROM attempts" + where,
                        params)[0];
    report->attempts = std::atol(all[0].c_str());
    report->stations = std::atoi(all[1].c_str());
    report->lots = std::atoi(all[2].c_str());
    report->firstDay = all[3];
    report->lastDay = all[4];
    db->Each("SELECT lot_id, MAX(day || power_on || lot) FROM attempts" + where +
                 " GROUP BY lot_id",
             params, [&](const Row& row) { tally->LotName(row[0], row[1]); });
    db->Each(AttemptSql(where), params, [&](const Row& row) { tally->Attempts(row); });

    Latest latest;
    CountBoards(db, "attempts", where, params, tally, report, &latest,
                [&](const FailedBoard& f, const std::string&) { tally->Failed(f); });
    for (auto it = latest.rbegin(); it != latest.rend(); ++it)
        report->failedBoards.push_back(it->second);
    db->Each(ShiftSql(where), params, [&](const Row& row) {
        tally->ShiftDay(row[0], row[1], std::atol(row[2].c_str()));
    });
}

// The attempts, stations, days and lots of the stations' days where says,
// and of the lots' names in the table given.
void HeadFromSummaries(Database* db, const std::string& names, const std::string& where,
                       const std::vector<std::string>& params, Report* report) {
    Row all = db->Query("SELECT COALESCE(SUM(attempts), 0), COUNT(DISTINCT station), MIN(day), "
                        "MAX(day) FROM summary_station_days" + where,
                        params)[0];
    report->attempts = std::atol(all[0].c_str());
    report->stations = std::atoi(all[1].c_str());
    report->firstDay = all[2];
    report->lastDay = all[3];
    report->lots = std::atoi(
        db->Query("SELECT COUNT(DISTINCT lot_id) FROM " + names + where, params)[0][0].c_str());
}

// " AND station IN (?, ...)" of the stations the filter matched, or nothing.
std::string StationsIn(const Filter& filter, std::vector<std::string>* params) {
    if (!filter.station) return "";
    std::string marks;
    for (const std::string& station : filter.stations) {
        marks += marks.empty() ? "?" : ", ?";
        params->push_back(station);
    }
    return " AND station IN (" + marks + ")";
}

// The report from the summaries kept at load time: the whole history, of
// the stations filtered or all.
void FromSummaries(Database* db, const Filter& filter, Tally* tally, Report* report) {
    std::vector<std::string> params;
    std::string where = " WHERE 1 = 1" + StationsIn(filter, &params);
    HeadFromSummaries(db, "summary_lot_names", where, params, report);
    db->Each("SELECT lot_id, last FROM summary_lot_names" + where, params,
             [&](const Row& row) { tally->LotName(row[0], row[1]); });
    db->Each("SELECT station, operator, item, line, attempts, tenths FROM summary_lot_attempts" +
                 where,
             params, [&](const Row& row) { tally->Attempts(row); });
    db->Each("SELECT station, lot_id, day, operator, tested, passed, first_pass, attempts, "
             "retested FROM summary_lot_days" + where,
             params, [&](const Row& row) {
                 tally->Boards(row[0], row[1], row[2], row[3], CountsOf(row, 4));
             });
    db->Each("SELECT hour, tested, passed, first_pass, attempts, retested FROM "
             "summary_lot_hours" + where,
             params, [&](const Row& row) { tally->Hour(row[0], CountsOf(row, 1)); });
    db->Each("SELECT station, tenths, boards FROM summary_station_times" + where, params,
             [&](const Row& row) {
                 tally->BoardTimes(row[0], std::atoi(row[1].c_str()), std::atoi(row[2].c_str()));
             });
    const std::string failedSql =
        "SELECT station, lot_id, board, day, power_on, item, failure, attempts FROM "
        "summary_failed_boards" + where;
    auto failed = [&](const Row& row) {
        return FailedBoard{row[0], tally->NameOf(row[1]), std::atoi(row[2].c_str()), row[3],
                           row[4], ItemName(std::atoi(row[5].c_str())), row[6],
                           std::atoi(row[7].c_str())};
    };
    report->failedBoardsAll = std::atoi(
        db->Query("SELECT COUNT(*) FROM summary_failed_boards" + where, params)[0][0].c_str());
    db->Each(failedSql + " ORDER BY day DESC, power_on DESC, station DESC, lot_id DESC, "
                         "board DESC LIMIT " + std::to_string(kFailedBoardsShown),
             params, [&](const Row& row) { report->failedBoards.push_back(failed(row)); });
    if (tally->TakesEachFailed())
        db->Each(failedSql + " ORDER BY station, lot_id, board", params,
                 [&](const Row& row) { tally->Failed(failed(row)); });
    db->Each("SELECT station, day, shift_seconds FROM summary_station_days" + where, params,
             [&](const Row& row) { tally->ShiftDay(row[0], row[1], std::atol(row[2].c_str())); });
}

// The report over a range of days from the summaries kept by day: each
// board whose attempts all began on one day as the summaries counted it, and
// each board with attempts on more than one day (a re-test after midnight,
// a board number that came round again) that the range reaches from its
// attempts in the range. It reads the range's days, not its attempts.
void FromDays(Database* db, const Selection& selection, const Filter& filter, Tally* tally,
              Report* report) {
    const std::string from = selection.from.empty() ? "0000-01-01" : selection.from,
                      to = selection.to.empty() ? "9999-12-31" : selection.to;
    std::vector<std::string> params = {from, to};
    std::string where = " WHERE day >= ? AND day <= ?" + StationsIn(filter, &params);
    HeadFromSummaries(db, "summary_day_names", where, params, report);
    db->Each("SELECT lot_id, MAX(last) FROM summary_day_names" + where + " GROUP BY lot_id",
             params, [&](const Row& row) { tally->LotName(row[0], row[1]); });
    db->Each("SELECT station, operator, item, line, SUM(attempts), SUM(tenths) FROM "
             "summary_day_attempts" + where + " GROUP BY station, operator, item, line",
             params, [&](const Row& row) { tally->Attempts(row); });
    db->Each("SELECT station, lot_id, day, operator, hour, tested, passed, first_pass, attempts, "
             "retested FROM summary_day_boards" + where,
             params, [&](const Row& row) {
                 BoardCounts c = CountsOf(row, 5);
                 tally->Boards(row[0], row[1], row[2], row[3], c);
                 tally->Hour(row[4], c);
             });
    // Each day's test times as "TENTHS:BOARDS ...".
    db->Each("SELECT station, times FROM summary_day_times" + where, params, [&](const Row& row) {
        const char* at = row[1].c_str();
        for (char* end; *at; at = end) {
            long tenths = std::strtol(at, &end, 10);
            if (*end != ':') break;
            long boards = std::strtol(end + 1, &end, 10);
            tally->BoardTimes(row[0], int(tenths), int(boards));
        }
    });

    // The boards with attempts on more than one day that the range reaches,
    // their attempts found through theirs (CROSS JOIN: SQLite takes the
    // tables in that order).
    std::vector<std::string> spanningParams = {to, from};
    spanningParams.insert(spanningParams.end(), params.begin(), params.end());
    Latest latest;
    std::vector<std::pair<std::string, FailedBoard>> spanningFailed;  // with the lot's identity
    CountBoards(db,
                "(SELECT a.* FROM summary_spanning_boards s CROSS JOIN attempts a WHERE a.station "
                "= s.station AND a.lot_id = s.lot_id AND a.board = s.board AND s.first_day <= ? "
                "AND s.last_day >= ?) attempts",
                where, spanningParams, tally, report, &latest,
                [&](const FailedBoard& f, const std::string& lotId) {
                    if (tally->TakesEachFailed()) spanningFailed.push_back({lotId, f});
                });
    // In the order of station, lot and board, to go among the others.
    std::sort(spanningFailed.begin(), spanningFailed.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.station, a.first, a.second.board) <
               std::tie(b.second.station, b.first, b.second.board);
    });

    // The failed boards whose attempts all began on one day.
    const std::string singleDay =
        " FROM summary_failed_boards f" + where +
        " AND NOT EXISTS (SELECT 1 FROM summary_spanning_boards s WHERE s.station = f.station AND "
        "s.lot_id = f.lot_id AND s.board = f.board)";
    auto failed = [&](const Row& row) {
        return FailedBoard{row[0], tally->NameOf(row[1]), std::atoi(row[2].c_str()), row[3],
                           row[4], ItemName(std::atoi(row[5].c_str())), row[6],
                           std::atoi(row[7].c_str())};
    };
    const std::string columns =
        "SELECT station, lot_id, board, day, power_on, item, failure, attempts";
    report->failedBoardsAll +=
        std::atoi(db->Query("SELECT COUNT(*)" + singleDay, params)[0][0].c_str());
    db->Each(columns + singleDay + " ORDER BY day DESC, power_on DESC, station DESC, lot_id DESC, "
                                   "board DESC LIMIT " + std::to_string(kFailedBoardsShown),
             params, [&](const Row& row) { KeepLatest(failed(row), row[1], &latest); });
    for (auto it = latest.rbegin(); it != latest.rend(); ++it)
        report->failedBoards.push_back(it->second);
    if (tally->TakesEachFailed()) {
        // In the order of station, lot and board, the others among them.
        std::size_t next = 0;
        db->Each(columns + singleDay + " ORDER BY station, lot_id, board", params,
                 [&](const Row& row) {
                     auto key = std::make_tuple(row[0], row[1], std::atoi(row[2].c_str()));
                     for (; next < spanningFailed.size(); ++next) {
                         const FailedBoard& s = spanningFailed[next].second;
                         if (std::make_tuple(s.station, spanningFailed[next].first, s.board) > key)
                             break;
                         tally->Failed(s);
                     }
                     tally->Failed(failed(row));
                 });
        for (; next < spanningFailed.size(); ++next) tally->Failed(spanningFailed[next].second);
    }
    db->Each("SELECT station, day, shift_seconds FROM summary_station_days" + where, params,
             [&](const Row& row) { tally->ShiftDay(row[0], row[1], std::atol(row[2].c_str())); });
}

// A unit's attempts as the report counts them, in one pass of GROUP BY over
// the attempts with a serial number of source (a table's name, or a SELECT)
// where says: its last labelled attempt (the final one) with its label; its
// first attempt that powered the slot, whether labelled and with what, and
// at which station; its latest attempt; its attempts that tested. The rules
// are CountUnit's, which the load keeps the summaries by.
std::string UnitSql(Database* db, const std::string& source, const std::string& where) {
    const std::string counted =
        "ending IN (" + Sql(Ending::kCounted) + ", " + Sql(Ending::kClosedOut) + ")";
    const std::string tried = "ending <> " + Sql(Ending::kPowerOnFailed);
    const std::string place = kPlace;
    return "SELECT serial_key, MAX(CASE WHEN " + counted + " THEN " + place +
           " || label END), MIN(CASE WHEN " + tried + " THEN " + place + " || CASE WHEN " +
           counted + " THEN label ELSE '' END || '|' || station END), MAX(" + place +
           "), SUM(CASE WHEN " + tried + " THEN 1 ELSE 0 END) FROM " + source + where +
           " AND serial_key <> '' GROUP BY serial_key HAVING MAX(CASE WHEN " + counted +
           " THEN 1 ELSE 0 END) = 1";
}

// Counts into the report the units of the attempts with a serial number of
// source where says, each from those attempts. The parameters are
// source's, then where's.
void UnitsFromAttempts(Database* db, const std::string& source, const std::string& where,
                       const std::vector<std::string>& params, Report* report,
                       std::map<std::string, Yield>* byStation) {
    auto count = [&](const std::string& station, bool passed, bool firstPass, int attempts) {
        BoardCounts c{1, passed, firstPass, attempts, attempts > 1};
        for (Yield* y : {&report->units, &(*byStation)[station]}) Count(y, c);
    };
    struct Later {
        std::string key, place, station;
        bool passed, firstPass;
    };
    std::vector<Later> later;  // counted once the rows have all come
    db->Each(UnitSql(db, source, where), params, [&](const Row& row) {
        const std::string &final = row[1], &first = row[2];
        board_record::Label label = board_record::Label::kNone, firstLabel = label;
        board_record::FromWord(std::string_view(final).substr(kPlaceWidth), &label);
        std::size_t bar = first.find('|', kPlaceWidth);
        board_record::FromWord(std::string_view(first).substr(kPlaceWidth, bar - kPlaceWidth),
                               &firstLabel);
        std::string station = first.substr(bar + 1);
        bool passed = label == board_record::Label::kQaOk,
             firstPass = firstLabel == board_record::Label::kQaOk;
        if (row[3] != final.substr(0, kPlaceWidth))
            later.push_back({row[0], final.substr(0, kPlaceWidth), station, passed, firstPass});
        else
            count(station, passed, firstPass, std::atoi(row[4].c_str()));
    });
    for (const Later& u : later) {
        std::vector<std::string> upTo = params;
        upTo.insert(upTo.end(), {u.key, u.place});
        Row tries = db->Query("SELECT SUM(CASE WHEN ending <> " + Sql(Ending::kPowerOnFailed) +
                                  " THEN 1 ELSE 0 END) FROM " + source + where +
                                  " AND serial_key <> '' AND serial_key = ? AND " +
                                  kPlace + " <= ?",
                              upTo)[0];
        count(u.station, u.passed, u.firstPass, std::atoi(tries[0].c_str()));
    }
}

// First pass and re-tests per unit: the attempts of one serial number,
// wherever they were made, are one unit, at the station of its first
// attempt. From the units' summaries when the report has no filter: over
// the whole history the units' days and the units with attempts on more
// than one day, over a range the range's days and those of the units with
// attempts on more than one day that it reaches, counted from their
// attempts in it. Else from the attempts the filter selects.
void CountUnits(Database* db, const Selection& selection, const Filter& filter, bool summaries,
                Report* report) {
    // Without any serial this is one look into an empty index; in its order, so that a
    // server that has not counted the column yet takes the index rather than every row.
    if (db->Query("SELECT 1 FROM attempts WHERE serial_key <> '' ORDER BY serial_key LIMIT 1")
            .empty())
        return;
    std::map<std::string, Yield> byStation;
    if (summaries) {
        const std::string counts =
            "SELECT station, SUM(tested), SUM(passed), SUM(first_pass), SUM(attempts), "
            "SUM(retested) FROM ";
        auto add = [&](const Row& row) {
            BoardCounts c = CountsOf(row, 1);
            for (Yield* y : {&report->units, &byStation[row[0]]}) Count(y, c);
        };
        bool range = !selection.from.empty() || !selection.to.empty();
        const std::string from = selection.from.empty() ? "0000-01-01" : selection.from,
                          to = selection.to.empty() ? "9999-12-31" : selection.to;
        db->Each(counts + "summary_unit_days WHERE day >= ? AND day <= ? GROUP BY station",
                 {from, to}, add);
        if (!range) {
            db->Each(counts + "summary_units WHERE first_day <> last_day GROUP BY station", {},
                     add);
        } else {
            // The few units first, their attempts through their index: SQLite takes
            // the tables of a CROSS JOIN in its order, a server a LATERAL one that
            // OFFSET keeps whole.
            const std::string theirs =
                db->Server() ? "CROSS JOIN LATERAL (SELECT * FROM attempts x WHERE x.serial_key "
                               "= s.unit AND x.serial_key <> '' OFFSET 0) a"
                             : "CROSS JOIN attempts a WHERE a.serial_key = s.unit AND "
                               "a.serial_key <> '' AND";
            UnitsFromAttempts(
                db,
                "(SELECT a.* FROM summary_units s " + theirs +
                    (db->Server() ? " WHERE" : "") +
                    " s.first_day <> s.last_day AND s.first_day <= ? AND s.last_day >= ?) "
                    "attempts",
                " WHERE day >= ? AND day <= ?", {to, from, from, to}, report, &byStation);
        }
    } else {
        std::vector<std::string> params;
        std::string where = FilterWhere(db, selection, filter, &params);
        UnitsFromAttempts(db, "attempts", where, params, report, &byStation);
    }
    report->units.key = "all";
    report->unitsByStation = Rows(byStation);
    report->perUnit = report->units.tested > 0;
}

// The quick tests the range and the filter select, apart from the lots.
void CountQuickTests(Database* db, const Selection& selection, const Filter& filter,
                     Report* report) {
    std::vector<std::string> params;
    const std::string where = FilterWhere(db, selection, filter, &params, true),
                      item = ItemSql();
    QuickTestCount all;
    db->Each("SELECT station, COUNT(*), SUM(CASE WHEN " + item +
                 " >= 0 THEN 1 ELSE 0 END) FROM quick_tests" + where +
                 " GROUP BY station ORDER BY station",
             params, [&](const Row& row) {
                 QuickTestCount c{row[0], std::atoi(row[1].c_str()), std::atoi(row[2].c_str())};
                 all.tests += c.tests;
                 all.failed += c.failed;
                 report->quickTests.push_back(c);
             });
    if (report->quickTests.empty()) return;
    report->quickTests.push_back(all);
    db->Each("SELECT station, day, power_on, serial, " + item + ", failure, tenths FROM "
             "quick_tests" + where + " ORDER BY day DESC, power_on DESC, station DESC LIMIT " +
                 std::to_string(kFailedBoardsShown),
             params, [&](const Row& row) {
                 int shown = std::atoi(row[4].c_str());
                 report->latestQuickTests.push_back({row[0], row[1], row[2], row[3],
                                                     ItemName(shown), shown >= 0 ? row[5] : "",
                                                     std::atoi(row[6].c_str())});
             });
}

}  // namespace

std::string ClashWarning(const NameClash& clash) {
    std::size_t count = clash.directories.size();
    std::string directories;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) directories += i + 1 == count ? " and " : ", ";
        directories += clash.directories[i];
    }
    return "the station name \"" + clash.station + "\" comes from " + std::to_string(count) +
           " station directories, " + directories +
           ": their boards are counted as one station's. Give each station its own name "
           "(ZQ_STATION).";
}

std::string Percent(long part, long whole) {
    if (whole <= 0) return "-";
    long long tenths = (part * 1000LL + whole / 2) / whole;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld", tenths / 10, tenths % 10);
    return text;
}

std::string Seconds(long tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%ld", tenths / 10, tenths % 10);
    return text;
}

std::string Rate(long boards, long tenths) {
    if (tenths <= 0) return "-";
    long long rate = (boards * 360000LL + tenths / 2) / tenths;  // boards an hour, in tenths
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld", rate / 10, rate % 10);
    return text;
}

int Percentile(const std::vector<std::pair<int, int>>& counted, int p) {
    long long all = 0;
    for (const auto& [value, n] : counted) all += n;
    if (all == 0) return 0;
    long long rank = std::max<long long>((p * all + 99) / 100, 1);  // nearest rank: ceil
    for (const auto& [value, n] : counted)
        if ((rank -= n) <= 0) return value;
    return counted.back().first;
}

long DayNumber(const std::string& day) {
    if (day.size() != 10) return 0;
    return DaysFrom(std::atoi(day.substr(0, 4).c_str()), std::atoi(day.substr(5, 2).c_str()),
                    std::atoi(day.substr(8, 2).c_str()));
}

std::string IsoWeek(const std::string& day) {
    int y = std::atoi(day.substr(0, 4).c_str()), m = std::atoi(day.substr(5, 2).c_str()),
        d = std::atoi(day.substr(8, 2).c_str());
    long days = DaysFrom(y, m, d);
    int weekday = int(((days + 3) % 7 + 7) % 7);  // Monday 0; 1970-01-01 was a Thursday
    long thursday = days - weekday + 3;           // the week's year is its Thursday's
    // The Thursday's year, and its week: Thursdays since that year's first.
    int year = y + 1;
    while (DaysFrom(year, 1, 1) > thursday) --year;
    long week = (thursday - DaysFrom(year, 1, 1)) / 7 + 1;
    char text[32];  // room for any int and long, so the compiler sees no cut
    std::snprintf(text, sizeof text, "%04d-W%02ld", year, week);
    return text;
}

std::string ReportTime() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    std::time_t now = epoch && *epoch ? std::time_t(std::atoll(epoch)) : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

Report ComputeReport(Database* db, const Selection& selection,
                     const std::function<void(const FailedBoard&)>& eachFailed,
                     const std::vector<NameClash>& clashes) {
    Report report;
    report.selection = selection;
    Filter filter;
    if (!ResolveFilter(db, selection, &filter, &report.problem)) return report;
    report.filters = filter.named;
    Tally tally(&report, eachFailed);
    // The summaries serve while they count every attempt: those of the
    // lots the whole history, those of the days a range of days. They are
    // kept by station: any other filter counts from the attempts.
    bool range = !selection.from.empty() || !selection.to.empty();
    bool complete = true;
    for (const std::string& station : filter.station ? filter.stations : std::vector<std::string>{""})
        complete = complete && SummariesComplete(db, station);
    if (!complete || filter.FromAttempts())
        FromAttempts(db, selection, filter, &tally, &report);
    else if (range)
        FromDays(db, selection, filter, &tally, &report);
    else
        FromSummaries(db, filter, &tally, &report);
    CountUnits(db, selection, filter, complete && !Filtered(selection), &report);
    CountQuickTests(db, selection, filter, &report);
    tally.Finish(clashes);
    return report;
}

Report ReportFromAttempts(Database* db, const Selection& selection,
                          const std::function<void(const FailedBoard&)>& eachFailed,
                          const std::vector<NameClash>& clashes) {
    Report report;
    report.selection = selection;
    Filter filter;
    if (!ResolveFilter(db, selection, &filter, &report.problem)) return report;
    report.filters = filter.named;
    Tally tally(&report, eachFailed);
    FromAttempts(db, selection, filter, &tally, &report);
    CountUnits(db, selection, filter, false, &report);
    CountQuickTests(db, selection, filter, &report);
    tally.Finish(clashes);
    return report;
}

}  // namespace linereport
