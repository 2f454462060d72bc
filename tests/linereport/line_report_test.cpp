// The line report over record files that the station made in three station
// directories (line_fixture.h): the figures of every table, the program on
// the terminal, loading again, a PostgreSQL server, and the page in Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "line_fixture.h"
#include "record_lines.h"
#include "records.h"
#include "report.h"
#include "store.h"
#include "tables.h"

namespace {

using linereport::Record;
using linereport::Table;
using linetest::Finished;
using linetest::LineFixture;
using linetest::TempFolder;
using Rows = std::vector<std::vector<std::string>>;

// One list is filled across the stations, in the order of Stations(), so the first file is ST-A's;
// other tests rely on that.
std::vector<std::string> RecordFiles(const LineFixture& line) {
    std::vector<std::string> files;
    for (const std::string& dir : line.Stations()) {
        std::string error;
        EXPECT_TRUE(linereport::FindRecordFiles(dir, &files, &error)) << error;
    }
    return files;
}

// Meant for files without flaws: a problem line fails the test, but reading goes on and the good
// records are still returned.
std::vector<Record> ReadAll(const std::vector<std::string>& files) {
    std::vector<Record> all;
    for (const std::string& file : files) {
        linereport::FileRecords read;
        std::string error;
        EXPECT_TRUE(linereport::ReadRecordFile(file, &read, &error)) << error;
        EXPECT_TRUE(read.problems.empty()) << file;
        all.insert(all.end(), read.records.begin(), read.records.end());
    }
    return all;
}

// Goes file by file because LoadRecords takes one station directory along with the records.
// Returns how many records were new, not how many were read.
long Load(linereport::Database* db, const std::vector<std::string>& files) {
    linereport::CreateSchema(db);
    long added = 0;
    for (const std::string& file : files) {
        std::vector<std::string> one = {file};
        added += linereport::LoadRecords(db, ReadAll(one), linereport::StationDirectory(file));
    }
    return added;
}

// Looking up an unknown id with [] adds an empty table, so a mistyped id shows as a mismatch. For
// the same reason, count the tables or ask whether one is absent before using [] on that id.
std::map<std::string, Table> TablesById(const linereport::Report& report) {
    std::map<std::string, Table> tables;
    for (const Table& t : linereport::Tables(report)) tables[t.id] = t;
    return tables;
}

// The query gives its cells as text; the count is the first cell of the only row.
long Count(linereport::Database* db) {
    return std::stol(db->Query("SELECT COUNT(*) FROM attempts")[0][0]);
}

// The figures that come from the station's clock, worked out from the files
// alone: each operator's boards and seconds, each board's seconds.
struct Timed {
    std::map<std::string, long> operatorTenths;
    std::map<std::string, int> operatorBoards, operatorPassed;
    // Sorted by TimesOf, as Rank needs. Each board is also entered under a second key that gathers
    // all stations.
    std::map<std::string, std::vector<int>> stationBoards;  // each board's tenths
};

// Simpler than the report's own rules: it adds up all attempts of a board and takes each labelled
// attempt for a board. That gives the same figures only while each board of the fixture is
// labelled once, at its last attempt. A fixture run that breaks this needs the fuller rules here.
Timed TimesOf(const std::vector<Record>& records) {
    Timed t;
    std::map<std::string, int> boardTenths;
    std::map<std::string, std::string> boardStation;
    for (const Record& r : records) {
        t.operatorTenths[r.operatorId] += r.tenths;
        // Station and lot are part of the key: board 1 of lot L100 exists at ST-A and at ST-B, and
        // the two must not be added together.
        std::string board = r.station + "/" + r.lot + "/" + std::to_string(r.board);
        boardTenths[board] += r.tenths;
        boardStation[board] = r.station;
        if (r.Counted()) {
            ++t.operatorBoards[r.operatorId];
            t.operatorPassed[r.operatorId] += r.label == board_record::Label::kQaOk;
        }
    }
    for (const auto& [board, tenths] : boardTenths) {
        t.stationBoards[boardStation[board]].push_back(tenths);
        t.stationBoards[""].push_back(tenths);
    }
    for (auto& [station, tenths] : t.stationBoards) std::sort(tenths.begin(), tenths.end());
    return t;
}

// Prints a count of tenths with one decimal and no floating point: 1234 gives 123.4 and 5 gives
// 0.5. The number must not be negative.
std::string Tenths(long tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The value at rank ceil(n * p / 100).
int Rank(const std::vector<int>& sorted, int p) {
    // The 99 rounds up: for 14 boards, p = 50 gives 799 / 100 = 7, the 7th value, and p = 95 gives
    // 1429 / 100 = 14, the longest. The list must not be empty and p must be at least 1, or the
    // rank is 0 and the index wraps round.
    std::size_t rank = (sorted.size() * std::size_t(p) + 99) / 100;
    return sorted[rank - 1];
}

// Each test runs the whole fixture anew, with its own folder for databases and pages, so no test
// sees what another has loaded.
class LineReport : public testing::Test {
   protected:
    // The report names the time it was made: the same in the test and in
    // the programs it starts.
    LineReport() { setenv("SOURCE_DATE_EPOCH", "660225600", 1); }
    LineFixture line;
    TempFolder folder;
};

TEST_F(LineReport, EveryTableHoldsTheLinesFigures) {
    std::vector<std::string> files = RecordFiles(line);
    // One file a station, although ST-B works on two days: both days fall in the same month.
    ASSERT_EQ(files.size(), 3u);
    auto db = linereport::OpenSqlite(folder / "line.db");
    // ST-A gives 8 attempts, ST-B 6 and ST-C 5.
    EXPECT_EQ(Load(db.get(), files), 19);
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    EXPECT_EQ(linereport::Coverage(report),
              "1990-12-03 to 1990-12-05: 19 attempts, 14 boards tested, 4 lots, 3 stations");
    std::map<std::string, Table> t = TablesById(report);
    ASSERT_EQ(t.size(), 12u);

    // At ST-A three of six boards pass, but board 3 needed a second try, so first pass is 2 / 6 =
    // 33.3 and yield 50.0. At ST-B the L400 board passed only after the stopped attempt: 3 / 5
    // against 4 / 5. At ST-C the slot without power does not spoil board 1's first pass.
    EXPECT_EQ(t["by-station"].rows, (Rows{{"ST-A", "2", "6", "3", "3", "33.3", "50.0"},
                                          {"ST-B", "2", "5", "4", "1", "60.0", "80.0"},
                                          {"ST-C", "1", "3", "2", "1", "33.3", "66.7"}}));
    // The lots do not add up to 5: L100 ran at two stations and counts once. First pass is 2 + 3 +
    // 1 = 6 of 14 boards, or 42.9.
    EXPECT_EQ(t["by-station"].total,
              (std::vector<std::string>{"all", "4", "14", "9", "5", "42.9", "64.3"}));
    // Lot L100 at two stations; the blanks typed after a lot number are no part of it.
    EXPECT_EQ(t["by-lot"].rows, (Rows{{"L100", "ST-A, ST-B", "9", "6", "3", "55.6", "66.7"},
                                      {"L200", "ST-A", "1", "0", "1", "0.0", "0.0"},
                                      {"L300", "ST-C", "3", "2", "1", "33.3", "66.7"},
                                      {"L400", "ST-B", "1", "1", "0", "0.0", "100.0"}}));
    // The DMA board failed twice (Esc, then End Of Job); the stopped chip
    // was reading its ROM.
    EXPECT_EQ(t["pareto-item"].rows, (Rows{{"DMA Channel Check", "2", "25.0", "25.0"},
                                           {"ROM Code Checksum Test", "1", "12.5", "37.5"},
                                           {"IRQ Channel Check", "1", "12.5", "50.0"},
                                           {"FIFO RAM Test", "1", "12.5", "62.5"},
                                           {"MIXER Registers Check", "1", "12.5", "75.0"},
                                           {"Interactive tests", "1", "12.5", "87.5"},
                                           {"Fixture power-on", "1", "12.5", "100.0"}}));
    // Eight failures in all, so one is 12.5 percent and the last column adds up to 100. Equal
    // counts stand in the order of the tests. A failure that left no line on the screen is still
    // listed, as none shown.
    EXPECT_EQ(
        t["pareto-line"].rows,
        (Rows{{"DMA Channel Check", "DMA Test Fail = 1", "DMA transfer did not finish", "2",
               "25.0", "25.0"},
              {"ROM Code Checksum Test", "Test Aborted! Chip's not ready for write.",
               "chip stopped taking commands: station stopped", "1", "12.5", "37.5"},
              {"IRQ Channel Check", "gwIntFlag = 0", "no interrupt from the board", "1", "12.5",
               "50.0"},
              {"FIFO RAM Test", "FIFO RAM Read Test -- Fail", "FIFO read back a wrong byte", "1",
               "12.5", "62.5"},
              {"MIXER Registers Check", "(none shown)", "", "1", "12.5", "75.0"},
              {"Interactive tests", "(none shown)", "", "1", "12.5", "87.5"},
              {"Fixture power-on", "(none shown)", "", "1", "12.5", "100.0"}}));
    // Per station: ST-A's IRQ board, its operator's fail and L200's DMA board
    // twice; ST-B's FIFO board and the chip that stopped; ST-C's mixer board
    // and the fixture that did not power.
    EXPECT_EQ(t["pareto-station"].rows,
              (Rows{{"ST-A", "DMA Channel Check", "2", "50.0", "50.0"},
                    {"ST-A", "IRQ Channel Check", "1", "25.0", "75.0"},
                    {"ST-A", "Interactive tests", "1", "25.0", "100.0"},
                    {"ST-B", "ROM Code Checksum Test", "1", "50.0", "50.0"},
                    {"ST-B", "FIFO RAM Test", "1", "50.0", "100.0"},
                    {"ST-C", "MIXER Registers Check", "1", "50.0", "50.0"},
                    {"ST-C", "Fixture power-on", "1", "50.0", "100.0"}}));
    // Re-tested: ST-A's board 3 (1, then 0) and L200's board (Esc, then 9);
    // ST-B's L400 board (stopped, then the next day); ST-C's board 2 (X, then
    // 7). The slot that did not power tested nothing.
    EXPECT_EQ(t["retest"].rows, (Rows{{"ST-A", "6", "8", "1.33", "2", "33.3"},
                                      {"ST-B", "5", "6", "1.20", "1", "20.0"},
                                      {"ST-C", "3", "4", "1.33", "1", "33.3"}}));
    // 18 attempts, not 19, because the unpowered slot is left out: 18 / 14 = 1.29 attempts a
    // board, and 4 / 14 = 28.6 percent re-tested.
    EXPECT_EQ(t["retest"].total, (std::vector<std::string>{"all", "14", "18", "1.29", "4", "28.6"}));
    // The failed boards, the latest first, each with what failed in plain words.
    Rows failed;
    // Column 4 is left out of the comparison. The columns are picked by position, so a column
    // added to the table has to be followed here.
    for (const auto& row : t["failed-boards"].rows)
        failed.push_back({row[0], row[1], row[2], row[3], row[5], row[6]});
    EXPECT_EQ(failed,
              (Rows{{"ST-B", "L100", "3", "1990-12-04",
                     "FIFO RAM Test: FIFO read back a wrong byte (FIFO RAM Read Test -- Fail)", "1"},
                    {"ST-C", "L300", "3", "1990-12-04", "MIXER Registers Check", "1"},
                    {"ST-A", "L200", "1", "1990-12-03",
                     "DMA Channel Check: DMA transfer did not finish (DMA Test Fail = 1)", "2"},
                    {"ST-A", "L100", "4", "1990-12-03", "Interactive tests", "1"},
                    {"ST-A", "L100", "2", "1990-12-03",
                     "IRQ Channel Check: no interrupt from the board (gwIntFlag = 0)", "1"}}));
    // One week: no table of weeks.
    EXPECT_EQ(t.count("by-week"), 0u);
    // A board belongs to the day of its last label: L400's board was stopped on the 4th and passed
    // on the 5th, so it counts on the 5th, and not as a first pass.
    EXPECT_EQ(t["by-day"].rows, (Rows{{"1990-12-03", "6", "3", "3", "33.3", "50.0"},
                                      {"1990-12-04", "7", "5", "2", "57.1", "71.4"},
                                      {"1990-12-05", "1", "1", "0", "0.0", "100.0"}}));
    // Hours are added up over all days. The stopped attempt at 14 hours brings no board, which
    // leaves ST-B's four there.
    EXPECT_EQ(t["by-hour"].rows, (Rows{{"08", "6", "3", "3", "33.3", "50.0"},
                                       {"09", "3", "2", "1", "33.3", "66.7"},
                                       {"10", "1", "1", "0", "0.0", "100.0"},
                                       {"14", "4", "3", "1", "75.0", "75.0"}}));

    // From here on the expected values depend on how long the station programs ran, so they are
    // worked out from the files, without the database.
    std::vector<Record> records = ReadAll(files);
    Timed timed = TimesOf(records);
    EXPECT_EQ(timed.operatorBoards, (std::map<std::string, int>{{"AB1", 9}, {"CD2", 5}}));
    EXPECT_EQ(timed.operatorPassed, (std::map<std::string, int>{{"AB1", 5}, {"CD2", 4}}));
    // First pass: AB1 two boards at ST-A and one at ST-C, CD2 three at ST-B.
    const std::map<std::string, std::vector<std::string>> percents = {{"AB1", {"33.3", "55.6"}},
                                                                       {"CD2", {"60.0", "80.0"}}};
    Rows operators;
    for (const auto& [op, tenths] : timed.operatorTenths) {
        char hours[16];
        std::snprintf(hours, sizeof hours, "%.2f", tenths / 36000.0);
        // Boards per hour in tenths: an hour is 36000 tenths of a second, times 10 for the
        // decimal, and half the divisor is added to round. 9 boards in 10000 tenths give 3245000 /
        // 10000 = 324, printed as 32.4.
        long rate = (timed.operatorBoards[op] * 360000L + tenths / 2) / tenths;
        operators.push_back({op, std::to_string(timed.operatorBoards[op]),
                             std::to_string(timed.operatorPassed[op]), percents.at(op)[0],
                             percents.at(op)[1], hours, Tenths(rate)});
    }
    // The report lists the fastest operator first. The sort goes by the printed rate, one decimal.
    std::sort(operators.begin(), operators.end(), [](const auto& a, const auto& b) {
        return std::stod(a[6]) > std::stod(b[6]);
    });
    EXPECT_EQ(t["by-operator"].rows, operators);

    Rows times;
    // The last entry stands for the whole line and becomes the table's total row, which is why it
    // is split off below.
    for (const char* station : {"ST-A", "ST-B", "ST-C", ""}) {
        const std::vector<int>& boards = timed.stationBoards[station];
        times.push_back({*station ? station : "all", std::to_string(boards.size()),
                         Tenths(Rank(boards, 50)), Tenths(Rank(boards, 95))});
    }
    EXPECT_EQ(times[3][1], "14");
    EXPECT_EQ(t["test-time"].rows, Rows(times.begin(), times.begin() + 3));
    EXPECT_EQ(t["test-time"].total, times[3]);

    // The shift: each station's day from its first power-on to its last,
    // the gaps of more than 30 minutes left out, over its labelled boards.
    std::map<std::string, std::map<std::string, std::vector<int>>> powerOns;
    std::map<std::string, int> boards;
    for (const Record& r : records) {
        powerOns[r.station][r.date].push_back(std::stoi(r.powerOn.substr(0, 2)) * 3600 +
                                              std::stoi(r.powerOn.substr(3, 2)) * 60 +
                                              std::stoi(r.powerOn.substr(6, 2)));
        // Adding 0 still makes the entry, so a station without a labelled board would show 0.
        boards[r.station] += r.Counted();
    }
    Rows shifts;
    long allSeconds = 0;
    int allDays = 0;
    for (auto& [station, days] : powerOns) {
        long seconds = 0;
        for (auto& [day, starts] : days) {
            std::sort(starts.begin(), starts.end());
            // A day with a single power-on, like ST-B's second, adds no seconds but still counts
            // as a day. A gap of exactly 1800 seconds is kept.
            for (std::size_t i = 1; i < starts.size(); ++i)
                if (starts[i] - starts[i - 1] <= 1800) seconds += starts[i] - starts[i - 1];
        }
        char hours[16];
        std::snprintf(hours, sizeof hours, "%.2f", seconds / 3600.0);
        // Here time is in seconds, so the factor is 3600 * 10: 6 boards in 1200 seconds give
        // 216600 / 1200 = 180, printed as 18.0. Each station needs two power-ons within 30 minutes
        // of each other, or this divides by zero.
        shifts.push_back({station, std::to_string(days.size()), std::to_string(boards[station]),
                          hours, Tenths((boards[station] * 36000L + seconds / 2) / seconds)});
        allSeconds += seconds;
        allDays += int(days.size());
    }
    EXPECT_EQ(t["shift"].rows, shifts);
    EXPECT_EQ(t["shift"].total[1], std::to_string(allDays));
    // The line's rate comes from the summed seconds; it is not the mean of the stations' rates.
    EXPECT_EQ(t["shift"].total[4], Tenths((14 * 36000L + allSeconds / 2) / allSeconds));
}

}  // namespace

namespace {

// The tests below start the built program as a process of its own, so its options, exit status and
// output are covered too.
const std::string kProgram = ZQ_LINEREPORT;

// The station directories come last and in fixed order, so the load lines can be compared as ST-A,
// ST-B, ST-C.
std::vector<std::string> Command(std::vector<std::string> options, const LineFixture& line) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& dir : line.Stations()) argv.push_back(dir);
    return argv;
}

