#include "tables.h"

namespace linereport {
namespace {

const std::vector<std::string> kYieldHeaders = {"tested", "passed", "failed", "first pass %",
                                                "yield %"};

std::vector<std::string> YieldCells(const Yield& y) {
    return {std::to_string(y.tested), std::to_string(y.passed), std::to_string(y.failed),
            Percent(y.firstPass, y.tested), Percent(y.passed, y.tested)};
}

// A yield table: the key column, perhaps a detail column, the yield columns.
Table YieldTable(const std::string& id, const std::string& title, const std::string& note,
                 const std::vector<std::string>& keyHeaders, const std::vector<Yield>& rows,
                 const Yield* total) {
    Table t{id, title, note, keyHeaders, {}, {}, {}};
    t.numeric.assign(keyHeaders.size(), false);
    t.headers.insert(t.headers.end(), kYieldHeaders.begin(), kYieldHeaders.end());
    t.numeric.resize(t.headers.size(), true);
    for (const Yield& y : rows) {
        std::vector<std::string> cells = {y.key};
        if (keyHeaders.size() > 1) cells.push_back(y.detail);
        for (std::string& c : YieldCells(y)) cells.push_back(std::move(c));
        t.rows.push_back(std::move(cells));
    }
    if (total) {
        t.total = {"all"};
        if (keyHeaders.size() > 1) t.total.push_back("");
        for (std::string& c : YieldCells(*total)) t.total.push_back(std::move(c));
    }
    return t;
}

Table ParetoTable(const std::string& id, const std::string& title, bool withLine,
                  const std::vector<Failure>& failures, int all) {
    Table t{id, title, "", {"test item"}, {false}, {}, {}};
    t.note = "Every attempt that showed a failure, retested or not; most first.";
    if (withLine) {
        t.headers.push_back("failure line");
        t.numeric.push_back(false);
    }
    t.headers.insert(t.headers.end(), {"failures", "%", "cumulative %"});
    t.numeric.resize(t.headers.size(), true);
    int running = 0;
    for (const Failure& f : failures) {
        running += f.count;
        std::vector<std::string> cells = {f.item};
        if (withLine) cells.push_back(f.line.empty() ? "(none shown)" : f.line);
        cells.insert(cells.end(),
                     {std::to_string(f.count), Percent(f.count, all), Percent(running, all)});
        t.rows.push_back(std::move(cells));
    }
    return t;
}

}  // namespace

std::string Coverage(const Report& r) {
    if (r.attempts == 0) return "No records.";
    std::string days = r.firstDay == r.lastDay ? r.firstDay : r.firstDay + " to " + r.lastDay;
    return days + ": " + std::to_string(r.attempts) + " attempts, " +
           std::to_string(r.total.tested) + " boards tested, " + std::to_string(r.lots) +
           (r.lots == 1 ? " lot, " : " lots, ") + std::to_string(r.stations) +
           (r.stations == 1 ? " station" : " stations");
}

std::vector<Table> Tables(const Report& r) {
    std::vector<Table> tables;
    Table stations = YieldTable(
        "by-station", "By station",
        "Tested: boards labelled through 7, 8 or 9; first pass: passed at their first attempt.",
        {"station", "lots"}, r.byStation, &r.total);
    stations.numeric[1] = true;  // the number of lots
    stations.total[1] = std::to_string(r.lots);
    tables.push_back(std::move(stations));

    tables.push_back(YieldTable("by-lot", "By lot", "", {"lot", "stations"}, r.byLot, nullptr));
    tables.push_back(ParetoTable("pareto-item", "Failures by test item", false, r.byItem,
                                 r.failures));
    tables.push_back(ParetoTable("pareto-line", "Failures by failure line", true, r.byLine,
                                 r.failures));
    tables.push_back(YieldTable("by-day", "Yield by day",
                                "Each board on the day its label was given.", {"day"}, r.byDay,
                                nullptr));
    tables.push_back(YieldTable("by-hour", "Yield by hour of the day",
                                "Each board in the hour its labelled attempt began.", {"hour"},
                                r.byHour, nullptr));

    Table ops{"by-operator",
              "Boards an hour by operator",
              "Boards labelled by the operator over the time of all their attempts.",
              {"operator", "boards", "passed", "hours", "boards an hour"},
              {false, true, true, true, true},
              {},
              {}};
    for (const OperatorRate& o : r.byOperator) {
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.2f", o.tenths / 36000.0);
        ops.rows.push_back({o.operatorId, std::to_string(o.boards), std::to_string(o.passed),
                            hours, Rate(o.boards, o.tenths)});
    }
    tables.push_back(std::move(ops));

    Table times{"test-time",
                "Test time per board",
                "All attempts of a board up to its label; 95th percentile by nearest rank.",
                {"station", "boards", "median s", "95th percentile s"},
                {false, true, true, true},
                {},
                {}};
    for (const TestTime& t : r.times) {
        std::vector<std::string> cells = {t.station.empty() ? "all" : t.station,
                                          std::to_string(t.boards), Seconds(t.medianTenths),
                                          Seconds(t.p95Tenths)};
        (t.station.empty() ? times.total : times.rows.emplace_back()) = std::move(cells);
    }
    tables.push_back(std::move(times));
    return tables;
}

}  // namespace linereport
