/*
 * Runs the station program by scripted key presses in temporary directories, reads back the
 * records it writes, and starts linereport serve as a child process to be queried over HTTP.
 * TestBoards produces the records, AnotherBoard does so on a second thread while a caller watches
 * for the result, and RecordsOf with Counted gives the figures to expect of the page. What the
 * server or browser shows arrives with a delay, so checks on it poll through WaitFor. A station
 * directory must be laid out before boards are tested in it.
 */
#include "live_fixture.h"

#include <httplib.h>
#include <fcntl.h>
#include <signal.h>

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <filesystem>
#include <thread>

#include "records.h"
#include "scenario/station_process.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"

namespace linetest {

void MakeStationDirectory(const std::string& dir) {
    // The empty entry makes the directory itself, and directories that exist already are no error.
    for (const char* sub : {"", "/config", "/tmp", "/summary", "/records"})
        std::filesystem::create_directories(dir + sub);
    scenario::WriteFile(dir + "/hardware.zel", scenario::kDefaultHardware);
}

void TestBoards(const std::string& dir, const std::string& station, const std::string& login,
                const std::vector<bool>& passes) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // Before 23:00, so that the run ends on the day it began.
    int hour = std::min(t.tm_hour, 22);
    scenario::ProgramRun run = scenario::RunStationProgram(dir, [&](vpc::VirtualPc& pc) {
        pc.SetStationName(station);
        // The station's clock is set at its first menu, before any key is typed, so the records
        // carry today's date. At 23:40 it is set to 22:40.
        pc.op().When(prompt::kMenu).Do([&t, hour](vpc::VirtualPc& pc) {
            pc.SetDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, hour, t.tm_min, t.tm_sec);
        });
        pc.op().When(prompt::kMenu).AfterTicks(2).Type(" ");
        // A few keys at a time: the keyboard's buffer holds 15.
        pc.op().When("Test Login Date:").AfterTicks(2).Type(login.substr(0, 8));
        // The five ticks let the program take the last keys before more come. "AB1\rL100\r" has
        // nine characters: eight go first, then the closing "\r" alone.
        for (std::size_t at = 8; at < login.size(); at += 8)
            pc.op().AfterTicks(5).Type(login.substr(at, 8));
        for (std::size_t i = 0; i < passes.size(); ++i) {
            // "9" follows the last board, after which the script expects the menu again; "7" goes
            // on to another board. For {true, false} the keys are 0, 7, +, 9.
            const char* label = i + 1 == passes.size() ? "9" : "7";
            pc.op().When(prompt::kVerdict).AfterTicks(2).Type(passes[i] ? "0" : "+");
            pc.op().When(passes[i] ? prompt::kPassed : prompt::kFailed).AfterTicks(2).Type(label);
        }
        pc.op().When(prompt::kMenu).AfterTicks(2).Type("q");
    });
    EXPECT_TRUE(run.checksPassed) << station;
    EXPECT_TRUE(run.operatorDone) << station;
    EXPECT_EQ(run.exitCode, 0) << station;
}

