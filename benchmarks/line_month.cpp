// Benchmark (not a test): a month of a 20-station line, about 100,000 board
// records, written as the stations write them, then loaded into an SQLite
// file and reported as text and as the web page by linereport's own code.
// Prints the time of each step; a second load of the same files shows what
// an idempotent reload costs.
//   bench_line_month [STATIONS] [DAYS]   (default: 20, 30)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database.h"
#include "formats/board_record.h"
#include "records.h"
#include "report.h"
#include "store.h"

namespace {

constexpr int kAttemptsPerDay = 167;  // two shifts of a station, about one board every 5.7 min

const char* const kFailureLines[] = {"", "gwIntFlag = 0", "gwIntFlag = 2", "DMA Test Fail = 1",
                                     "DMA Test Fail = 2", "FIFO RAM Read Test -- Fail",
                                     "FIFO Flag for Full -- Fail"};

std::string Clock(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// One station's month: the lines of records\rec0524.csv.
std::string StationMonth(int station, int days, std::mt19937* random) {
    std::uniform_int_distribution<int> percent(0, 99), spread(-40, 60);
    char name[16];
    std::snprintf(name, sizeof name, "ST%02d", station);
    std::string out = std::string(board_record::HeaderLine()) + "\r\n";
    int board = 1, lot = 1;
    for (int day = 1; day <= days; ++day) {
        for (int a = 0; a < kAttemptsPerDay; ++a) {
            bool late = a >= kAttemptsPerDay / 2;
            int start = 6 * 3600 + a * 345 + percent(*random);
            int failRow = -1;
            int roll = percent(*random);
            if (roll < 2) failRow = 4;           // IRQ
            else if (roll < 3) failRow = 5;      // DMA
            else if (roll < 4) failRow = 6;      // FIFO
            else if (roll < 5) failRow = 9;      // mixer
            else if (roll < 6) failRow = 0;      // reset
            bool operatorFail = failRow < 0 && percent(*random) < 3;
            bool retest = failRow < 0 && !operatorFail && percent(*random) < 4;
            int tenths = failRow >= 0 ? 120 + percent(*random) : 2000 + spread(*random) * 10;
            std::string rows;
            for (int r = 0; r < 10; ++r)
                rows += r < failRow || failRow < 0 ? "pass," : r == failRow ? "fail," : "not run,";
            const char* failure = failRow == 4 ? kFailureLines[1 + percent(*random) % 2]
                                  : failRow == 5 ? kFailureLines[3 + percent(*random) % 2]
                                  : failRow == 6 ? kFailureLines[5 + percent(*random) % 2]
                                                 : "";
            std::string verdict = failRow >= 0 ? "" : operatorFail ? "+" : retest ? "1" : "0";
            std::string label = failRow >= 0 || operatorFail ? "QA Fail" : retest ? "none" : "QA OK";
            char line[512];
            std::snprintf(line, sizeof line,
                          "\"%s\",2024-05-%02d,%s,%s,\"%s\",\"L%04d\",%d,%s\"%s\",%s,fm,%s,%s,%s,"
                          "%d.%d\r\n",
                          name, day, Clock(start).c_str(), Clock(start + tenths / 10).c_str(),
                          late ? "B2" : "A1", lot, board, rows.c_str(), failure,
                          failRow == 0 ? "" : "3f2a", verdict.c_str(), label.c_str(),
                          retest ? "re-test" : "counted", tenths / 10, tenths % 10);
            out += line;
            if (!retest && ++board > 500) {
                board = 1;
                ++lot;
            }
        }
    }
    return out;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int stations = argc > 1 ? std::atoi(argv[1]) : 20;
    int days = argc > 2 ? std::atoi(argv[2]) : 30;
    char pattern[] = "/tmp/zq410-line-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string root = pattern;
    std::mt19937 random(410);
    std::vector<std::string> dirs;
    for (int s = 1; s <= stations; ++s) {
        std::string dir = root + "/station" + std::to_string(s);
        std::filesystem::create_directories(dir + "/records");
        std::ofstream(dir + "/records/rec0524.csv", std::ios::binary) << StationMonth(s, days, &random);
        dirs.push_back(dir);
    }

    auto load = [&](linereport::Database* db, long* records, long* added) {
        *records = *added = 0;
        for (const std::string& dir : dirs) {
            std::vector<std::string> files;
            std::string error;
            linereport::FindRecordFiles(dir, &files, &error);
            for (const std::string& file : files) {
                linereport::FileRecords read;
                linereport::ReadRecordFile(file, &read, &error);
                *records += long(read.records.size());
                *added +=
                    linereport::LoadRecords(db, read.records, linereport::StationDirectory(file));
            }
        }
    };
    std::string database = root + "/line.db";
    auto start = std::chrono::steady_clock::now();
    auto db = linereport::OpenDatabase(database);
    linereport::CreateSchema(db.get());
    long records, added;
    load(db.get(), &records, &added);
    double loadSeconds = Since(start);

    auto reportStart = std::chrono::steady_clock::now();
    linereport::Report report = linereport::BuildReport(linereport::ReadAttempts(db.get(), {}));
    std::string text = linereport::TextReport(report);
    std::string html = linereport::HtmlReport(report, "ZQ410 line report");
    double reportSeconds = Since(reportStart);

    auto reloadStart = std::chrono::steady_clock::now();
    long again, againAdded;
    load(db.get(), &again, &againAdded);
    double reloadSeconds = Since(reloadStart);

    struct stat info {};
    stat(database.c_str(), &info);
    std::printf("records: %ld from %d stations over %d days (%d boards tested)\n", records,
                stations, days, report.total.tested);
    std::printf("load into SQLite (read, parse, insert):   %.2f s (%ld new)\n", loadSeconds, added);
    std::printf("report (query, tables, text and page):    %.2f s (%zu bytes of text, %zu of page)\n",
                reportSeconds, text.size(), html.size());
    std::printf("load and report:                          %.2f s\n", loadSeconds + reportSeconds);
    std::printf("the same files loaded again:              %.2f s (%ld new)\n", reloadSeconds,
                againAdded);
    std::printf("database file: %.1f MB\n", info.st_size / 1e6);
    std::filesystem::remove_all(root);
    return 0;
}
