#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace linereport {
namespace {

const char* const kOtherItems[] = {"Interactive tests", "Stopped", "Fixture power-on"};

// The item an attempt failed: its failed row, else the operator's fail
// verdict, a stop of the station or a fixture that did not power; -1 when it
// showed no failure. Items are numbered in that order, so a Pareto's ties
// keep the order of the test list.
int FailedItem(const Record& r) {
    for (int i = 0; i < kRows; ++i)
        if (r.rows[i] == RowResult::kFail) return i;
    if (r.verdict == "+") return kRows;
    if (r.ending == "stopped") return kRows + 1;
    if (r.ending == "power-on failed") return kRows + 2;
    return -1;
}

std::string ItemName(int item) {
    return item < kRows ? kRowNames[item] : kOtherItems[item - kRows];
}

// Most first; equal counts in the order of the test list, then of the line.
template <typename Key>
std::vector<Failure> Pareto(const std::map<Key, int>& counts,
                            std::string (*name)(const Key&, std::string*)) {
    std::vector<std::pair<Key, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Failure> out;
    for (const auto& [key, count] : sorted) {
        Failure f;
        f.item = name(key, &f.line);
        f.count = count;
        out.push_back(f);
    }
    return out;
}

std::string ItemOnly(const int& item, std::string*) {
    return ItemName(item);
}

std::string ItemAndLine(const std::pair<int, std::string>& key, std::string* line) {
    *line = key.second;
    return ItemName(key.first);
}

void Count(Yield* y, bool passed, bool firstPass) {
    ++y->tested;
    ++(passed ? y->passed : y->failed);
    if (firstPass) ++y->firstPass;
}

std::vector<Yield> Rows(const std::map<std::string, Yield>& rows) {
    std::vector<Yield> out;
    for (const auto& [key, y] : rows) out.push_back(y);
    return out;
}

std::string Joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

bool SameBoard(const Record& a, const Record& b) {
    return a.station == b.station && a.lotId == b.lotId && a.board == b.board;
}

// A lot typed in more than one way is named as it was typed last, less the
// blanks around it, which are no part of it.
std::map<std::string, std::string> LotNames(const std::vector<Record>& attempts) {
    std::map<std::string, const Record*> last;
    for (const Record& r : attempts) {
        const Record*& l = last[r.lotId];
        if (!l || std::tie(l->date, l->powerOn, l->lot) < std::tie(r.date, r.powerOn, r.lot))
            l = &r;
    }
    std::map<std::string, std::string> names;
    for (const auto& [id, r] : last) {
        std::size_t from = std::min(r->lot.find_first_not_of(' '), r->lot.size());
        names[id] = r->lot.substr(from, r->lot.find_last_not_of(' ') + 1 - from);
    }
    return names;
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

std::string Percent(int part, int whole) {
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

std::string Rate(int boards, long tenths) {
    if (tenths <= 0) return "-";
    long long rate = (boards * 360000LL + tenths / 2) / tenths;  // boards an hour, in tenths
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld", rate / 10, rate % 10);
    return text;
}

int Percentile(const std::vector<int>& sorted, int p) {
    if (sorted.empty()) return 0;
    std::size_t rank = (std::size_t(p) * sorted.size() + 99) / 100;  // nearest rank: ceil
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

Report BuildReport(std::vector<Record> attempts, const std::vector<NameClash>& clashes) {
    std::sort(attempts.begin(), attempts.end(), [](const Record& a, const Record& b) {
        return std::tie(a.station, a.lotId, a.board, a.date, a.powerOn, a.sequence) <
               std::tie(b.station, b.lotId, b.board, b.date, b.powerOn, b.sequence);
    });
    Report report;
    report.attempts = int(attempts.size());

    std::set<std::string> stations, lots;
    std::map<int, int> items;
    std::map<std::pair<int, std::string>, int> lines;
    std::map<std::string, long> operatorTenths;
    for (const Record& r : attempts) {
        stations.insert(r.station);
        lots.insert(r.lotId);
        if (report.firstDay.empty() || r.date < report.firstDay) report.firstDay = r.date;
        if (r.date > report.lastDay) report.lastDay = r.date;
        operatorTenths[r.operatorId] += r.tenths;
        int item = FailedItem(r);
        if (item < 0) continue;
        ++report.failures;
        ++items[item];
        ++lines[{item, r.failure}];
    }
    report.stations = int(stations.size());
    for (const NameClash& clash : clashes)
        if (stations.count(clash.station)) report.clashes.push_back(clash);
    report.lots = int(lots.size());
    report.byItem = Pareto(items, ItemOnly);
    report.byLine = Pareto(lines, ItemAndLine);

    std::map<std::string, Yield> byLot, byStation, byDay, byHour;
    std::map<std::string, std::set<std::string>> lotStations, stationLots;
    std::map<std::string, OperatorRate> byOperator;
    std::map<std::string, std::vector<int>> stationTenths;
    for (std::size_t first = 0; first < attempts.size();) {
        std::size_t end = first;
        while (end < attempts.size() && SameBoard(attempts[first], attempts[end])) ++end;
        std::size_t last = end;
        for (std::size_t i = first; i < end; ++i)
            if (attempts[i].Counted()) last = i;
        if (last != end) {
            const Record& final = attempts[last];
            bool passed = final.label == "QA OK";
            // The first attempt that tested the board: a slot that did not
            // power tested nothing.
            std::size_t tested = first;
            while (tested < last && attempts[tested].ending == "power-on failed") ++tested;
            bool firstPass = attempts[tested].Counted() && attempts[tested].label == "QA OK";
            Count(&report.total, passed, firstPass);
            Count(&byLot[final.lotId], passed, firstPass);
            Count(&byStation[final.station], passed, firstPass);
            Count(&byDay[final.date], passed, firstPass);
            Count(&byHour[final.powerOn.substr(0, 2)], passed, firstPass);
            lotStations[final.lotId].insert(final.station);
            stationLots[final.station].insert(final.lotId);
            OperatorRate& op = byOperator[final.operatorId];
            ++op.boards;
            if (passed) ++op.passed;
            int tenths = 0;
            for (std::size_t i = first; i <= last; ++i) tenths += attempts[i].tenths;
            stationTenths[final.station].push_back(tenths);
            report.boardTenths.push_back(tenths);
        }
        first = end;
    }
    std::map<std::string, std::string> lotNames = LotNames(attempts);
    for (auto& [id, y] : byLot) {
        y.key = lotNames[id];
        y.detail = Joined(lotStations[id]);
    }
    for (auto& [key, y] : byStation) {
        y.key = key;
        y.detail = std::to_string(stationLots[key].size());
    }
    for (auto& [key, y] : byDay) y.key = key;
    for (auto& [key, y] : byHour) y.key = key;
    report.byLot = Rows(byLot);
    report.byStation = Rows(byStation);
    report.byDay = Rows(byDay);
    report.byHour = Rows(byHour);

    for (auto& [name, tenths] : operatorTenths) {
        OperatorRate& op = byOperator[name];
        op.operatorId = name;
        op.tenths = tenths;
        report.byOperator.push_back(op);
    }
    // Fastest first: boards an hour compared as boards * other's time.
    std::stable_sort(report.byOperator.begin(), report.byOperator.end(),
                     [](const OperatorRate& a, const OperatorRate& b) {
                         return (long long)a.boards * b.tenths > (long long)b.boards * a.tenths;
                     });

    auto times = [](const std::string& station, std::vector<int> tenths) {
        std::sort(tenths.begin(), tenths.end());
        return TestTime{station, int(tenths.size()), Percentile(tenths, 50),
                        Percentile(tenths, 95)};
    };
    for (const auto& [station, tenths] : stationTenths)
        report.times.push_back(times(station, tenths));
    std::sort(report.boardTenths.begin(), report.boardTenths.end());
    report.times.push_back(times("", report.boardTenths));
    return report;
}

}  // namespace linereport