// The file to watch is chosen before the run, so the station must already have a record file, and
// growth of that one file marks the write. The callback runs while the station program may still
// be busy; the join comes before the return because the thread uses this call's arguments by
// reference.
std::chrono::steady_clock::time_point AnotherBoard(
    const std::string& dir, const std::string& station,
    const std::function<void(std::chrono::steady_clock::time_point written)>& meanwhile) {
    std::string file = RecordFile(dir);
    long before = SizeOf(file);
    std::thread run([&] { TestBoards(dir, station, "\r\r", {true}); });
    EXPECT_TRUE(WaitFor([&] { return SizeOf(file) > before; }, 120));
    auto written = std::chrono::steady_clock::now();
    if (meanwhile) meanwhile(written);
    run.join();
    return written;
}

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// The condition is tested before the deadline, so it runs at least once, even with zero seconds. A
// slow condition can overrun the limit, as it is not interrupted.
bool WaitFor(const std::function<bool()>& condition, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Keeps the order of the files and of the records in them, on which Counted relies.
std::vector<linereport::Record> RecordsOf(const std::string& dir) {
    std::vector<std::string> files;
    std::string error;
    EXPECT_TRUE(linereport::FindRecordFiles(dir, &files, &error)) << error;
    std::vector<linereport::Record> all;
    for (const std::string& file : files) {
        linereport::FileRecords read;
        EXPECT_TRUE(linereport::ReadRecordFile(file, &read, &error)) << error;
        all.insert(all.end(), read.records.begin(), read.records.end());
    }
    return all;
}

// Returns boards tested today and, of those, boards passed. A later record of the same lot and
// board replaces the earlier label, so a board that failed and then passed gives {1, 1}, not {2,
// 1}.
std::pair<int, int> Counted(const std::vector<linereport::Record>& records) {
    std::map<std::pair<std::string, int>, board_record::Label> label;
    for (const linereport::Record& r : records)
        if (r.Counted() && r.date == Today()) label[{r.lot, r.board}] = r.label;
    int passed = 0;
    for (const auto& [board, l] : label) passed += l == board_record::Label::kQaOk;
    return {int(label.size()), passed};
}

std::string RecordFile(const std::string& dir) {
    std::vector<std::string> files;
    std::string error;
    linereport::FindRecordFiles(dir, &files, &error);
    return files.empty() ? "" : files.back();
}

// A missing file gives -1, which tells it from an empty one.
long SizeOf(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

// The row's class name comes first, so the table's first cell is at index 1 after Split.
const char kRows[] =
    "Array.from(document.querySelectorAll('#stations tbody tr')).map(function (r) {"
    "  return [r.className].concat(Array.from(r.cells).map(function (c) {"
    "    return c.textContent; })).join('\\t'); }).join('\\n')";

std::vector<std::vector<std::string>> Split(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> cells;
        std::size_t c = at;
        // A tab beyond the end belongs to a later row, and npos is larger than any end, so both
        // stop the loop. Empty cells are kept: "a\t\tb" gives three.
        for (std::size_t tab; (tab = text.find('\t', c)) < end; c = tab + 1)
            cells.push_back(text.substr(c, tab - c));
        cells.push_back(text.substr(c, end - c));
        rows.push_back(cells);
        at = end + 1;
    }
    return rows;
}


// Port 0 lets the system pick a free port, which is then read from the server's error output.
Served::Served(const std::vector<std::string>& options,
               const std::vector<std::string>& directories) {
    std::vector<std::string> argv = {ZQ_LINEREPORT, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), directories.begin(), directories.end());
    process_ = std::make_unique<Background>(argv);
    // It names the port it took once it listens.
    const std::string mark = "http://127.0.0.1:";
    WaitFor([&] {
        std::string err = process_->Err();
        std::size_t at = err.find(mark);
        // Waiting for the line's end keeps a half-written port, such as 41 of 41873, from being
        // taken.
        if (at != std::string::npos && err.find('\n', at) != std::string::npos)
            port_ = std::atoi(err.c_str() + at + mark.size());
        // A server that has already exited ends the wait early.
        return port_ > 0 || process_->Wait(0) != -1;
    });
    // Without a port the client is still made, so that Live has one to call.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_ > 0 ? port_ : 1);
    client_->set_read_timeout(30, 0);
}

Served::~Served() = default;

std::string Served::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Gives null when the request fails and a discarded value when the body is not JSON, without
// throwing; neither is an object, which Loaded checks before it looks up a key.
nlohmann::json Served::Live() {
    httplib::Result answer = client_->Get("/live.json");
    if (!answer || answer->status != 200) return nullptr;
    return nlohmann::json::parse(answer->body, nullptr, false);
}

bool Served::Loaded() {
    return WaitFor([&] {
        nlohmann::json live = Live();
        return live.is_object() && live["loading"] == false;
    });
}

// Sets both access and modification time back from the present.
void MakeOld(const std::string& file, int minutes) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

void LiveLine::SetUp() {
    for (const std::string& dir : {one, two}) MakeStationDirectory(dir);
    TestBoards(one, "ST-1", "AB1\rL100\r", {true, false});
    TestBoards(two, kOddName, std::string("CD2\r") + kScriptLot + "\r", {true});
    // This must follow TestBoards, since writing a record would make the file new again.
    MakeOld(RecordFile(two), 20);
}

// SIGTERM, unlike SIGKILL, leaves the server able to shut down by its own code.
int Served::Stop() {
    kill(process_->Pid(), SIGTERM);
    return process_->Wait(60);
}

}  // namespace linetest