// The load lines of the program, one per record file: "N records, M new".
std::vector<std::string> LoadLines(const std::string& err) {
    // Cuts each line after its last colon and blank, so the path in front, which differs from run
    // to run, drops out. A line without one is kept whole, so that an unexpected message shows in
    // the comparison. Text after the last line break is ignored.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = err.substr(at, end - at);
        std::size_t colon = line.rfind(": ");
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return lines;
}

TEST_F(LineReport, TheProgramLoadsOnceAndPrintsTheReport) {
    Finished first = linetest::Run(Command({"--database", folder / "line.db"}, line));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(LoadLines(first.err), (std::vector<std::string>{
                                         "8 records, 8 new", "6 records, 6 new", "5 records, 5 new"}));
    // Opens the file the program has just written and computes the report again here; both must
    // print the same text.
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    // The text names the time it was made. SOURCE_DATE_EPOCH, set in the fixture, gives this
    // process and the program the same one.
    report.madeAt = linereport::ReportTime();
    EXPECT_EQ(first.out, linereport::TextReport(report));
    // The head of the report, up to the first blank line, written out in full: the comparison
    // above uses the program's own TextReport and would not notice a wrong wording.
    EXPECT_EQ(first.out.substr(0, first.out.find("\n\n")),
              "ZQ410 line report\nRange: every day held\nFilters: every station\nCounted: first "
              "pass and re-tests per board of a lot (no board with a serial number)\nMade: " +
                  report.madeAt +
                  "\n1990-12-03 to 1990-12-05: 19 attempts, 14 boards tested, 4 lots, 3 stations");
    // The columns of the terminal, as the engineer reads them.
    EXPECT_NE(first.out.find("By station\n"
                             "Tested: boards labelled through 7, 8 or 9; first pass: passed at "
                             "their first attempt.\n"
                             "  station lots tested passed failed first pass % yield %\n"
                             "  ------- ---- ------ ------ ------ ------------ -------\n"
                             "  ST-A       2      6      3      3         33.3    50.0\n"
                             "  ST-B       2      5      4      1         60.0    80.0\n"
                             "  ST-C       1      3      2      1         33.3    66.7\n"
                             "  ------- ---- ------ ------ ------ ------------ -------\n"
                             "  all        4     14      9      5         42.9    64.3\n"),
              std::string::npos)
        << first.out;

    // Again: nothing new, the same report.
    Finished again = linetest::Run(Command({"--database", folder / "line.db"}, line));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(LoadLines(again.err), (std::vector<std::string>{
                                         "8 records, 0 new (unchanged)", "6 records, 0 new (unchanged)", "5 records, 0 new (unchanged)"}));
    EXPECT_EQ(again.out, first.out);
    // The connection opened before the second run must still count 19, so nothing was stored
    // twice.
    EXPECT_EQ(Count(db.get()), 19);

    // One station, from a day on.
    Finished some = linetest::Run({kProgram, "--database", folder / "line.db", "--station", "ST-B",
                                   "--from", "1990-12-05"});
    // No directory is given, so the report comes from what the database already holds. L400's
    // stopped attempt on the 4th lies before the range, which leaves one attempt and one board.
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_NE(some.out.find("Range: from 1990-12-05\nFilters: station ST-B\nCounted: "),
              std::string::npos)
        << some.out;
    EXPECT_NE(some.out.find("\n1990-12-05: 1 attempts, 1 boards tested, 1 lot, 1 station\n"),
              std::string::npos)
        << some.out;
}

