// The watcher of linereport serve wakes for what a station does to its
// directory, and the last record of a file is read from its end.
#include "watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "commands.h"
#include "formats/board_record.h"
#include "live_status.h"
#include "records.h"

namespace {

using linetest::TempFolder;

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

struct Change {
    const char* what;
    std::function<void(const std::string& station)> make;
};

// Far longer than any wait of a working watcher: a Wait that ends well
// before it was woken by the change.
constexpr std::chrono::seconds kLongest{600};

TEST(Watcher, WakesWhenTheStationWrites) {
    const Change changes[] = {
        {"a line appended", [](const std::string& s) { Append(s + "/records/rec1226.csv", "x\r\n"); }},
        {"a new month's file", [](const std::string& s) { Append(s + "/records/rec0127.csv", "x"); }},
        {"the records folder made again",
         [](const std::string& s) {
             std::filesystem::remove_all(s + "/records");
             std::filesystem::create_directory(s + "/records");
         }},
        {"the directory removed", [](const std::string& s) { std::filesystem::remove_all(s); }},
    };
    for (const Change& c : changes) {
        TempFolder folder;
        std::string station = folder / "ST";
        std::filesystem::create_directories(station + "/records");
        Append(station + "/records/rec1226.csv", "header\r\n");
        linereport::Watcher watcher({station}, false);
        ASSERT_EQ(watcher.Mode(station), "inotify");
        std::atomic<bool> woke{false};
        std::thread waiting([&] {
            watcher.Wait(kLongest);
            woke = true;
        });
        // The thread may not be waiting yet: the change is made until it wakes.
        auto start = std::chrono::steady_clock::now();
        c.make(station);
        while (!woke && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(woke) << c.what;
        if (!woke) watcher.Wake();
        waiting.join();
    }
}

// A directory that is not there yet is looked at every second until it is.
TEST(Watcher, PollsWhatItCannotWatch) {
    TempFolder folder;
    std::string station = folder / "ST";
    linereport::Watcher watcher({station}, false);
    EXPECT_EQ(watcher.Mode(station), "poll");
    auto start = std::chrono::steady_clock::now();
    watcher.Wait(kLongest);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongest / 2);
    std::filesystem::create_directories(station + "/records");
    watcher.Wait(std::chrono::milliseconds(0));
    EXPECT_EQ(watcher.Mode(station), "inotify");
    linereport::Watcher polled({station}, true);
    EXPECT_EQ(polled.Mode(station), "poll");
}

const std::string kHeader = std::string(board_record::HeaderLine()) + "\r\n";

std::string Line(int board) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "\"ST-1\",2026-12-21,08:%02d:%02d,08:%02d:%02d,\"AB1\",\"L100\",%d,pass,pass,"
                  "pass,pass,pass,pass,pass,pass,pass,pass,\"\",3f2a,,0,QA OK,counted,13.4\r\n",
                  board / 60 % 60, board % 60, board / 60 % 60, board % 60, board);
    return line;
}

struct Ending {
    const char* what;
    std::string bytes;
    int board;  // of the last whole record; 0: none
};

TEST(LastRecord, IsTheLastWholeLine) {
    std::string many = kHeader;
    for (int board = 1; board <= 1000; ++board) many += Line(board);  // past the tail read
    const Ending endings[] = {
        {"only the header", kHeader, 0},
        {"no header line yet", "station,date", 0},
        {"one record", kHeader + Line(1), 1},
        {"two records", kHeader + Line(1) + Line(2), 2},
        {"a line still being written", kHeader + Line(1) + Line(2).substr(0, 30), 1},
        {"a line that is not a record", kHeader + Line(1) + "\"ST-1\",yesterday\r\n", 1},
        {"a long file", many, 1000},
    };
    for (const Ending& e : endings) {
        TempFolder folder;
        linetest::WriteFile(folder / "rec1226.csv", e.bytes);
        linereport::Record record;
        std::string error;
        bool found = linereport::LastRecord(folder / "rec1226.csv", &record, &error);
        EXPECT_EQ(found, e.board != 0) << e.what;
        if (found) {
            EXPECT_EQ(record.board, e.board) << e.what;
        }
        EXPECT_EQ(error, "") << e.what;
    }
}

}  // namespace
