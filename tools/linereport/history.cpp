/*
 * Gathers the attempts recorded under one serial number, works out how the unit counts, and puts
 * the result into header lines, a table and plain text. ReadBoardHistory comes first: it reads the
 * attempts and the quick tests in one query, turns each row into a Record and has CountUnit fill
 * in the unit's figures, or sets problem and leaves the attempts empty. The functions that
 * describe a history work from that finished struct and query nothing. They need problem to be
 * checked beforehand, since HistoryHeader takes the first and last attempt without asking whether
 * there is one.
 */
#include "history.h"

#include <set>

#include "filters.h"
#include "report.h"
#include "store.h"
#include "summaries.h"

namespace linereport {
namespace {

using board_record::Ending;
using board_record::Label;

// RecordOf reads these by position: nine fixed columns at 0 to 8, one per automatic row from 9,
// then the eight from failure to serial at 9 + kRows to 16 + kRows. A column added or moved here
// must be moved there too. Both halves of the union use this list, so attempts and quick_tests
// must each have these columns.
std::string Columns() {
    std::string columns = "station, day, power_on, seq, end_time, operator, lot, lot_id, board, ";
    for (int row = 0; row < kRows; ++row)
        columns += std::string(board_record::RowColumn(row)) + ", ";
    return columns + "failure, rom_sum, optional_tests, verdict, label, ending, tenths, serial";
}

Record RecordOf(const Row& row) {
    Record r;
    r.station = row[0];
    r.date = row[1];
    r.powerOn = row[2];
    r.sequence = std::atoi(row[3].c_str());
    r.end = row[4];
    r.operatorId = row[5];
    r.lot = row[6];
    r.lotId = row[7];
    r.board = std::atoi(row[8].c_str());
    for (int i = 0; i < kRows; ++i) board_record::FromWord(row[9 + i], &r.rows[std::size_t(i)]);
    r.failure = row[9 + kRows];
    r.romSum = row[10 + kRows];
    r.optionalTests = row[11 + kRows];
    board_record::FromWord(row[12 + kRows], &r.verdict);
    board_record::FromWord(row[13 + kRows], &r.label);
    board_record::FromWord(row[14 + kRows], &r.ending);
    r.tenths = std::atoi(row[15 + kRows].c_str());
    r.serial = row[16 + kRows];
    return r;
}

// The unit as the report counts it: tested by its labelled attempts, its
// label that of the last of them, first pass when its first attempt that
// powered the slot got QA OK; the quick tests are in no lot.
void CountUnit(BoardHistory* h) {
    const Record* first = nullptr;
    // The size stands for "no counted attempt yet", as 0 is a valid index.
    std::size_t final = h->attempts.size();
    for (std::size_t i = 0; i < h->attempts.size(); ++i) {
        const Record& r = h->attempts[i];
        if (r.QuickTest()) continue;
        if (!first && r.ending != Ending::kPowerOnFailed) first = &r;
        if (r.Counted()) final = i;
    }
    if (final == h->attempts.size()) return;
    h->tested = true;
    h->passed = h->attempts[final].label == Label::kQaOk;
    // The first powered attempt must itself be a counted one: if it was not, a later QA OK still
    // does not make the unit a first pass.
    h->firstPass = first && first->Counted() && first->label == Label::kQaOk;
    // Attempts after the final one are left out. With a failed power-on, a QA Fail, a QA OK and
    // then one that is not counted, final is 2 and tries is 2.
    for (std::size_t i = 0; i <= final; ++i) {
        const Record& r = h->attempts[i];
        if (!r.QuickTest() && r.ending != Ending::kPowerOnFailed) ++h->tries;
    }
}

const char* VerdictText(board_record::Verdict verdict) {
    switch (verdict) {
        case board_record::Verdict::kPass: return "pass (0)";
        case board_record::Verdict::kFail: return "fail (+)";
        case board_record::Verdict::kRetest: return "re-test (1)";
        case board_record::Verdict::kEscape: return "Esc";
        case board_record::Verdict::kNone: break;
    }
    return "";
}

}  // namespace

std::string RowsText(const std::array<RowResult, kRows>& rows) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    for (int i = 0; i < kRows;) {
        // Equal neighbours are taken as one run, and i then jumps to its end; row i equals itself,
        // so a run is at least one long and the loop moves on. Four passes, a fail and five not
        // run give runs 0-4, 4-5 and 5-10.
        int run = i;
        while (run < kRows && rows[std::size_t(run)] == rows[std::size_t(i)]) ++run;
        int n = run - i;
        switch (rows[std::size_t(i)]) {
            case RowResult::kPass:
                add(n == kRows ? "all " + std::to_string(n) + " passed" : std::to_string(n) + " passed");
                break;
            case RowResult::kNotRun:
                add(n == kRows ? std::string("none run") : std::to_string(n) + " not run");
                break;
            case RowResult::kFail:
                // Failed rows are named one by one, as a bare count would not tell which test
                // failed.
                for (int f = i; f < run; ++f) add(std::string(kRowNames[f]) + " failed");
                break;
        }
        i = run;
    }
    return text;
}