// A file that has grown since it was loaded gives only its new lines; a
// last line still being written waits for the next load.
TEST_F(LineReport, AGrownFileAddsOnlyItsNewRecords) {
    std::string file = RecordFiles(line)[0];
    std::string bytes = linetest::ReadFile(file);
    std::vector<std::size_t> ends;
    // Offsets just past each line break: ends[0] closes the header and ends[n] the n-th attempt,
    // so a cut at ends[n] leaves n whole records.
    for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        ends.push_back(at + 2);
    ASSERT_EQ(ends.size(), 9u);  // the header and eight attempts
    std::string copy = folder / "rec1290.csv";
    // Writes the content over the same path each time, as a growing file would look to the
    // program, and returns the one load line; at(0) throws if none was printed.
    auto load = [&](const std::string& content) {
        linetest::WriteFile(copy, content);
        Finished f = linetest::Run({kProgram, "--database", folder / "line.db", "--load-only", copy});
        EXPECT_EQ(f.status, 0) << f.err;
        return LoadLines(f.err).at(0);
    };
    EXPECT_EQ(load(bytes.substr(0, ends[3])), "3 records, 3 new");
    // Five whole attempts and 20 bytes of the sixth: the torn line is neither counted as a record
    // nor stored.
    EXPECT_EQ(load(bytes.substr(0, ends[5] + 20)), "5 records, 2 new (the last line is not whole yet)");
    // The sixth attempt is whole now and comes in with the last two, 5 + 3 = 8. Had its torn form
    // been stored earlier, this number would be wrong.
    EXPECT_EQ(load(bytes), "8 records, 3 new");
    // The same bytes, but the file was written again, and the line does not say unchanged.
    EXPECT_EQ(load(bytes), "8 records, 0 new");
    // The station directory itself holds the same records.
    Finished station = linetest::Run(
        {kProgram, "--database", folder / "line.db", "--load-only", line.Stations()[0]});
    // Another path to the same attempts: a record is known by what it holds, not by the file it
    // came from.
    EXPECT_EQ(LoadLines(station.err).at(0), "8 records, 0 new");
    auto db = linereport::OpenSqlite(folder / "line.db");
    EXPECT_EQ(Count(db.get()), 8);
}

