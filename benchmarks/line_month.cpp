// Benchmark (not a test): a line's board records, 100,000 of them a month of
// 20 stations, loaded and reported by linereport beside the databases' own
// tools on the same files: the first load against sqlite3's .import and
// psql's \copy, a second load with nothing new against cat, the text report
// against one plain GROUP BY, a month's report against that GROUP BY over
// the month, and a load after each station's last file grew by 1 % against
// .import and \copy of the new bytes. Prints the wall time and peak memory
// of each. With --serials every board has a serial number, kept by its
// re-tests, and the tools' table a column and an index for it.
//   bench_line_month LINEREPORT [--serials] RECORDS...   (e.g. 100000 1000000)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "formats/board_record.h"

namespace {

// Stations times attempts gives the size of one generated day, 20 * 167 = 3,340 records. Bench
// turns the asked record count into whole days with it.
constexpr int kStations = 20;
// An odd number, so the halves differ by one: attempts 0 to 82 go to the first operator and 83 to
// 166 to the second.
constexpr int kAttemptsPerDay = 167;  // two shifts of a station, about one board every 5.7 min

// WriteStation picks from this list by position, two texts for each failing row: 1 and 2 for IRQ,
// 3 and 4 for DMA, 5 and 6 for FIFO. Moving an entry gives a failure the text of another test.
const char* const kFailureLines[] = {"", "gwIntFlag = 0", "gwIntFlag = 2", "DMA Test Fail = 1",
                                     "DMA Test Fail = 2", "FIFO RAM Read Test -- Fail",
                                     "FIFO Flag for Full -- Fail"};

const std::string kHeader = std::string(board_record::HeaderLine()) + "\r\n";

bool gSerials = false;  // --serials

// Wraps at 24 hours and expects seconds of zero or more: 21600 gives 06:00:00 and 78969 gives
// 21:56:09.
std::string Clock(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// The day'th day from 2020-01-01, as YYYY-MM-DD.
std::string DateOf(int day) {
    static const int kMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2020, month = 0;
    for (;;) {
        int length = kMonth[month] + (month == 1 && year % 4 == 0);
        if (day < length) break;
        day -= length;
        if (++month == 12) {
            month = 0;
            ++year;
        }
    }
    char text[40];  // room for any int, so the compiler sees no cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, day + 1);
    return text;
}

// One station's attempts, day by day, as the station writes them.
class StationWriter {
   public:
    StationWriter(int station, std::mt19937* random) : random_(random) {
        std::snprintf(name_, sizeof name_, "ST%02d", station);
    }

    // The attempts of the day'th day from 2020-01-01, or its first ones.
    void Day(int day, std::ostream& out, int attempts = kAttemptsPerDay) {
        std::uniform_int_distribution<int> percent(0, 99), spread(-40, 60);
        std::string date = DateOf(day);
        for (int a = 0; a < attempts; ++a) {
            bool late = a >= kAttemptsPerDay / 2;
            int start = 6 * 3600 + a * 345 + percent(*random_);
            int failRow = -1;
            int roll = percent(*random_);
            if (roll < 2) failRow = 4;           // IRQ
            else if (roll < 3) failRow = 5;      // DMA
            else if (roll < 4) failRow = 6;      // FIFO
            else if (roll < 5) failRow = 9;      // mixer
            else if (roll < 6) failRow = 0;      // reset
            bool operatorFail = failRow < 0 && percent(*random_) < 3;
            bool retest = failRow < 0 && !operatorFail && percent(*random_) < 4;
            int tenths = failRow >= 0 ? 120 + percent(*random_) : 2000 + spread(*random_) * 10;
            std::string rows;
            for (int r = 0; r < 10; ++r)
                rows += r < failRow || failRow < 0 ? "pass," : r == failRow ? "fail," : "not run,";
            const char* failure = failRow == 4 ? kFailureLines[1 + percent(*random_) % 2]
                                  : failRow == 5 ? kFailureLines[3 + percent(*random_) % 2]
                                  : failRow == 6 ? kFailureLines[5 + percent(*random_) % 2]
                                                 : "";
            std::string verdict = failRow >= 0 ? "" : operatorFail ? "+" : retest ? "1" : "0";
            std::string label = failRow >= 0 || operatorFail ? "QA Fail" : retest ? "none" : "QA OK";
            char line[512];
            std::snprintf(line, sizeof line,
                          "\"%s\",%s,%s,%s,\"%s\",\"L%04d\",%d,%s\"%s\",%s,fm,%s,%s,%s,%d.%d\r\n",
                          name_, date.c_str(), Clock(start).c_str(),
                          Clock(start + tenths / 10).c_str(), late ? "B2" : "A1", lot_, board_,
                          rows.c_str(), failure, failRow == 0 ? "" : "3f2a", verdict.c_str(),
                          label.c_str(), retest ? "re-test" : "counted", tenths / 10, tenths % 10);
            std::string text = line;
            if (gSerials) {
                // Before the line end: the board's serial number.
                char serial[64];
                std::snprintf(serial, sizeof serial, ",\"SN-%s-%04d-%03d\"\r\n", name_, lot_,
                              board_);
                text.replace(text.size() - 2, 2, serial);
            }
            out << text;
            if (!retest && ++board_ > 500) {
                board_ = 1;
                ++lot_;
            }
        }
    }

   private:
    std::mt19937* random_;
    char name_[16];
    int board_ = 1, lot_ = 1;
};

// One station's days, a file for each month: records\recMMYY.csv. The
// last file written, for what the station goes on to append.
std::string WriteStation(const std::string& dir, StationWriter* writer, int days) {
    std::filesystem::create_directories(dir + "/records");
    std::ofstream out;
    std::string month, path;
    for (int day = 0; day < days; ++day) {
        std::string date = DateOf(day);
        if (date.substr(0, 7) != month) {
            month = date.substr(0, 7);
            out.close();
            path = dir + "/records/rec" + date.substr(5, 2) + date.substr(2, 2) + ".csv";
            out.open(path, std::ios::binary);
            out << kHeader;
        }
        writer->Day(day, out);
    }
    return path;
}

// What one command took. The status is its exit code, or 128 plus the signal that ended it, and
// Print marks the row when it is not zero.
struct Step {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs a command, its output to out (or nowhere), and measures it.
Step Measure(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
             const std::string& in = "/dev/null") {
    // The clock runs from before the fork until the child is reaped, so process start-up counts
    // for both sides of a comparison.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Error output is dropped, so a failing command shows up only through its status.
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
            e = open("/dev/null", O_WRONLY);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the program could not be started. _exit leaves the output buffers copied
        // from the parent unwritten, so no line is printed twice.
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage for children would give the largest peak
    // of all commands run so far.
    wait4(pid, &raw, 0, &usage);
    Step s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux counts this in kilobytes.
    s.peakKb = usage.ru_maxrss;
    // A command killed by signal 9 gives 137.
    s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return s;
}

// The ratio is our time over the tool's: 3 s against 1.5 s prints 2.0x, so a figure above 1 means
// linereport was slower.
void Print(const char* what, const Step& ours, const char* tool, const Step& theirs) {
    std::printf("  %-34s %8.2f s %7.1f MB   %-18s %8.2f s %7.1f MB   %5.1fx%s\n", what,
                ours.seconds, ours.peakKb / 1024.0, tool, theirs.seconds, theirs.peakKb / 1024.0,
                theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0,
                ours.status || theirs.status ? "  (a command failed)" : "");
}

// The columns of a record file, as a table with the indexes linereport's has.
std::string RawTable() {
    return std::string(
               "CREATE TABLE raw (station TEXT, date TEXT, power_on TEXT, end_time TEXT, "
               "operator TEXT, lot TEXT, board INTEGER, hw_reset TEXT, device_id TEXT, "
               "rom_checksum TEXT, sw_reset TEXT, irq TEXT, dma TEXT, fifo TEXT, initial_status "
               "TEXT, speaker TEXT, mixer TEXT, failure TEXT, rom_sum TEXT, optional_tests TEXT, "
               "verdict TEXT, label TEXT, ending TEXT, seconds TEXT") +
           (gSerials ? ", serial TEXT);\nCREATE INDEX raw_serial ON raw (serial);\n" : ");\n") +
           "CREATE INDEX raw_key ON raw (station, date, power_on);\n"
           "CREATE INDEX raw_board ON raw (station, lot, board, date, power_on);\n";
}

// The month a report of a range covers: the first, which every size has.
const char kMonthFrom[] = "2020-01-01";
const char kMonthTo[] = "2020-01-31";

// Written in SQL that SQLite and PostgreSQL both take. It reads the table linereport filled, so it
// can run only after a load.
const char kYieldQuery[] =
    "SELECT station, COUNT(*), SUM(CASE WHEN label = 'QA OK' THEN 1 ELSE 0 END) FROM attempts "
    "WHERE ending IN ('counted', "
    "'closed out') GROUP BY station;";

// The yield query over the month, as one would ask either database.
std::string MonthQuery() {
    std::string query = kYieldQuery;
    std::string month = std::string(" AND day BETWEEN '") + kMonthFrom + "' AND '" + kMonthTo + "'";
    return query.replace(query.find(" GROUP BY"), 0, month);
}

void Bench(const std::string& linereport, long records, linetest::PostgresServer* server) {
    int days = int((records + kStations * kAttemptsPerDay - 1) / (kStations * kAttemptsPerDay));
    char pattern[] = "/tmp/zq410-bench-line-XXXXXX";
    if (!mkdtemp(pattern)) return;
    std::string root = pattern;
    std::mt19937 random(410);
    std::vector<std::string> dirs, files, lastFiles;
    std::vector<StationWriter> writers;
    for (int s = 1; s <= kStations; ++s) writers.emplace_back(s, &random);
    for (int s = 1; s <= kStations; ++s) {
        std::string dir = root + "/station" + std::to_string(s);
        lastFiles.push_back(WriteStation(dir, &writers[std::size_t(s - 1)], days));
        dirs.push_back(dir);
        for (const auto& e : std::filesystem::directory_iterator(dir + "/records"))
            files.push_back(e.path());
    }
    std::printf("\n%ld records: %d stations, %d days, %zu files\n",
                long(kStations) * days * kAttemptsPerDay, kStations, days, files.size());

    std::string db = root + "/line.db";
    std::vector<std::string> load = {linereport, "--database", db, "--load-only"};
    load.insert(load.end(), dirs.begin(), dirs.end());
    Step first = Measure(load);
    std::string script = root + "/import.sql";
    {
        std::ofstream sql(script);
        sql << RawTable();
        for (const std::string& f : files) sql << ".import --csv --skip 1 " << f << " raw\n";
    }
    Step import = Measure({"sqlite3", root + "/import.db"}, "/dev/null", script);
    Print("first load, SQLite", first, "sqlite3 .import", import);

    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), files.begin(), files.end());
    Step again = Measure(load);
    Step catted = Measure(cat);
    Print("second load, nothing new, SQLite", again, "cat", catted);

    Step report = Measure({linereport, "--database", db});
    Step query = Measure({"sqlite3", db, kYieldQuery});
    Print("text report, SQLite", report, "GROUP BY in sqlite3", query);
    Step page = Measure({linereport, "--database", db, "--html", root + "/page.html"});
    std::printf("  %-34s %8.2f s %7.1f MB\n", "text report and page, SQLite", page.seconds,
                page.peakKb / 1024.0);
    // A month of the line: its days' summaries against one GROUP BY over it.
    const std::string monthQuery = MonthQuery();
    Step month = Measure({linereport, "--database", db, "--from", kMonthFrom, "--to", kMonthTo});
    Step monthQueried = Measure({"sqlite3", db, monthQuery});
    Print("a month's report, SQLite", month, "GROUP BY in sqlite3", monthQueried);

    if (server && server->Running()) {
        std::string name = "bench" + std::to_string(records);
        std::string base = server->Uri();
        std::string admin = base;
        auto at = [&](const std::string& database) {
            return base.substr(0, base.rfind('/') + 1) + database;
        };
        Measure({"psql", admin, "-q", "-c", "CREATE DATABASE " + name + "a"});
        Measure({"psql", admin, "-q", "-c", "CREATE DATABASE " + name + "b"});
        std::vector<std::string> pgLoad = {linereport, "--database", at(name + "a"), "--load-only"};
        pgLoad.insert(pgLoad.end(), dirs.begin(), dirs.end());
        Step pgFirst = Measure(pgLoad);
        std::string copy = root + "/copy.sql";
        {
            std::ofstream sql(copy);
            sql << RawTable();
            for (const std::string& f : files)
                sql << "\\copy raw FROM '" << f << "' WITH (FORMAT csv, HEADER true)\n";
        }
        Step copied = Measure({"psql", at(name + "b"), "-q", "-f", copy});
        Print("first load, PostgreSQL", pgFirst, "psql \\copy", copied);
        Step pgAgain = Measure(pgLoad);
        Print("second load, nothing new, PostgreSQL", pgAgain, "cat", catted);
        Step pgReport = Measure({linereport, "--database", at(name + "a")});
        Step pgQuery = Measure({"psql", at(name + "a"), "-q", "-c", kYieldQuery});
        Print("text report, PostgreSQL", pgReport, "GROUP BY in psql", pgQuery);
        Step pgMonth = Measure(
            {linereport, "--database", at(name + "a"), "--from", kMonthFrom, "--to", kMonthTo});
        Step pgMonthQueried = Measure({"psql", at(name + "a"), "-q", "-c", monthQuery});
        Print("a month's report, PostgreSQL", pgMonth, "GROUP BY in psql", pgMonthQueried);
    }

    // The stations go on: 1 % more records, appended to each one's last
    // file, against the databases' own tools taking only the new bytes.
    std::vector<std::string> added;
    const int more = (days * kAttemptsPerDay + 99) / 100;  // a station's
    for (std::size_t s = 0; s < lastFiles.size(); ++s) {
        std::ostringstream bytes;
        for (int day = days, left = more; left > 0; ++day, left -= kAttemptsPerDay)
            writers[s].Day(day, bytes, std::min(left, kAttemptsPerDay));
        std::ofstream(lastFiles[s], std::ios::binary | std::ios::app) << bytes.str();
        added.push_back(root + "/added" + std::to_string(s) + ".csv");
        std::ofstream(added.back(), std::ios::binary) << bytes.str();
    }
    std::printf("  appended: %ld records, %d a station\n", long(kStations) * more, more);
    Step grown = Measure(load);
    {
        std::ofstream sql(script);
        for (const std::string& f : added) sql << ".import --csv " << f << " raw\n";
    }
    Step importGrown = Measure({"sqlite3", root + "/import.db"}, "/dev/null", script);
    Print("1 % appended, SQLite", grown, "sqlite3 .import", importGrown);
    if (server && server->Running()) {
        std::string name = "bench" + std::to_string(records);
        std::string base = server->Uri();
        auto at = [&](const std::string& database) {
            return base.substr(0, base.rfind('/') + 1) + database;
        };
        std::vector<std::string> pgLoad = {linereport, "--database", at(name + "a"), "--load-only"};
        pgLoad.insert(pgLoad.end(), dirs.begin(), dirs.end());
        Step pgGrown = Measure(pgLoad);
        std::string copy = root + "/copy.sql";
        {
            std::ofstream sql(copy);
            for (const std::string& f : added)
                sql << "\\copy raw FROM '" << f << "' WITH (FORMAT csv)\n";
        }
        Step copiedGrown = Measure({"psql", at(name + "b"), "-q", "-f", copy});
        Print("1 % appended, PostgreSQL", pgGrown, "psql \\copy", copiedGrown);
        Measure({"psql", base, "-q", "-c", "DROP DATABASE " + name + "a"});
        Measure({"psql", base, "-q", "-c", "DROP DATABASE " + name + "b"});
    }
    struct stat info {};
    stat(db.c_str(), &info);
    std::printf("  SQLite file: %.0f MB\n", info.st_size / 1e6);
    // ZQ_BENCH_KEEP: the files and databases stay, to look at the steps again.
    if (std::getenv("ZQ_BENCH_KEEP"))
        std::printf("  kept in %s\n", root.c_str());
    else
        std::filesystem::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 2;
    if (argc > 2 && std::string(argv[2]) == "--serials") {
        gSerials = true;
        ++first;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: bench_line_month LINEREPORT [--serials] RECORDS...\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    linetest::PostgresServer server;
    if (!server.Running()) std::printf("no PostgreSQL: %s\n", server.Problem().c_str());
    std::printf("  %-34s %10s %10s   %-18s %10s %10s   %6s\n", "step", "linereport", "peak",
                "tool", "time", "peak", "ratio");
    if (gSerials) std::printf("  every board with a serial number\n");
    for (int i = first; i < argc; ++i) Bench(argv[1], std::atol(argv[i]), &server);
    return 0;
}
