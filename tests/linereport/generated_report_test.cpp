// The report over 100,000 generated records, counted by the database,
// against the same figures worked out here from the records as generated:
// every board's attempts in order, its last label, its first attempt that
// powered the slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commands.h"
#include "database.h"
#include "generated.h"
#include "report.h"
#include "same_report.h"
#include "store.h"
#include "tables.h"

namespace {

using board_record::Ending;
using board_record::Label;
using linereport::Record;
using linereport::RowResult;

// Counts for one group of boards. Its attempts leave out slots that did not power, whereas
// Expected::attempts counts each record. Comparing whole structs lets a map of groups be checked
// in one EXPECT_EQ, where a group too many or too few shows as well.
struct Figures {
    int tested = 0, passed = 0, firstPass = 0, retested = 0;
    long attempts = 0;
    bool operator==(const Figures& o) const {
        return std::tie(tested, passed, firstPass, retested, attempts) ==
               std::tie(o.tested, o.passed, o.firstPass, o.retested, o.attempts);
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Figures; without it a mismatch prints as raw bytes.
void PrintTo(const Figures& f, std::ostream* os) {
    *os << "{tested " << f.tested << ", passed " << f.passed << ", first pass " << f.firstPass
        << ", attempts " << f.attempts << ", re-tested " << f.retested << "}";
}

// Reads fixed positions, so the text must be HH:MM:SS with leading zeros: 08:10:00 gives 28800 +
// 600 + 0 = 29400.
int SecondsOf(const std::string& clock) {
    return std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 +
           std::stoi(clock.substr(6, 2));
}

// Takes a copy because it sorts. The list must not be empty: the lowest rank is 1, which reads
// values[0].
int NearestRank(std::vector<int> values, int p) {
    std::sort(values.begin(), values.end());
    // Rounds n * p / 100 up in whole numbers: 14 values at p = 95 give (1330 + 99) / 100 = 14, the
    // largest, and at p = 50 the 7th.
    std::size_t rank = std::max<std::size_t>((values.size() * std::size_t(p) + 99) / 100, 1);
    return values[rank - 1];
}

// The figures, from the generated attempts alone.
struct Expected {
    Figures total;
    std::map<std::string, Figures> byStation, byLot, byDay, byWeek;
    // A board and its pass are credited to the operator of its last label, while tenths go to
    // whoever made each attempt, so a re-test by someone else splits the two.
    std::map<std::string, int> operatorBoards, operatorPassed;
    std::map<std::string, long> operatorTenths;
    std::map<std::string, int> items;  // item number as text: failures
    // Each board is entered twice, under its station and under one key shared by the whole line;
    // TestTime rows are looked up by the same keys.
    std::map<std::string, std::vector<int>> boardTenths;
    int failedBoards = 0;
    std::map<std::string, long> shiftSeconds;
    long attempts = 0;

    // Works in three passes: each record by itself, then each board's attempts in time order, then
    // each station's power-on times day by day. The pointers in boards refer into all and are gone
    // when the constructor returns, so a temporary argument is fine.
    explicit Expected(const std::vector<Record>& all) {
        attempts = long(all.size());
        // The same board number in another lot or at another station is another board.
        std::map<std::tuple<std::string, std::string, int>, std::vector<const Record*>> boards;
        std::map<std::pair<std::string, std::string>, std::vector<int>> starts;
        for (const Record& r : all) {
            boards[{r.station, r.lot, r.board}].push_back(&r);
            operatorTenths[r.operatorId] += r.tenths;
            starts[{r.station, r.date}].push_back(SecondsOf(r.powerOn));
            // An attempt counts as one failure at most, the first that applies: a failed row, then
            // the verdict, then the ending. A stopped attempt whose row 5 failed is therefore item
            // 5, not 11. The numbers are positions in the names of ExpectReport.
            int item = -1;
            for (int i = 0; i < linereport::kRows && item < 0; ++i)
                if (r.rows[std::size_t(i)] == RowResult::kFail) item = i;
            if (item < 0 && r.verdict == board_record::Verdict::kFail) item = 10;
            if (item < 0 && r.ending == Ending::kStopped) item = 11;
            if (item < 0 && r.ending == Ending::kPowerOnFailed) item = 12;
            if (item >= 0) ++items[std::to_string(item)];
        }
        for (auto& [key, list] : boards) {
            // Dates and times are fixed-width text with the largest unit first, so comparing them
            // as text gives time order. The sequence decides between attempts powered in the same
            // second.
            std::stable_sort(list.begin(), list.end(), [](const Record* a, const Record* b) {
                return std::tie(a->date, a->powerOn, a->sequence) <
                       std::tie(b->date, b->powerOn, b->sequence);
            });
            // Index of the last counted attempt. A board without one is left out of all board
            // figures below, though its records are already in attempts, operatorTenths, items and
            // starts.
            int last = -1;
            for (int i = 0; i < int(list.size()); ++i)
                if (list[std::size_t(i)]->Counted()) last = i;
            if (last < 0) continue;
            const Record& final = *list[std::size_t(last)];
            // The loop that follows has no bound of its own: it relies on a counted attempt being
            // one whose slot powered, so that it ends at last or before.
            int first = 0;
            while (list[std::size_t(first)]->ending == Ending::kPowerOnFailed) ++first;
            Figures one;
            one.tested = 1;
            one.passed = final.label == Label::kQaOk;
            // A board that was re-tested before its passing label has passed, but not at its first
            // attempt: that attempt must itself be counted and carry the label.
            one.firstPass = list[std::size_t(first)]->Counted() &&
                            list[std::size_t(first)]->label == Label::kQaOk;
            int tenths = 0;
            for (int i = 0; i <= last; ++i) {
                // The time of an unpowered slot belongs to the board, but the slot is no attempt:
                // 5 tenths without power and then 200 tested give 205 tenths and one attempt.
                tenths += list[std::size_t(i)]->tenths;
                one.attempts += list[std::size_t(i)]->ending != Ending::kPowerOnFailed;
            }
            one.retested = one.attempts > 1;
            // Adds the board to the line and to its four groups. The day and week are those of the
            // last label, so a board started on one day and labelled on the next counts on the
            // second alone. References into a std::map stay valid while other keys are added.
            for (Figures* f : {&total, &byStation[final.station], &byLot[final.lot],
                               &byDay[final.date], &byWeek[linereport::IsoWeek(final.date)]}) {
                f->tested += one.tested;
                f->passed += one.passed;
                f->firstPass += one.firstPass;
                f->attempts += one.attempts;
                f->retested += one.retested;
            }
            ++operatorBoards[final.operatorId];
            // Adding 0 still creates the entry, so an operator whose boards all failed is in both
            // maps.
            operatorPassed[final.operatorId] += one.passed;
            boardTenths[final.station].push_back(tenths);
            boardTenths[""].push_back(tenths);
            failedBoards += !one.passed;
        }
        for (auto& [key, list] : starts) {
            std::sort(list.begin(), list.end());
            // Keys hold the date, so a night is never bridged. Starts at 08:00, 08:10 and 09:00
            // give 600 seconds: the gap of 50 minutes is dropped, one of exactly 30 would count.
            for (std::size_t i = 1; i < list.size(); ++i)
                if (list[i] - list[i - 1] <= 30 * 60) shiftSeconds[key.first] += list[i] - list[i - 1];
        }
    }
};

// Figures has no field for failed boards, so their number is checked here, on the way.
Figures Of(const linereport::Yield& y) {
    Figures f;
    f.tested = y.tested;
    f.passed = y.passed;
    f.firstPass = y.firstPass;
    f.attempts = y.attempts;
    f.retested = y.retested;
    EXPECT_EQ(y.failed, y.tested - y.passed) << y.key;
    return f;
}

// Turns the rows into a map by key, so their order plays no part in the comparison.
std::map<std::string, Figures> Of(const std::vector<linereport::Yield>& rows) {
    std::map<std::string, Figures> out;
    for (const linereport::Yield& y : rows) out[y.key] = Of(y);
    return out;
}

// Compares a report with figures from the same records. The checks are EXPECTs, so one run shows
// all the differences. It suits large sets: the list of failed boards must be filled to
// kFailedBoardsShown.
void ExpectReport(const linereport::Report& r, const Expected& e) {
    EXPECT_EQ(r.attempts, e.attempts);
    EXPECT_EQ(Of(r.total), e.total);
    EXPECT_EQ(Of(r.byStation), e.byStation);
    EXPECT_EQ(Of(r.byLot), e.byLot);
    EXPECT_EQ(Of(r.byDay), e.byDay);
    EXPECT_EQ(Of(r.byWeek), e.byWeek);
    std::map<std::string, int> boards, passed;
    std::map<std::string, long> tenths;
    for (const linereport::OperatorRate& o : r.byOperator) {
        boards[o.operatorId] = o.boards;
        passed[o.operatorId] = o.passed;
        tenths[o.operatorId] = o.tenths;
    }
    EXPECT_EQ(boards, e.operatorBoards);
    EXPECT_EQ(passed, e.operatorPassed);
    EXPECT_EQ(tenths, e.operatorTenths);
    std::map<std::string, int> items;
    // The report names its items and Expected numbers them. The order here ties the two together,
    // so it has to follow the numbering in the constructor of Expected.
    const char* const names[] = {"H/W Reset Test", "Device ID Check", "ROM Code Checksum Test",
                                 "S/W Reset Test", "IRQ Channel Check", "DMA Channel Check",
                                 "FIFO RAM Test", "Initial Status Check", "Speaker On/Off Test",
                                 "MIXER Registers Check", "Interactive tests", "Stopped",
                                 "Fixture power-on"};
    for (const linereport::Failure& f : r.byItem)
        for (int i = 0; i < 13; ++i)
            if (f.item == names[i]) items[std::to_string(i)] = f.count;
    EXPECT_EQ(items, e.items);
    // Counts must not rise down the list; the order among equal counts is left open.
    for (std::size_t i = 1; i < r.byItem.size(); ++i)
        EXPECT_GE(r.byItem[i - 1].count, r.byItem[i].count);
    for (const linereport::TestTime& t : r.times) {
        const std::vector<int>& values = e.boardTenths.at(t.station);
        EXPECT_EQ(t.boards, int(values.size())) << t.station;
        EXPECT_EQ(t.medianTenths, NearestRank(values, 50)) << t.station;
        EXPECT_EQ(t.p95Tenths, NearestRank(values, 95)) << t.station;
    }
    EXPECT_EQ(r.failedBoardsAll, e.failedBoards);
    EXPECT_EQ(r.failedBoards.size(), linereport::kFailedBoardsShown);
    for (const linereport::ShiftRate& s : r.shifts) {
        // The row without a station has no entry in shiftSeconds, where at() would throw.
        if (s.station.empty()) continue;
        EXPECT_EQ(s.seconds, e.shiftSeconds.at(s.station)) << s.station;
        EXPECT_EQ(s.boards, e.byStation.at(s.station).tested) << s.station;
    }
}

// Loads every record file of the station directories; the records added.
long LoadAll(linereport::Database* db, const std::vector<std::string>& dirs) {
    linereport::CreateSchema(db);
    long added = 0;
    for (const std::string& dir : dirs) {
        std::vector<std::string> files;
        std::string error;
        EXPECT_TRUE(linereport::FindRecordFiles(dir, &files, &error)) << error;
        for (const std::string& file : files) {
            linereport::FileLoad load;
            EXPECT_TRUE(linereport::LoadFile(db, file, &load, &error)) << error;
            EXPECT_TRUE(load.read.problems.empty()) << file;
            added += load.added;
        }
    }
    return added;
}

// The records are generated once for the suite and both tests only read them; each test gets a
// folder of its own for the files and the database.
class GeneratedReport : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        attempts_ = new std::vector<Record>(linetest::GenerateAttempts(20, 25, 200, 19));
    }
    static void TearDownTestSuite() { delete attempts_; }
    static std::vector<Record>* attempts_;
    linetest::TempFolder folder;
};
std::vector<Record>* GeneratedReport::attempts_ = nullptr;

TEST_F(GeneratedReport, TheDatabaseCountsWhatTheRecordsHold) {
    ASSERT_GE(attempts_->size(), 100000u);
    Expected expected(*attempts_);
    // The set reaches what the report must get right.
    ASSERT_GE(expected.byWeek.size(), 4u);
    ASSERT_GT(expected.total.retested, 1000);
    ASSERT_LT(expected.total.firstPass, expected.total.passed);
    // Attempts with a sequence above 0 make the tie-break within a second matter; without them a
    // wrong order there would go unnoticed.
    std::size_t sameSecond = 0;
    for (const Record& r : *attempts_) sameSecond += r.sequence > 0;
    ASSERT_GT(sameSecond, 100u);

    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), *attempts_);
    auto db = linereport::OpenSqlite(folder / "line.db");
    // Each record must be new: if two were taken for the same attempt, the sum would fall short.
    EXPECT_EQ(LoadAll(db.get(), dirs), long(attempts_->size()));
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    ExpectReport(report, expected);

    // One station over the first two weeks: the selection reaches every figure.
    linereport::Selection some{.from = "2024-04-01", .to = "2024-04-14", .station = "GEN-03"};
    // Records are chosen before Expected sees them, both days included. A board's first attempt
    // and last label are thus judged within the range, not from its whole history.
    std::vector<Record> chosen;
    for (const Record& r : *attempts_)
        if (r.station == some.station && r.date >= some.from && r.date <= some.to)
            chosen.push_back(r);
    Expected part(chosen);
    linereport::Report partReport = linereport::ComputeReport(db.get(), some);
    EXPECT_EQ(Of(partReport.total), part.total);
    EXPECT_EQ(Of(partReport.byWeek), part.byWeek);
    EXPECT_EQ(partReport.failedBoardsAll, part.failedBoards);

    // A range of the line whose bounds cut boards' attempts: from the days'
    // summaries as from the attempts.
    linereport::Selection cut{.from = "2024-04-05", .to = "2024-04-19"};
    linetest::ExpectSameReport(linereport::ComputeReport(db.get(), cut),
                               linereport::ReportFromAttempts(db.get(), cut), "cut");
}