TEST_F(LineReport, ProblemsAreToldAndTheRestIsLoaded) {
    Finished f = linetest::Run(
        {kProgram, "--database", folder / "line.db", folder / "no-such-station", line.Stations()[2]});
    // A directory that cannot be read makes the exit status 1, yet the report is still printed
    // from the station that could be loaded.
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("no-such-station: No such file or directory"), std::string::npos) << f.err;
    EXPECT_NE(f.out.find("3 boards tested"), std::string::npos) << f.out;
    // Dates must be given as year-month-day. A bad option value or an unknown option ends with
    // status 2, apart from the 1 for failures while running.
    EXPECT_EQ(linetest::Run({kProgram, "--from", "12/03/90"}).status, 2);
    EXPECT_EQ(linetest::Run({kProgram, "--bogus"}).status, 2);
    // Nothing is expected to listen on port 1, so the connection fails and the message must name
    // the database as the cause.
    Finished server = linetest::Run({kProgram, "--database", "postgresql://nobody@127.0.0.1:1/x"});
    EXPECT_EQ(server.status, 1);
    EXPECT_NE(server.err.find("linereport: the database: "), std::string::npos) << server.err;
}

// A line of stations shares one server: loading twice adds nothing, and the
// report is the one the SQLite file gives.
TEST_F(LineReport, PostgresqlHoldsTheSameRecordsAndReport) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    Finished first = linetest::Run(Command({"--database", server.Uri()}, line));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(LoadLines(first.err), (std::vector<std::string>{
                                         "8 records, 8 new", "6 records, 6 new", "5 records, 5 new"}));
    // A second run against the server must find the earlier records there, as with a local file.
    Finished again = linetest::Run(Command({"--database", server.Uri()}, line));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(LoadLines(again.err), (std::vector<std::string>{
                                         "8 records, 0 new (unchanged)", "6 records, 0 new (unchanged)", "5 records, 0 new (unchanged)"}));
    auto db = linereport::OpenPostgres(server.Uri());
    EXPECT_EQ(Count(db.get()), 19);
    EXPECT_EQ(db->Query("SELECT COUNT(DISTINCT station) FROM attempts")[0][0], "3");

    // Loads the same directories into SQLite. The outputs are compared as whole text, so sorting
    // and rounding in the two databases must agree to the last character.
    Finished lite = linetest::Run(Command({"--database", folder / "line.db"}, line));
    ASSERT_EQ(lite.status, 0) << lite.err;
    EXPECT_EQ(first.out, lite.out);
    EXPECT_EQ(again.out, lite.out);
}

