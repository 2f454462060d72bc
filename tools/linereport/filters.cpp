/*
 * Turns what a user asked to see into a Filter of values the database holds, and that Filter into
 * an SQL WHERE clause. ResolveFilter matches each name by its NameKey form and stops at the first
 * one that matches nothing, with a *problem text that tells what is held instead. FilterWhere then
 * needs the resolved Filter together with the same Selection, because the days are taken from the
 * Selection. Its values go into params in the order of their question marks.
 */
#include "filters.h"

#include <algorithm>
#include <map>
#include <set>

#include "formats/failure_lines.h"
#include "summaries.h"

namespace linereport {
namespace {

// The edits that make one text the other (Levenshtein), for the names
// nearest to one that matched nothing.
std::size_t Distance(const std::string& a, const std::string& b) {
    // One row of the usual table is enough: after round i, row[j] is the distance between the
    // first i characters of a and the first j of b. For "AB" and "AC" the row goes from 0 1 2 to 1
    // 0 1 to 2 1 1, and the last number, 1, is the answer.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is kept before it is overwritten, because the next column needs it as
            // its diagonal.
            std::size_t above = row[j];
            // The three ways to get here: drop a character of a, insert one of b, or put one for
            // the other, which costs nothing when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// 3 gives "?, ?, ?". 0 gives an empty text, which PostgreSQL does not accept inside IN (), so the
// callers must have something in their list.
std::string Marks(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i ? ", ?" : "?";
    return marks;
}

std::vector<std::string> Column(Database* db, const std::string& sql,
                                const std::vector<std::string>& params = {}) {
    std::vector<std::string> values;
    for (const Row& row : db->Query(sql, params)) values.push_back(row[0]);
    return values;
}

// The station names of the attempts, through the key: from each one to the next.
std::vector<std::string> AttemptStations(Database* db) {
    // Each step asks for the smallest name above the last one, so an index that begins with the
    // station answers it without reading every attempt. Past the last name MIN gives NULL, which
    // ends the recursion and is filtered out at the end.
    return Column(db,
                  "WITH RECURSIVE s(station) AS (SELECT MIN(station) FROM attempts UNION ALL "
                  "SELECT (SELECT MIN(station) FROM attempts WHERE station > s.station) FROM s "
                  "WHERE s.station IS NOT NULL) SELECT station FROM s WHERE station IS NOT NULL");
}

// "no station st02; stations: ST01, ST02": the name asked less the blanks
// around it, which the match ignores too.
std::string NoSuch(const std::string& what, const std::string& plural, const std::string& asked,
                   const std::vector<std::string>& held) {
    // A text of blanks alone has no first character to start from, and substr would throw on npos.
    // For " st02 " the first is 1 and the last 4, so 4 characters are kept.
    const std::size_t first = asked.find_first_not_of(' ');
    const std::string name =
        first == std::string::npos ? "" : asked.substr(first, asked.find_last_not_of(' ') - first + 1);
    std::string text = "no " + what + " " + name + "; ";
    if (held.empty()) return text + "the database holds no " + what;
    return text + plural + ": " + NearestNames(asked, held);
}

// The failure a filter names: a test item, or a failure line by itself or by
// its plain name.
bool MatchFailure(Database* db, bool summaries, const std::string& asked, Filter* f,
                  std::string* problem) {
    const std::string key = NameKey(asked);
    // The same item or line can come from both queries below; the sets keep one of each.
    std::set<int> items;
    std::set<std::string> lines;
    auto held = [&](const std::string& sql) {
        for (const Row& row : db->Query(sql)) {
            items.insert(std::atoi(row[0].c_str()));
            if (!row[1].empty()) lines.insert(row[1]);
        }
    };
    if (summaries)
        held("SELECT DISTINCT item, line FROM summary_lot_attempts WHERE item >= 0");
    else
        held("SELECT DISTINCT item, failure FROM (SELECT " + ItemSql() +
             " AS item, failure FROM attempts) a WHERE item >= 0");
    // The quick tests are read whether or not the summaries are used, so a failure seen only in a
    // quick test can be named too.
    held("SELECT DISTINCT item, failure FROM (SELECT " + ItemSql() +
         " AS item, failure FROM quick_tests) q WHERE item >= 0");
    for (int item : items)
        if (NameKey(ItemName(item)) == key) f->items.push_back(item);
    // The search does not stop at the first match: every line with the asked plain name goes into
    // the filter.
    for (const std::string& line : lines) {
        const char* plain = PlainFailureName(line);
        if (NameKey(line) == key || (plain && NameKey(plain) == key)) f->lines.push_back(line);
    }
    if (!f->items.empty() || !f->lines.empty()) {
        f->failure = true;
        // The title takes one name, an item before a line, even when the filter holds several.
        f->named.push_back("failure " + (f->items.empty() ? f->lines[0] : ItemName(f->items[0])));
        return true;
    }
    std::vector<std::string> names;
    for (int item : items) names.push_back(ItemName(item));
    names.insert(names.end(), lines.begin(), lines.end());
    *problem = NoSuch("failure", "failures", asked, names);
    return false;
}

// The match is by key, but the title shows the serial as a record has it, not as it was asked.
// Rows with an empty key are left out, so records without a serial never match.
bool MatchSerial(Database* db, const std::string& asked, Filter* f, std::string* problem) {
    const std::string key = SerialKeyOf(asked);
    for (const char* table : {"attempts", "quick_tests"}) {
        std::vector<std::string> found =
            Column(db,
                   std::string("SELECT serial FROM ") + table +
                       " WHERE serial_key = ? AND serial_key <> '' LIMIT 1",
                   {key});
        if (!found.empty()) {
            f->serialKey = key;
            f->named.push_back("serial " + found[0]);
            return true;
        }
    }
    *problem = NoSuch("serial", "serials near it", asked, SerialsNear(db, key));
    return false;
}

}  // namespace

std::string NameKey(std::string_view name) {
    return SerialKeyOf(name);  // the same rule: blanks around, then case
}

// Joins the stations of both tables, so a station that has only quick tests can be asked for as
// well.
std::vector<std::string> StationsHeld(Database* db) {
    std::vector<std::string> stations = AttemptStations(db);
    for (const std::string& s : Column(db, "SELECT DISTINCT station FROM quick_tests"))
        if (!std::binary_search(stations.begin(), stations.end(), s)) stations.push_back(s);
    std::sort(stations.begin(), stations.end());
    return stations;
}

// Takes up to each serials on either side of the key from both tables, so with each at 3 at most
// 12 rows are read. The lower side is ordered downwards, or LIMIT would keep the serials farthest
// from the key.
std::vector<std::string> SerialsNear(Database* db, const std::string& key, std::size_t each) {
    std::map<std::string, std::string> near;  // each serial's identity: as first typed
    for (const char* table : {"attempts", "quick_tests"})
        for (const char* side : {"< ? GROUP BY 1 ORDER BY 1 DESC", "> ? GROUP BY 1 ORDER BY 1"})
            for (const Row& row : db->Query(std::string("SELECT serial_key, MIN(serial) FROM ") +
                                                table + " WHERE serial_key <> '' AND serial_key " +
                                                side + " LIMIT " + std::to_string(each),
                                            {key})) {
                auto [at, fresh] = near.emplace(row[0], row[1]);
                // A serial found in both tables becomes one entry with the smaller of its
                // spellings, whichever table comes first.
                if (!fresh) at->second = std::min(at->second, row[1]);
            }
    std::vector<std::string> typed;
    for (const auto& [identity, serial] : near) typed.push_back(serial);
    return typed;
}

std::string NearestNames(const std::string& asked, const std::vector<std::string>& names,
                         std::size_t most) {
    std::vector<std::string> shown = names;
    std::sort(shown.begin(), shown.end());
    // unique drops only equal neighbours, so the sort must come before it.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    std::string suffix;
    if (shown.size() > most) {
        const std::string key = NameKey(asked);
        // The stable sort leaves equally near names in alphabetical order, so the cut gives the
        // same names each time. With most at 2, "ST03" asked and ST01, ST02, ST09 and X held, the
        // distances are 1, 1, 1 and 4, and the text is "ST01, ST02 (the 2 nearest of 4)".
        std::stable_sort(shown.begin(), shown.end(), [&](const std::string& a, const std::string& b) {
            return Distance(key, NameKey(a)) < Distance(key, NameKey(b));
        });
        // Built before the resize, while shown still has its full count.
        suffix = " (the " + std::to_string(most) + " nearest of " + std::to_string(shown.size()) +
                 ")";
        shown.resize(most);
        std::sort(shown.begin(), shown.end());
    }
    std::string text;
    for (const std::string& name : shown) text += (text.empty() ? "" : ", ") + name;
    return text + suffix;
}

bool ResolveFilter(Database* db, const Selection& s, Filter* f, std::string* problem) {
    *f = Filter{};
    bool summaries = false, asked = false;
    for (const std::string* text : {&s.lot, &s.operatorId, &s.failure})
        asked = asked || !text->empty();
    // Only the lot, the operator and the failure can be looked up in the summary tables, so the
    // check is made only when one of them is asked. When the summaries are not complete, the same
    // questions go to the attempts.
    if (asked) summaries = SummariesComplete(db);
    if (!s.station.empty()) {
        std::vector<std::string> held = StationsHeld(db);
        const std::string key = NameKey(ValidUtf8(s.station));
        // Names that differ only in case or outer blanks share a key, so one asked station can
        // match several stored ones; all are kept.
        for (const std::string& name : held)
            if (NameKey(name) == key) f->stations.push_back(name);
        if (f->stations.empty()) {
            *problem = NoSuch("station", "stations", s.station, held);
            return false;
        }
        f->station = true;
        for (const std::string& name : f->stations) f->named.push_back("station " + name);
    }
    if (!s.lot.empty()) {
        const std::string lotId = LotIdOf(ValidUtf8(s.lot));
        // The lots as typed last: "YYYY-MM-DDHH:MM:SS" and the lot.
        std::vector<Row> lots =
            db->Query(summaries ? "SELECT lot_id, MAX(last) FROM summary_lot_names GROUP BY lot_id"
                                : "SELECT lot_id, MAX(day || power_on || lot) FROM attempts "
                                  "GROUP BY lot_id");
        std::vector<std::string> names;
        // The day takes 10 characters and the time 8, so the lot begins at 18:
        // "2026-03-0108:15:00LOT7" gives "LOT7". With the day and time in front, MAX picks the
        // spelling of the latest attempt.
        for (const Row& lot : lots) {
            // Less the blanks around it, as the report names it.
            std::string name = lot[1].size() >= 18 ? lot[1].substr(18) : lot[1];
            // For a name of blanks alone the search gives npos, which min cuts to the size, and
            // the name becomes empty. The next line then erases from npos + 1, which is 0.
            name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
            name.erase(name.find_last_not_of(' ') + 1);
            if (lot[0] == lotId) {
                f->lot = true;
                f->lotId = lotId;
                f->named.push_back("lot " + name);
            }
            names.push_back(name);
        }
        if (!f->lot) {
            *problem = NoSuch("lot", "lots", s.lot, names);
            return false;
        }
    }
    if (!s.operatorId.empty()) {
        std::vector<std::string> held =
            Column(db, summaries ? "SELECT DISTINCT operator FROM summary_lot_attempts"
                                 : "SELECT DISTINCT operator FROM attempts");
        const std::string key = NameKey(ValidUtf8(s.operatorId));
        for (const std::string& name : held)
            if (NameKey(name) == key) f->operators.push_back(name);
        if (f->operators.empty()) {
            // Attempts without an operator would otherwise put an empty name into the list shown.
            held.erase(std::remove(held.begin(), held.end(), std::string()), held.end());
            *problem = NoSuch("operator", "operators", s.operatorId, held);
            return false;
        }
        f->byOperator = true;
        f->named.push_back("operator " + f->operators[0]);
    }
    if (s.board > 0) {
        if (Column(db, "SELECT 1 FROM attempts WHERE board = ? LIMIT 1", {std::to_string(s.board)})
                .empty()) {
            // MIN and MAX over an empty table still give one row, of NULLs that read as empty
            // text; an empty range[0] therefore means there are no boards.
            Row range = db->Query("SELECT MIN(board), MAX(board) FROM attempts")[0];
            *problem = "no board " + std::to_string(s.board) + "; " +
                       (range[0].empty() ? std::string("the database holds no board")
                                         : "boards " + range[0] + " to " + range[1]);
            return false;
        }
        f->board = s.board;
        f->named.push_back("board " + std::to_string(s.board));
    }
    if (!s.serial.empty() && !MatchSerial(db, ValidUtf8(s.serial), f, problem)) return false;
    if (!s.failure.empty() && !MatchFailure(db, summaries, ValidUtf8(s.failure), f, problem))
        return false;
    return true;
}

// *params must come in empty: the failure condition below copies all of it for its inner query,
// and a value from elsewhere would be counted twice. The order of the conditions and of the values
// pushed must stay the same.
std::string FilterWhere(Database* db, const Selection& s, const Filter& f,
                        std::vector<std::string>* params, bool quickTests) {
    // Always true, so each condition after it can begin with AND.
    std::string sql = " WHERE 1 = 1";
    if (!s.from.empty()) {
        // Days written as YYYY-MM-DD sort as text in calendar order; both ends are included.
        sql += " AND day >= ?";
        params->push_back(s.from);
    }
    if (!s.to.empty()) {
        sql += " AND day <= ?";
        params->push_back(s.to);
    }
    // Never true, so the query stays valid and gives no rows. The values pushed so far still match
    // their question marks.
    if (quickTests && f.LeavesOutQuickTests()) return sql + " AND 1 = 0";
    std::vector<std::string> stations = f.stations;
    // The key begins with the station, and so does the index of the boards:
    // with every station named, the days (or the lot) are found through them
    // station by station instead of in every attempt.
    bool range = !s.from.empty() || !s.to.empty();
    if (!f.station && !quickTests && f.serialKey.empty() &&
        (range || f.lot || f.board > 0 || f.byOperator || f.failure))
        stations = AttemptStations(db);
    // With no attempts in the database the list stays empty, and the condition is left out instead
    // of becoming an empty IN ().
    if (f.station || !stations.empty()) {
        sql += " AND station IN (" + Marks(stations.size()) + ")";
        params->insert(params->end(), stations.begin(), stations.end());
    }
    if (f.lot) {
        sql += " AND lot_id = ?";
        params->push_back(f.lotId);
    }
    if (f.byOperator) {
        sql += " AND operator IN (" + Marks(f.operators.size()) + ")";
        params->insert(params->end(), f.operators.begin(), f.operators.end());
    }
    if (f.board > 0) {
        sql += " AND board = ?";
        params->push_back(std::to_string(f.board));
    }
    if (!f.serialKey.empty()) {
        sql += " AND serial_key = ? AND serial_key <> ''";
        params->push_back(f.serialKey);
    }
    if (f.failure) {
        std::vector<std::string> shows;
        std::string item = "(" + ItemSql() + ")", condition;
        if (!f.items.empty()) {
            std::string items;  // numbers of the program's own, compared as numbers
            for (int i : f.items) items += (items.empty() ? "" : ", ") + std::to_string(i);
            condition = item + " IN (" + items + ")";
        }
        if (!f.lines.empty()) {
            // The test for item >= 0 repeats the one in MatchFailure, so a line counts only in the
            // kind of row it was found in. With an item and a line both matched, the two parts are
            // joined by OR.
            condition += (condition.empty() ? "" : " OR ") + ("(" + item + " >= 0 AND failure IN (" +
                                                               Marks(f.lines.size()) + "))");
            shows.insert(shows.end(), f.lines.begin(), f.lines.end());
        }
        if (quickTests) {
            // The brackets keep the OR inside; without them its second half would escape the days,
            // stations and other conditions before it.
            sql += " AND (" + condition + ")";
            params->insert(params->end(), shows.begin(), shows.end());
        } else {
            // Every attempt of each board that showed it.
            std::vector<std::string> inner = *params;
            inner.insert(inner.end(), shows.begin(), shows.end());
            // The clause built so far is used twice, outside and inside the inner SELECT, so the
            // failure must also have been seen within the same days, stations and lot. Its values
            // are needed twice too: with P for the values so far and L for the lines, the order is
            // P, P, L.
            sql += " AND (station, lot_id, board) IN (SELECT station, lot_id, board FROM attempts" +
                   sql + " AND (" + condition + "))";
            params->insert(params->end(), inner.begin(), inner.end());
        }
    }
    return sql;
}

}  // namespace linereport