// PostgreSQL runs the same SQL: the same report, table by table.
TEST_F(GeneratedReport, PostgresqlGivesTheSameReport) {
    linetest::PostgresServer server;
    // Without a server the test fails rather than being skipped.
    ASSERT_TRUE(server.Running()) << server.Problem();
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), *attempts_);
    auto lite = linereport::OpenSqlite(folder / "line.db");
    auto pg = linereport::OpenPostgres(server.Uri());
    for (linereport::Database* db : {lite.get(), pg.get()})
        EXPECT_EQ(LoadAll(db, dirs), long(attempts_->size()));
    linereport::Report fromPg = linereport::ComputeReport(pg.get(), {});
    ExpectReport(fromPg, Expected(*attempts_));
    std::vector<linereport::Table> a = linereport::Tables(linereport::ComputeReport(lite.get(), {}));
    std::vector<linereport::Table> b = linereport::Tables(fromPg);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Rows are compared in order and as text, so both databases must agree on sorting, ties
        // included, and on rounding.
        EXPECT_EQ(a[i].rows, b[i].rows) << a[i].id;
        EXPECT_EQ(a[i].total, b[i].total) << a[i].id;
    }
    linereport::Selection cut{.from = "2024-04-05", .to = "2024-04-19"};
    linetest::ExpectSameReport(linereport::ComputeReport(pg.get(), cut),
                               linereport::ReportFromAttempts(pg.get(), cut), "cut");
    linetest::ExpectSameReport(linereport::ComputeReport(pg.get(), cut),
                               linereport::ComputeReport(lite.get(), cut), "cut on both");
}

}  // namespace