// The cells of a table of the page as Chromium built it: every row's texts.
Rows PageTable(const std::string& dom, const std::string& id) {
    // Searches the text for tags and does not parse HTML, so it relies on tables that are not
    // nested and on closing tags, which Chromium writes out when it dumps the page. An unknown id
    // gives no rows.
    Rows rows;
    std::size_t start = dom.find("<table id=\"" + id + "-table\"");
    if (start == std::string::npos) return rows;
    std::size_t end = dom.find("</table>", start);
    std::size_t body = dom.find("<tbody>", start);
    // Starting at the body skips the header row. The search runs to the end of the table, not of
    // the body, so a total row in a footer is picked up as the last row. When no row is left, find
    // gives npos, which is never below end.
    for (std::size_t at = body; (at = dom.find("<tr", at)) < end;) {
        std::size_t close = dom.find("</tr>", at);
        std::vector<std::string> cells;
        for (std::size_t c = at; (c = dom.find("<td", c)) < close;) {
            // Steps over the attributes of the cell's tag to where its text starts.
            std::size_t open = dom.find('>', c) + 1;
            std::size_t stop = dom.find("</td>", open);
            std::string text = dom.substr(open, stop - open);
            // Only the ampersand is turned back. Another entity or a tag inside a cell would stay
            // in the text and show as a mismatch.
            for (std::size_t amp; (amp = text.find("&amp;")) != std::string::npos;)
                text.replace(amp, 5, "&");
            cells.push_back(text);
            c = stop;
        }
        rows.push_back(cells);
        at = close;
    }
    return rows;
}

