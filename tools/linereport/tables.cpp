/*
 * Turns a finished Report into text: header lines, a line on what it covers, lines of CSV, and the
 * list of tables in the order they are to appear. The figures arrive counted; what is worked out
 * here is shares, running sums, rates and wording. Tables builds its tables from shared helpers,
 * so a yield or re-test figure is made the same way wherever it appears. A table's headers,
 * numeric flags and row cells match by position alone, so a column has to be added to all three.
 * In the shift, test time and quick test lists an entry with an empty station is the total.
 */
#include "tables.h"

#include <cstdio>

#include "formats/failure_lines.h"

namespace linereport {
namespace {

// In the order of the cells YieldCells returns; change the two together.
const std::vector<std::string> kYieldHeaders = {"tested", "passed", "failed", "first pass %",
                                                "yield %"};

std::vector<std::string> YieldCells(const Yield& y) {
    // Both shares are of the boards tested: with 40 tested, 36 passed at first and 38 passed in
    // the end, they are 36 of 40 and 38 of 40.
    return {std::to_string(y.tested), std::to_string(y.passed), std::to_string(y.failed),
            Percent(y.firstPass, y.tested), Percent(y.passed, y.tested)};
}

// A yield table: the key column, perhaps a detail column, the yield columns.
Table YieldTable(const std::string& id, const std::string& title, const std::string& note,
                 const std::vector<std::string>& keyHeaders, const std::vector<Yield>& rows,
                 const Yield* total) {
    // The row's detail is shown only when keyHeaders names a second column; a null total leaves
    // the total row empty.
    Table t{id, title, note, keyHeaders, {}, {}, {}, {}};
    t.numeric.assign(keyHeaders.size(), false);
    t.headers.insert(t.headers.end(), kYieldHeaders.begin(), kYieldHeaders.end());
    // Has to follow the adding of the yield headers: resize keeps the flags set for the key
    // columns and marks only the new ones numeric. With two key headers that gives two false, then
    // five true.
    t.numeric.resize(t.headers.size(), true);
    for (const Yield& y : rows) {
        std::vector<std::string> cells = {y.key};
        if (keyHeaders.size() > 1) cells.push_back(y.detail);
        for (std::string& c : YieldCells(y)) cells.push_back(std::move(c));
        t.rows.push_back(std::move(cells));
    }
    if (total) {
        t.total = {"all"};
        // Holds the place of the detail column, so that the yield cells stay under their headers;
        // Tables writes the number of lots over it for the stations.
        if (keyHeaders.size() > 1) t.total.push_back("");
        for (std::string& c : YieldCells(*total)) t.total.push_back(std::move(c));
    }
    return t;
}

// Expects failures sorted with the most first, as it keeps their order and sums as it goes. The
// caller gives all, the count both percentages are taken of, so a list that leaves some failures
// out ends below the whole.
Table ParetoTable(const std::string& id, const std::string& title, bool withLine,
                  const std::vector<Failure>& failures, int all) {
    Table t{id, title, "", {"test item"}, {false}, {}, {}, {}};
    t.note = "Every attempt that showed a failure, retested or not; most first.";
    if (withLine) {
        t.headers.insert(t.headers.end(), {"failure line", "what it means"});
        t.numeric.insert(t.numeric.end(), {false, false});
    }
    t.headers.insert(t.headers.end(), {"failures", "%", "cumulative %"});
    // The one or three text columns already have their flags; this adds true for the three
    // figures.
    t.numeric.resize(t.headers.size(), true);
    int running = 0;
    for (const Failure& f : failures) {
        // The cumulative share comes from the summed counts, not from adding rounded percentages:
        // counts of 5, 3 and 2 out of 10 give 5, 8 and 10 of 10, so rounding errors do not build
        // up.
        running += f.count;
        std::vector<std::string> cells = {f.item};
        if (withLine) {
            cells.push_back(f.line.empty() ? "(none shown)" : f.line);
            // Null when the line has no plain name; the cell is then left empty, as a std::string
            // must not be made from a null pointer.
            const char* plain = PlainFailureName(f.line);
            cells.push_back(plain ? plain : "");
        }
        cells.insert(cells.end(),
                     {std::to_string(f.count), Percent(f.count, all), Percent(running, all)});
        t.rows.push_back(std::move(cells));
    }
    return t;
}

std::string Hours(long seconds) {
    char hours[32];
    // Dividing by 3600.0 keeps the fraction: 5400 seconds give "1.50", where whole division would
    // give 1.
    std::snprintf(hours, sizeof hours, "%.2f", seconds / 3600.0);
    return hours;
}

// The by-unit table picks cells 3 and 5 of this result by index, so a change of order here must be
// made there too.
std::vector<std::string> RetestCells(const std::string& key, const Yield& y) {
    char perBoard[32] = "-";
    // With no board tested the "-" stays, which avoids a division by zero; 25 attempts on 20
    // boards give "1.25".
    if (y.tested > 0) std::snprintf(perBoard, sizeof perBoard, "%.2f", double(y.attempts) / y.tested);
    return {key, std::to_string(y.tested), std::to_string(y.attempts), perBoard,
            std::to_string(y.retested), Percent(y.retested, y.tested)};
}

// A cell as a spreadsheet takes it: a typed text that begins like a formula
// is read as text.
std::string CsvCell(const std::string& text) {
    std::string cell = text;
    // A lone "-" is let through, being the mark RetestCells uses for no value. Anything longer
    // that starts with a minus gets the apostrophe, a negative number included.
    if (!cell.empty() && cell != "-" && std::string("=+-@\t\r").find(cell[0]) != std::string::npos)
        cell = "'" + cell;
    // Comes after the apostrophe is added, so that it lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1". Quotes within the text are doubled, as CSV requires.
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

// Four cases: item and line give "item: plain text", a line alone its plain text, an item alone
// the item, and neither means that only the label tells of the failure.
std::string FailureText(const std::string& item, const std::string& line) {
    if (line.empty()) return item.empty() ? "labelled QA Fail" : item;
    return (item.empty() ? "" : item + ": ") + PlainFailure(line);
}

// FailedBoardCells fills these columns in this order, and the failed-boards table in Tables sets
// its numeric flags by the same positions.
std::vector<std::string> FailedBoardHeaders() {
    return {"station", "lot", "board", "day", "last attempt at", "what failed", "attempts"};
}

std::vector<std::string> FailedBoardCells(const FailedBoard& b) {
    return {b.station, b.lot, std::to_string(b.board), b.day, b.time,
            FailureText(b.item, b.line), std::to_string(b.attempts)};
}

// Ends in CR LF whatever the platform, so a file written in text mode on Windows would get a
// second CR. No cells give an empty line.
std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + CsvCell(cells[i]);
    return line + "\r\n";
}

// The range of days does not count as a filter, and a board of 0 or less means no board was
// chosen.
bool Filtered(const Selection& s) {
    return !s.station.empty() || !s.lot.empty() || !s.operatorId.empty() || s.board > 0 ||
           !s.serial.empty() || !s.failure.empty();
}

// A report with quick tests but no attempts is not empty: Coverage and Tables still have something
// to show for it.
bool Empty(const Report& r) {
    return r.attempts == 0 && r.quickTests.empty();
}

// Joins the names as in a sentence: "a", "a and b", "a, b and c". The first name is tested for
// before the last, so a single one gets no "and".
std::string FilterNames(const Report& r) {
    std::string text;
    for (std::size_t i = 0; i < r.filters.size(); ++i)
        text += (i == 0 ? "" : i + 1 == r.filters.size() ? " and " : ", ") + r.filters[i];
    return text;
}

// The counts to quote a first pass figure from: per unit when the report has units, else per board
// of a lot.
Yield FirstPassBasis(const Report& r) {
    return r.perUnit ? r.units : r.total;
}

std::vector<std::string> Header(const Report& r) {
    const Selection& s = r.selection;
    // Either end of the range may be open, and the wording follows which ones are set; both empty
    // means no limit at all.
    std::string range = s.from.empty() && s.to.empty() ? "every day held"
                        : s.to.empty()                 ? "from " + s.from
                        : s.from.empty()               ? "up to " + s.to
                                                       : s.from + " to " + s.to;
    int units = r.units.tested;
    std::string counted =
        !r.perUnit ? "first pass and re-tests per board of a lot (no board with a serial number)"
                   : "first pass and re-tests per board of a lot, and per unit for the " +
                         std::to_string(units) + (units == 1 ? " unit" : " units") +
                         " with a serial number";
    return {"Range: " + range,
            "Filters: " + (r.filters.empty() ? std::string("every station") : FilterNames(r)),
            "Counted: " + counted, "Made: " + r.madeAt};
}

// The quick tests are told apart from the attempts because they belong to no lot. With no attempts
// and 3 quick tests the text is "No lot's records; 3 quick tests (in no lot)."
std::string Coverage(const Report& r) {
    std::string quick;
    if (!r.quickTests.empty()) {
        // The last entry is taken as the count of all stations, so a list that has a total entry
        // must end with it.
        int tests = r.quickTests.back().tests;
        quick = std::to_string(tests) + (tests == 1 ? " quick test" : " quick tests") +
                " (in no lot)";
    }
    if (r.attempts == 0) return quick.empty() ? "No records." : "No lot's records; " + quick + ".";
    std::string days = r.firstDay == r.lastDay ? r.firstDay : r.firstDay + " to " + r.lastDay;
    return days + ": " + std::to_string(r.attempts) + " attempts, " +
           std::to_string(r.total.tested) + " boards tested, " + std::to_string(r.lots) +
           (r.lots == 1 ? " lot, " : " lots, ") + std::to_string(r.stations) +
           (r.stations == 1 ? " station" : " stations") + (quick.empty() ? "" : "; " + quick);
}

std::vector<Table> Tables(const Report& r) {
    std::vector<Table> tables;
    Table stations = YieldTable(
        "by-station", "By station",
        "Tested: boards labelled through 7, 8 or 9; first pass: passed at their first attempt.",
        {"station", "lots"}, r.byStation, &r.total);
    // YieldTable marks key columns as text and leaves the total's second cell blank; both are put
    // right here, before the table is moved into the list. The total is the report's own number of
    // lots, as adding up the rows would count a lot tested at two stations twice.
    stations.numeric[1] = true;  // the number of lots
    stations.total[1] = std::to_string(r.lots);
    tables.push_back(std::move(stations));

    Table retest{"retest",
                 "Re-tests",
                 "Attempts that tested a board (the slot powered), up to its label.",
                 {"station", "tested", "attempts", "attempts a board", "re-tested", "re-tested %"},
                 {false, true, true, true, true, true},
                 {},
                 {}, {}};
    for (const Yield& y : r.byStation) retest.rows.push_back(RetestCells(y.key, y));
    // With nothing tested the total row stays empty instead of showing zeros and a "-".
    if (r.total.tested > 0) retest.total = RetestCells("all", r.total);
    tables.push_back(std::move(retest));

    if (r.perUnit) {
        Table units{"by-unit",
                    "First pass and re-tests per unit",
                    "A unit is a serial number, whatever station and lot tested it, counted at "
                    "the station of its first attempt: first pass when that attempt got QA OK; "
                    "its label is that of its last labelled attempt anywhere. A board without a "
                    "serial number is no unit.",
                    {"first tested at", "units", "passed", "failed", "first pass %", "yield %",
                     "attempts a unit", "re-tested %"},
                    {false, true, true, true, true, true, true, true},
                    {},
                    {}, {}};
        // Joins the yield cells with two of the re-test cells, attempts per unit and the re-tested
        // share; the others would repeat the key and the tested count or add columns that have no
        // header.
        auto cells = [](const std::string& key, const Yield& y) {
            std::vector<std::string> c = {key};
            for (std::string& cell : YieldCells(y)) c.push_back(std::move(cell));
            std::vector<std::string> retests = RetestCells(key, y);
            c.push_back(retests[3]);
            c.push_back(retests[5]);
            return c;
        };
        for (const Yield& y : r.unitsByStation) units.rows.push_back(cells(y.key, y));
        units.total = cells("all", r.units);
        tables.push_back(std::move(units));
    }

    tables.push_back(YieldTable("by-lot", "By lot", "", {"lot", "stations"}, r.byLot, nullptr));

    Table failed{"failed-boards", "Failed boards", "", FailedBoardHeaders(), {}, {}, {}, {}};
    failed.numeric = {false, false, true, false, false, false, true};
    // The list may hold fewer boards than failed: with 50 held of 120 the note says "The latest 50
    // of 120". The size is cast to int so that both sides of the comparison are signed.
    failed.note = r.failedBoardsAll > int(r.failedBoards.size())
                      ? "The latest " + std::to_string(r.failedBoards.size()) + " of " +
                            std::to_string(r.failedBoardsAll) + "; --csv writes them all."
                      : "Each board whose last label was QA Fail, the latest first.";
    for (const FailedBoard& b : r.failedBoards) failed.rows.push_back(FailedBoardCells(b));
    tables.push_back(std::move(failed));
    // Both Paretos take their shares of the same r.failures, so their percentages can be compared.
    tables.push_back(ParetoTable("pareto-item", "Failures by test item", false, r.byItem,
                                 r.failures));
    tables.push_back(ParetoTable("pareto-line", "Failures by failure line", true, r.byLine,
                                 r.failures));
    Table perStation{"pareto-station", "Failures by test item at each station",
                     "Every attempt that showed a failure; most first at each station.",
                     {"station", "test item", "failures", "% of the station's", "cumulative %"},
                     {false, false, true, true, true}, {}, {}, {}};
    for (const StationFailures& s : r.byStationItem) {
        // Starts again at each station, and the shares are of that station's failures: 3 and 1 out
        // of 4 run up to 3 of 4, then 4 of 4.
        int running = 0;
        for (const Failure& f : s.byItem) {
            running += f.count;
            perStation.rows.push_back({s.station, f.item, std::to_string(f.count),
                                       Percent(f.count, s.failures), Percent(running, s.failures)});
        }
    }
    tables.push_back(std::move(perStation));
    // The weeks are shown only when the report has them; the days and hours below get their tables
    // even with no rows.
    if (!r.byWeek.empty())
        tables.push_back(YieldTable("by-week", "Yield by ISO week",
                                    "Each board in the week its label was given.", {"week"},
                                    r.byWeek, nullptr));
    tables.push_back(YieldTable("by-day", "Yield by day",
                                "Each board on the day its label was given.", {"day"}, r.byDay,
                                nullptr));
    tables.push_back(YieldTable("by-hour", "Yield by hour of the day",
                                "Each board in the hour its labelled attempt began.", {"hour"},
                                r.byHour, nullptr));

    Table ops{"by-operator",
              "Yield and boards an hour by operator",
              "Boards labelled by the operator over the time of all their attempts.",
              {"operator", "boards", "passed", "first pass %", "yield %", "hours",
               "boards an hour"},
              {false, true, true, true, true, true, true},
              {},
              {}, {}};
    // The time is held in tenths of a second. Hours takes whole seconds, so the division drops the
    // last tenths there, while Rate gets the tenths in full.
    for (const OperatorRate& o : r.byOperator)
        ops.rows.push_back({o.operatorId, std::to_string(o.boards), std::to_string(o.passed),
                            Percent(o.firstPass, o.boards), Percent(o.passed, o.boards),
                            Hours(o.tenths / 10), Rate(o.boards, o.tenths)});
    tables.push_back(std::move(ops));

    Table shift{"shift",
                "Boards an hour of the shift",
                "Boards labelled at the station over the time from its first power-on of each "
                "day to its last; breaks of more than " +
                    std::to_string(kBreakSeconds / 60) + " minutes between two are left out.",
                {"station", "days", "boards", "shift hours", "boards an hour"},
                {false, true, true, true, true},
                {},
                {}, {}};
    // Rate counts in tenths of a second, hence the seconds times 10: 7200 seconds are "2.00" hours
    // and go to Rate as 72000. The target is chosen before the cells are moved, and emplace_back
    // runs only for a named station, so the total adds no blank row.
    for (const ShiftRate& s : r.shifts) {
        std::vector<std::string> cells = {s.station.empty() ? "all" : s.station,
                                          std::to_string(s.days), std::to_string(s.boards),
                                          Hours(s.seconds), Rate(s.boards, s.seconds * 10)};
        (s.station.empty() ? shift.total : shift.rows.emplace_back()) = std::move(cells);
    }
    tables.push_back(std::move(shift));

    Table times{"test-time",
                "Test time per board",
                "All attempts of a board up to its label; 95th percentile by nearest rank.",
                {"station", "boards", "median s", "95th percentile s"},
                {false, true, true, true},
                {},
                {}, {}};
    // An entry without a station fills the total row, as for the shift; both times are tenths of a
    // second, which Seconds puts into words.
    for (const TestTime& t : r.times) {
        std::vector<std::string> cells = {t.station.empty() ? "all" : t.station,
                                          std::to_string(t.boards), Seconds(t.medianTenths),
                                          Seconds(t.p95Tenths)};
        (t.station.empty() ? times.total : times.rows.emplace_back()) = std::move(cells);
    }
    tables.push_back(std::move(times));

    // Neither quick test table appears when there were no quick tests, which also keeps back()
    // below from being called on an empty list.
    if (!r.quickTests.empty()) {
        Table quick{"quick-tests",
                    "Quick tests",
                    "Boards tested in the PC without the extender card: in no lot, and in no "
                    "lot's yield.",
                    {"station", "quick tests", "automatic tests failed", "failed %"},
                    {false, true, true, true},
                    {},
                    {}, {}};
        for (const QuickTestCount& q : r.quickTests) {
            std::vector<std::string> cells = {q.station.empty() ? "all" : q.station,
                                              std::to_string(q.tests), std::to_string(q.failed),
                                              Percent(q.failed, q.tests)};
            (q.station.empty() ? quick.total : quick.rows.emplace_back()) = std::move(cells);
        }
        tables.push_back(std::move(quick));
        Table list{"quick-test-list", "The latest quick tests", "", {"station", "day", "time", "serial", "what the automatic tests showed", "seconds"},
                   {false, false, false, false, false, true}, {}, {}, {}};
        // The count of all, from the last entry as in Coverage; the note compares it with the
        // number of tests listed to tell whether the list was cut short.
        int all = r.quickTests.back().tests;
        list.note = all > int(r.latestQuickTests.size())
                        ? "The latest " + std::to_string(r.latestQuickTests.size()) + " of " +
                              std::to_string(all) + "."
                        : "Each quick test, the latest first.";
        // An empty item is shown as "passed" before FailureText is asked, since that would call an
        // empty item and line "labelled QA Fail".
        for (const QuickTest& q : r.latestQuickTests)
            list.rows.push_back({q.station, q.day, q.time, q.serial,
                                 q.item.empty() ? "passed" : FailureText(q.item, q.line),
                                 Seconds(q.tenths)});
        tables.push_back(std::move(list));
    }
    return tables;
}

}  // namespace linereport