namespace {

// A board's attempts after its last label (its number came round again in
// a lot started anew) are no part of its time or its tries; a slot that did
// not power is not its first attempt.
TEST(BoardRules, AttemptsAfterTheLastLabelAndUnpoweredSlotsAreLeftOut) {
    linetest::TempFolder folder;
    // One generated record serves as the pattern. What the lambda does not set, such as station
    // and date, is the same in all five attempts.
    Record base = linetest::GenerateAttempts(1, 1, 1, 1)[0];
    base.rows.fill(RowResult::kPass);
    base.failure = "gwIntFlag = 0";
    base.operatorId = "\xc3\x96|1";  // any text: not UTF-8's one byte a character, a bar
    auto attempt = [&](int board, const char* powerOn, Ending ending, Label label,
                       int tenths) {
        Record r = base;
        r.lot = "L1";
        r.board = board;
        r.powerOn = powerOn;
        r.ending = ending;
        r.label = label;
        r.tenths = tenths;
        return r;
    };
    // Board 1 has its last label at 08:00, so the attempts at 09:00 and 09:05 drop out: one try,
    // failed. Board 2 starts at 08:11, since the slot at 08:10 had no power: one try, passed. That
    // makes 2 tested, 1 first pass, 2 attempts and none re-tested.
    std::vector<Record> records = {
        attempt(1, "08:00:00", Ending::kCounted, Label::kQaFail, 100),
        attempt(2, "08:10:00", Ending::kPowerOnFailed, Label::kNone, 5),
        attempt(2, "08:11:00", Ending::kCounted, Label::kQaOk, 200),
        attempt(1, "09:00:00", Ending::kRetest, Label::kNone, 50),
        attempt(1, "09:05:00", Ending::kEscape, Label::kNone, 70),
    };
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    ASSERT_EQ(linereport::LoadRecords(db.get(), records, folder.Path()), 5);
    linereport::Report r = linereport::ComputeReport(db.get(), {});
    EXPECT_EQ(r.total.tested, 2);
    EXPECT_EQ(r.total.firstPass, 1);
    EXPECT_EQ(r.total.attempts, 2);
    EXPECT_EQ(r.total.retested, 0);
    // Board 1 keeps 100 tenths without the later 50 and 70; board 2 has 5 + 200 = 205.
    EXPECT_EQ(r.boardTimes, (std::vector<std::pair<int, int>>{{100, 1}, {205, 1}}));
    ASSERT_EQ(r.failedBoards.size(), 1u);
    // The time of the last label, not of the last attempt at 09:05.
    EXPECT_EQ(r.failedBoards[0].time, "08:00:00");
    EXPECT_EQ(r.failedBoards[0].attempts, 1);
    EXPECT_EQ(r.failedBoards[0].line, "gwIntFlag = 0");
    ASSERT_EQ(r.byOperator.size(), 1u);
    EXPECT_EQ(r.byOperator[0].operatorId, "\xc3\x96|1");
    EXPECT_EQ(r.byOperator[0].boards, 2);
}

}  // namespace