// --csv: every table a file, as the page's tables hold it; the failed
// boards, every one.
TEST_F(LineReport, EveryTableGoesToACsvFile) {
    std::string csv = folder / "csv";
    Finished made = linetest::Run(Command({"--database", folder / "line.db", "--csv", csv}, line));
    ASSERT_EQ(made.status, 0) << made.err;
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    std::vector<Table> tables = linereport::Tables(report);
    ASSERT_EQ(tables.size(), 12u);
    // A copy, so that sorting the failed boards leaves tables as it was.
    for (Table t : tables) {
        // Every failed board, station by station, lot by lot.
        if (t.id == "failed-boards") std::sort(t.rows.begin(), t.rows.end());
        // The expected file is the headers, the rows and then the total, if the table has one;
        // CsvLine supplies the line ends.
        std::string expected = linereport::CsvLine(t.headers);
        for (const auto& row : t.rows) expected += linereport::CsvLine(row);
        if (!t.total.empty()) expected += linereport::CsvLine(t.total);
        EXPECT_EQ(linetest::ReadFile(csv + "/" + t.id + ".csv"), expected) << t.id;
    }
    // With position 0, rfind tests whether the text starts with this. The lines are written out
    // because the loop above uses CsvLine itself and could not tell a wrong separator or line end.
    EXPECT_EQ(linetest::ReadFile(csv + "/by-station.csv")
                  .rfind("station,lots,tested,passed,failed,first pass %,yield %\r\n"
                         "ST-A,2,6,3,3,33.3,50.0\r\n",
                         0),
              0u);
    // A file where the folder should be: named, and the program fails.
    linetest::WriteFile(folder / "taken", "");
    // The database is already filled, so no directory is needed and the folder is what makes the
    // program fail.
    Finished refused =
        linetest::Run({kProgram, "--database", folder / "line.db", "--csv", folder / "taken"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("taken"), std::string::npos) << refused.err;
}

TEST_F(LineReport, ThePageInChromiumShowsTheFigures) {
    ASSERT_FALSE(linetest::ChromiumPath().empty()) << "no Chromium (Debian: chromium)";
    // The blank in the name checks that such a path works as an option and in the browser's file
    // address.
    std::string page = folder / "line report.html";
    Finished made = linetest::Run(Command({"--database", folder / "line.db", "--html", page}, line));
    ASSERT_EQ(made.status, 0) << made.err;
    std::string html = linetest::ReadFile(page);
    // Self-contained: nothing to fetch.
    for (const char* outside : {"<script", "<link", "@import", "url(", "src=", "http:", "https:"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;

    std::vector<std::string> dump = linetest::Chromium(folder / "profile");
    // Chromium prints the page as it stands after loading, so the tables compared below are those
    // the browser built, not the text the program wrote.
    dump.insert(dump.end(), {"--dump-dom", "file://" + page});
    Finished dom = linetest::Run(dump, 120);
    ASSERT_EQ(dom.status, 0) << dom.err;
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    for (const Table& t : linereport::Tables(report)) {
        // PageTable returns the total as the last row, so it is appended here before comparing.
        Rows rows = t.rows;
        if (!t.total.empty()) rows.push_back(t.total);
        EXPECT_EQ(PageTable(dom.out, t.id), rows) << t.id;
    }
    // Row 3 follows the three stations and is the total. The two checks after it want the same
    // percentages in the page's headline figures.
    EXPECT_EQ(PageTable(dom.out, "by-station")[3],
              (std::vector<std::string>{"all", "4", "14", "9", "5", "42.9", "64.3"}));
    EXPECT_NE(dom.out.find("<span class=\"value\">42.9 %</span>"), std::string::npos);
    EXPECT_NE(dom.out.find("<span class=\"value\">64.3 %</span>"), std::string::npos);

    // The screenshot the README shows is this one.
    std::string shot = ZQ_REPORT_SCREENSHOT;
    std::vector<std::string> picture = linetest::Chromium(folder / "profile");
    picture.insert(picture.end(), {"--hide-scrollbars", "--window-size=900,1700",
                                   "--screenshot=" + shot, "file://" + page});
    // The old picture goes first; otherwise one left from an earlier run would pass the checks
    // when Chromium writes nothing.
    std::remove(shot.c_str());
    Finished taken = linetest::Run(picture, 120);
    ASSERT_EQ(taken.status, 0) << taken.err;
    std::string png = linetest::ReadFile(shot);
    // The size rules out an almost empty file. A PNG starts with one byte that is not text,
    // followed by the three letters.
    ASSERT_GT(png.size(), 20000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace

namespace {

// What a chart of the page shows, as Chromium built it: its labels in the
// order they stand, each line's points, and the rules that mark a gap.
struct Chart {
    std::vector<std::string> labels;
    // One entry for each path in the figure, in drawing order; a day with no neighbour still has a
    // line of one point.
    std::vector<int> points;  // of each line
    int gaps = 0;
};

// A missing figure gives an empty chart, which then fails the comparison of labels. Like PageTable
// it searches the text, so it depends on the exact attributes the page writes.
Chart ChartOf(const std::string& dom, const std::string& id) {
    Chart chart;
    std::size_t start = dom.find("<figure id=\"" + id + "\"");
    std::size_t end = dom.find("</figure>", start);
    if (start == std::string::npos) return chart;
    std::string figure = dom.substr(start, end - start);
    for (std::size_t at = 0; (at = figure.find("class=\"label\">", at)) != std::string::npos;) {
        // 14 is the length of the text searched for, so at now points to the label itself.
        at += 14;
        chart.labels.push_back(figure.substr(at, figure.find('<', at) - at));
    }
    for (std::size_t at = 0; (at = figure.find("<path d=\"", at)) != std::string::npos; ++at) {
        // The 9 skips the opening of the tag, so the next quote found is the one that closes d.
        // The move to the start is one point and each L adds one: M0 0 L5 5 has two.
        std::string d = figure.substr(at, figure.find('"', at + 9) - at);
        int points = 1;
        for (std::size_t l = 0; (l = d.find(" L", l)) != std::string::npos; ++l) ++points;
        chart.points.push_back(points);
    }
    // The dash pattern is what marks a gap here; another rule drawn with the same dashes would be
    // counted as well.
    for (std::size_t at = 0; (at = figure.find("stroke-dasharray=\"3 3\"", at)) != std::string::npos;
         ++at)
        ++chart.gaps;
    return chart;
}

// Days on both sides of a new year, with days missing between: every label
// carries its year, in the order of the calendar, and the yield's line joins
// only days that follow each other.
TEST(DayChart, AcrossAYearReadsOneWayInChromium) {
    ASSERT_FALSE(linetest::ChromiumPath().empty()) << "no Chromium (Debian: chromium)";
    TempFolder folder;
    std::filesystem::create_directories(folder / "ST1/records");
    // BoardLine writes a fixed date, and this puts the wanted day in its place. Should that date
    // not be in the line, replace throws.
    auto on = [](const std::string& day, int board, int minute) {
        std::string line = linetest::BoardLine("ST1", "L1", board, minute);
        return line.replace(line.find("1990-12-03"), 10, day);
    };
    // Written as the months' files are: January's before December's in the folder.
    linetest::WriteFile(folder / "ST1/records/rec0127.csv",
                        linetest::kHeader + on("2027-01-03", 4, 10));
    linetest::WriteFile(folder / "ST1/records/rec1226.csv",
                        linetest::kHeader + on("2026-12-30", 1, 10) + on("2026-12-30", 2, 20) +
                            on("2026-12-31", 3, 10));
    std::string page = folder / "report.html";
    Finished made = linetest::Run(
        {kProgram, "--database", folder / "line.db", "--html", page, folder / "ST1"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> dump = linetest::Chromium(folder / "profile");
    dump.insert(dump.end(), {"--dump-dom", "file://" + page});
    Finished dom = linetest::Run(dump, 120);
    ASSERT_EQ(dom.status, 0) << dom.err;
    Chart days = ChartOf(dom.out, "by-day-chart");
    EXPECT_EQ(days.labels, (std::vector<std::string>{"2026-12-30", "2026-12-31", "2027-01-03"}));
    // The 30th and the 31st are joined into a line of two points, and January 3rd stands alone
    // after the gap. The two boards of the 30th share one point, since a point is a day.
    EXPECT_EQ(days.points, (std::vector<int>{2, 1}));
    EXPECT_EQ(days.gaps, 1);
    Rows table = PageTable(dom.out, "by-day");
    ASSERT_EQ(table.size(), 3u);
    // The table keeps calendar order as well, although January's file comes first by name.
    EXPECT_EQ(table[2][0], "2027-01-03");
    // The hours 08 alone: one point, no gap.
    Chart hours = ChartOf(dom.out, "by-hour-chart");
    EXPECT_EQ(hours.labels, std::vector<std::string>{"08"});
    EXPECT_EQ(hours.gaps, 0);
}

}  // namespace

