// Benchmark (not a test): how long after a station writes a board record the
// live page of linereport serve shows it, in headless Chromium; 20 records
// each watched through inotify and through the poll of the file sizes.
//   benchmark_line_live [RECORDS]   (default 20)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "browser.h"
#include "live_fixture.h"

namespace {

using linetest::WaitFor;

// The delays in seconds, or an empty list when something failed.
std::vector<double> Delays(const std::string& root, const std::string& mode, int records) {
    std::string station = root + "/ST-" + mode;
    linetest::MakeStationDirectory(station);
    linetest::TestBoards(station, "ST-" + mode, "AB1\rL100\r", {true});
    std::vector<std::string> options = {"--database", root + "/" + mode + ".db"};
    if (mode == "poll") options.push_back("--poll");
    linetest::Served served(options, {station});
    linetest::Browser browser(root + "/profile-" + mode);
    if (!served.Up() || !browser.Open(served.Url())) {
        std::fprintf(stderr, "%s%s\n", served.Err().c_str(), browser.Problem().c_str());
        return {};
    }
    // The page's row of the station: "Boards today" is its seventh text.
    auto shows = [&](int tested) {
        auto rows = linetest::Split(browser.Text(linetest::kRows));
        return rows.size() == 1 && rows[0].size() > 6 && rows[0][6] == std::to_string(tested);
    };
    std::vector<double> delays;
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> pause(0, 999);
    for (int i = 0; i < records; ++i) {
        int before = linetest::Counted(linetest::RecordsOf(station)).first;
        if (!WaitFor([&] { return shows(before); })) return {};
        // Records come at any moment of the page's second between two
        // fetches: a run started right after one would always meet the same
        // phase of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        bool shown = false;
        linetest::AnotherBoard(station, "ST-" + mode, [&](auto written) {
            shown = WaitFor([&] { return shows(before + 1); });
            delays.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
        });
        if (!shown) return {};
    }
    served.Stop();
    return delays;
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 20;
    if (records < 1) records = 20;
    linetest::TempFolder folder;
    int failed = 0;
    for (const char* mode : {"inotify", "poll"}) {
        std::vector<double> delays = Delays(folder.Path(), mode, records);
        if (delays.empty()) {
            std::printf("live page, %s: FAILED\n", mode);
            ++failed;
            continue;
        }
        std::sort(delays.begin(), delays.end());
        double median = delays.size() % 2 ? delays[delays.size() / 2]
                                          : (delays[delays.size() / 2 - 1] + delays[delays.size() / 2]) / 2;
        std::printf(
            "live page, %-7s: a record written to the page showing it, %zu records: median %.2f s, "
            "least %.2f s, most %.2f s (goal: at most 5 s)\n",
            mode, delays.size(), median, delays.front(), delays.back());
    }
    return failed ? 1 : 0;
}