BoardHistory ReadBoardHistory(Database* db, const std::string& serial) {
    BoardHistory h;
    h.serial = serial;
    const std::string key = SerialKeyOf(ValidUtf8(serial));
    // Each half of the union has its own placeholder, which is why the key is passed twice. The
    // ORDER BY covers the joined result, so quick tests fall among the attempts by time; CountUnit
    // and HistoryHeader rely on that order.
    const std::string where = " WHERE serial_key = ? AND serial_key <> ''";
    if (!key.empty())
        db->Each("SELECT " + Columns() + " FROM attempts" + where + " UNION ALL SELECT " +
                     Columns() + " FROM quick_tests" + where +
                     " ORDER BY day, power_on, seq, station",
                 {key, key}, [&](const Row& row) { h.attempts.push_back(RecordOf(row)); });
    // An empty key runs no query and ends here too, without a search for neighbours. The unit's
    // figures keep their defaults on this path.
    if (h.attempts.empty()) {
        std::vector<std::string> near = key.empty() ? std::vector<std::string>{} : SerialsNear(db, key);
        h.problem = "no serial " + serial + "; " +
                    (near.empty() ? std::string("the database holds no serial near it")
                                  : "serials near it: " + NearestNames(serial, near, 10));
        return h;
    }
    CountUnit(&h);
    return h;
}

std::vector<std::string> HistoryHeader(const BoardHistory& h) {
    std::set<std::string> stations, lots, typed;
    int quick = 0;
    for (const Record& r : h.attempts) {
        stations.insert(r.station);
        typed.insert(r.serial);
        if (r.QuickTest())
            ++quick;
        else
            lots.insert(r.station + "\n" + r.lotId);
    }
    const Record &first = h.attempts.front(), &last = h.attempts.back();
    std::string serials;
    // The spellings found in the records, not the one asked for: serials that differ in case or
    // blanks share a key and are listed side by side.
    for (const std::string& s : typed) serials += (serials.empty() ? "" : ", ") + s;
    std::size_t lotAttempts = h.attempts.size() - std::size_t(quick);
    std::string where = std::to_string(lotAttempts) + (lotAttempts == 1 ? " attempt" : " attempts") +
                        " in " + std::to_string(lots.size()) + (lots.size() == 1 ? " lot" : " lots") +
                        ", at " + std::to_string(stations.size()) +
                        (stations.size() == 1 ? " station" : " stations");
    if (quick > 0) where += ", and " + std::to_string(quick) + (quick == 1 ? " quick test" : " quick tests");
    std::string days = first.date == last.date ? first.date : first.date + " to " + last.date;
    std::string counted =
        !h.tested ? "not tested: no attempt of it got a label in a lot"
                  : std::string(h.passed ? "passed" : "failed") + " (its last label " +
                        (h.passed ? "QA OK" : "QA Fail") + "); " +
                        (h.firstPass ? "its first attempt passed" : "its first attempt did not pass") +
                        "; " +
                        std::to_string(h.tries) + (h.tries == 1 ? " attempt" : " attempts") +
                        " tested it";
    return {"Serial number: " + serials, "Attempts: " + where + ", " + days,
            "The unit: " + counted, "Made: " + h.madeAt};
}

Table HistoryTable(const BoardHistory& h) {
    // The flags after the headers mark the numeric columns, board and seconds, and must stay as
    // many as the headers. The web page finds the lot column by its header text "lot" and knows a
    // quick test by the cell "(quick test)", so neither text can change here alone.
    Table t{"attempts",
            "Every attempt, the oldest first",
            "The automatic tests stop at the first that fails.",
            {"day", "power-on", "end", "station", "lot", "board", "operator", "automatic tests",
             "what failed", "optional tests", "verdict", "label", "ending", "seconds"},
            {false, false, false, false, false, true, false, false, false, false, false, false,
             false, true},
            {},
            {}, {}};
    for (const Record& r : h.attempts) {
        int item = ItemOf(r);
        t.rows.push_back({r.date, r.powerOn, r.end, r.station,
                          r.QuickTest() ? "(quick test)" : r.lot,
                          r.QuickTest() ? "" : std::to_string(r.board), r.operatorId,
                          RowsText(r.rows), item < 0 ? "" : FailureText(ItemName(item), r.failure),
                          r.optionalTests, VerdictText(r.verdict),
                          r.label == Label::kNone ? "" : board_record::Word(r.label),
                          board_record::Word(r.ending), Seconds(r.tenths)});
    }
    return t;
}

// For a history that was found. The serial and the header lines hold text from outside the
// program, so each passes through SafeText before it is printed.
std::string HistoryText(const BoardHistory& h) {
    std::string out = "ZQ410 board " + SafeText(h.serial) + "\n";
    for (const std::string& line : HistoryHeader(h)) out += SafeText(line) + "\n";
    return out + "\n" + TableText(HistoryTable(h));
}

}  // namespace linereport
