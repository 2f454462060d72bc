// A board you can follow: its history by its serial number across stations,
// lots and a quick test (the station's own records, line_fixture.h), and
// the first-pass yield and re-tests counted per unit against a count of the
// records made here, in SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "generated.h"
#include "history.h"
#include "line_fixture.h"
#include "records.h"
#include "report.h"
#include "store.h"
#include "same_report.h"
#include "tables.h"
#include "units.h"

namespace {

using linereport::Record;
using linetest::Finished;
using linetest::TempFolder;
using Rows = std::vector<std::vector<std::string>>;
using board_record::Ending;
using board_record::Label;

const std::string kProgram = ZQ_LINEREPORT;

class SerialLine : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        setenv("SOURCE_DATE_EPOCH", "660225600", 1);
        line = new linetest::SerialLineFixture;
    }
    static void TearDownTestSuite() { delete line; }
    Finished Linereport(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {kProgram});
        for (const std::string& dir : line->Stations()) argv.push_back(dir);
        return linetest::Run(argv);
    }
    static linetest::SerialLineFixture* line;
    TempFolder folder;
};
linetest::SerialLineFixture* SerialLine::line = nullptr;

// Of each attempt: the day, station, lot, board, operator, automatic tests,
// what failed, verdict, label and ending.
Rows Columns(const linereport::Table& t) {
    Rows rows;
    for (const auto& r : t.rows) rows.push_back({r[0], r[3], r[4], r[5], r[6], r[7], r[8], r[10], r[11], r[12]});
    return rows;
}

const Rows kHistory = {
    {"1990-12-03", "ST-1", "L1", "1", "AB1", "all 10 passed", "Interactive tests", "fail (+)",
     "QA Fail", "counted"},
    {"1990-12-05", "ST-3", "(quick test)", "", "", "all 10 passed", "", "", "", "quick test"},
    {"1990-12-10", "ST-2", "R-7", "1", "CD2", "all 10 passed", "", "re-test (1)", "", "re-test"},
    {"1990-12-10", "ST-2", "R-7", "1", "CD2", "all 10 passed", "", "pass (0)", "QA OK",
     "closed out"},
};

TEST_F(SerialLine, ABoardsHistoryFollowsItAcrossStationsLotsAndAQuickTest) {
    std::string page = folder / "board.html";
    Finished f =
        Linereport({"board", " sn-0815", "--database", folder / "line.db", "--html", page});
    ASSERT_EQ(f.status, 0) << f.err;
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::BoardHistory history = linereport::ReadBoardHistory(db.get(), " sn-0815");
    ASSERT_EQ(history.problem, "");
    history.madeAt = linereport::ReportTime();
    EXPECT_EQ(f.out, linereport::HistoryText(history));
    EXPECT_EQ(Columns(linereport::HistoryTable(history)), kHistory);
    EXPECT_EQ(f.out.substr(0, f.out.find("Made:")),
              "ZQ410 board  sn-0815\n"
              "Serial number: SN-0815, sn-0815\n"
              "Attempts: 3 attempts in 2 lots, at 3 stations, and 1 quick test, 1990-12-03 to "
              "1990-12-10\n"
              "The unit: passed (its last label QA OK); its first attempt did not pass; 3 attempts "
              "tested it\n");
    // The page holds the same rows.
    std::string html = linetest::ReadFile(page);
    for (const auto& row : kHistory)
        for (const std::string& cell : row)
            EXPECT_NE(html.find(">" + linereport::HtmlEscaped(cell) + "</td>"), std::string::npos)
                << cell;
    EXPECT_EQ(html.find("<form"), std::string::npos);  // a file: no server to ask

    // One it does not hold: the serials near it.
    Finished none = linetest::Run({kProgram, "board", "SN-0817", "--database", folder / "line.db"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "linereport: no serial SN-0817; serials near it: SN-0815, SN-0816\n");
    EXPECT_EQ(none.out, "");
}

// The quick test is reported apart: in no lot and no lot's yield. Counted
// per unit, SN-0815 failed at its first attempt and passed at its last;
// per lot board, its board of lot R-7 would have been a first pass had it
// not been re-tested.
TEST_F(SerialLine, TheReportCountsUnitsAndTheQuickTestApart) {
    Finished f = Linereport({"--database", folder / "line.db", "--csv", folder / "csv"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("\nCounted: first pass and re-tests per board of a lot, and per unit for "
                         "the 2 units with a serial number\n"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("1990-12-03 to 1990-12-10: 4 attempts, 3 boards tested, 2 lots, 2 "
                         "stations; 1 quick test (in no lot)\n"),
              std::string::npos)
        << f.out;
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    std::map<std::string, linereport::Table> t;
    for (const linereport::Table& table : linereport::Tables(report)) t[table.id] = table;
    EXPECT_EQ(t["by-lot"].rows, (Rows{{"L1", "ST-1", "2", "1", "1", "50.0", "50.0"},
                                      {"R-7", "ST-2", "1", "1", "0", "0.0", "100.0"}}));
    EXPECT_EQ(t["by-unit"].rows,
              (Rows{{"ST-1", "2", "2", "0", "50.0", "100.0", "2.00", "50.0"}}));
    EXPECT_EQ(t["quick-tests"].rows, (Rows{{"ST-3", "1", "0", "0.0"}}));
    ASSERT_EQ(t["quick-test-list"].rows.size(), 1u);
    EXPECT_EQ(t["quick-test-list"].rows[0][3], "SN-0815");
    EXPECT_EQ(t["quick-test-list"].rows[0][4], "passed");
    // Each a CSV file of its own.
    for (const char* table : {"by-unit", "quick-tests", "quick-test-list"})
        EXPECT_EQ(linetest::ReadFile(folder / ("csv/" + std::string(table) + ".csv"))
                      .rfind(linereport::CsvLine(t[table].headers), 0),
                  0u)
            << table;
    EXPECT_NE(linetest::ReadFile(folder / "csv/quick-test-list.csv").find("SN-0815"),
              std::string::npos);
}

// --- per unit against a count of the records ----------------------------------

struct UnitCount {
    int tested = 0, passed = 0, firstPass = 0, retested = 0;
    long attempts = 0;
    bool operator==(const UnitCount&) const = default;
};

std::ostream& operator<<(std::ostream& os, const UnitCount& c) {
    return os << c.tested << " tested, " << c.passed << " passed, " << c.firstPass
              << " first pass, " << c.attempts << " attempts, " << c.retested << " re-tested";
}

UnitCount Of(const linereport::Yield& y) {
    return {y.tested, y.passed, y.firstPass, y.retested, y.attempts};
}

// Counted as a quality engineer would: the attempts of one serial, whatever
// the case of its letters, are one unit (a board without one is none); in
// the order they were made, its first that powered the slot says whether it
// passed first time, its last labelled one how it ended, and the attempts
// that tested it up to that one are its tries.
std::map<std::string, UnitCount> CountUnits(const std::vector<Record>& records) {
    std::map<std::string, std::vector<const Record*>> units;
    for (const Record& r : records)
        if (!r.QuickTest() && !r.serial.empty())
            units[linereport::SerialKeyOf(r.serial)].push_back(&r);
    std::map<std::string, UnitCount> byStation;  // by the station of the first attempt
    for (auto& [key, attempts] : units) {
        std::sort(attempts.begin(), attempts.end(), [](const Record* a, const Record* b) {
            return std::tie(a->date, a->powerOn, a->sequence) <
                   std::tie(b->date, b->powerOn, b->sequence);
        });
        const Record* first = nullptr;
        int final = -1;
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (!first && attempts[i]->ending != Ending::kPowerOnFailed) first = attempts[i];
            if (attempts[i]->Counted()) final = int(i);
        }
        if (final < 0) continue;
        int tries = 0;
        for (int i = 0; i <= final; ++i) tries += attempts[std::size_t(i)]->ending != Ending::kPowerOnFailed;
        for (const std::string& station : {first->station, std::string("all")}) {
            UnitCount& c = byStation[station];
            ++c.tested;
            c.passed += attempts[std::size_t(final)]->label == Label::kQaOk;
            c.firstPass += first->Counted() && first->label == Label::kQaOk;
            c.attempts += tries;
            c.retested += tries > 1;
        }
    }
    return byStation;
}

class Units : public testing::TestWithParam<bool> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    linetest::EitherDatabase store{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(EitherDatabase, Units, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Postgresql" : "Sqlite";
                         });

// The units' summaries are kept as the records load, in the files' order
// and as they grow (the first days, then the rest read from where the first
// load ended): what they count is what the records count, and what the
// attempts count.
TEST_P(Units, FirstPassAndRetestsPerUnitAreTheRecordsCount) {
    std::vector<Record> records = linetest::GenerateAttempts(4, 10, 80, 23);
    linetest::AssignSerials(&records, 29);
    std::vector<Record> firstDays;
    for (const Record& r : records)
        if (r.date < "2024-04-06") firstDays.push_back(r);
    for (const std::vector<Record>* some : {&firstDays, &records}) {
        std::vector<std::string> dirs = linetest::WriteStations(store.folder.Path(), *some);
        std::vector<std::string> argv = {kProgram, "--database", store.Address(), "--load-only"};
        argv.insert(argv.end(), dirs.rbegin(), dirs.rend());
        Finished loaded = linetest::Run(argv);
        ASSERT_EQ(loaded.status, 0) << loaded.err;
    }
    auto db = store.Open();
    for (const linereport::Selection& selection :
         {linereport::Selection{}, linereport::Selection{.from = "2024-04-03", .to = "2024-04-07"},
          linereport::Selection{.station = "GEN-02"}}) {
        std::vector<Record> chosen;
        for (const Record& r : records)
            if ((selection.from.empty() || r.date >= selection.from) &&
                (selection.to.empty() || r.date <= selection.to) &&
                (selection.station.empty() || r.station == selection.station))
                chosen.push_back(r);
        std::map<std::string, UnitCount> expected = CountUnits(chosen);
        std::string what = selection.from + " " + selection.to + " " + selection.station;
        // What the set must reach: units reworked at another station, boards without a serial.
        if (selection.station.empty()) {
            ASSERT_LT(expected["all"].firstPass, expected["all"].passed) << what;
            ASSERT_GT(expected["all"].retested, 10) << what;
        }
        linereport::Report report = linereport::ComputeReport(db.get(), selection);
        ASSERT_TRUE(report.perUnit) << what;
        EXPECT_EQ(Of(report.units), expected["all"]) << what;
        std::map<std::string, UnitCount> byStation;
        for (const linereport::Yield& y : report.unitsByStation) byStation[y.key] = Of(y);
        byStation["all"] = Of(report.units);
        EXPECT_EQ(byStation, expected) << what;
        linetest::ExpectSameReport(report, linereport::ReportFromAttempts(db.get(), selection), what);
    }
    linetest::ExpectSummariesAgree(db.get(), "GEN-02", "units");
    // Made again from the attempts, they count the same.
    linereport::Report before = linereport::ComputeReport(db.get(), {});
    db->BeginWrite();
    linereport::RebuildUnits(db.get());
    db->Run("COMMIT");
    linetest::ExpectSameReport(linereport::ComputeReport(db.get(), {}), before, "made again");
    // Units spanning stations, and boards without a serial, are there.
    std::map<std::string, std::set<std::string>> stations;
    for (const Record& r : records)
        if (!r.serial.empty()) stations[linereport::SerialKeyOf(r.serial)].insert(r.station);
    EXPECT_GT(std::count_if(stations.begin(), stations.end(),
                            [](const auto& s) { return s.second.size() > 1; }),
              5);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const Record& r) { return r.serial.empty(); }));
}

}  // namespace

namespace {

// A unit's attempts after its last label (tested again elsewhere, and not
// labelled there) are no part of its tries; a slot that did not power is
// not its first attempt.
TEST(UnitRules, AttemptsAfterTheLastLabelAndUnpoweredSlotsAreLeftOut) {
    linetest::TempFolder folder;
    Record base = linetest::GenerateAttempts(1, 1, 1, 1)[0];
    base.rows.fill(linereport::RowResult::kPass);
    auto attempt = [&](const char* station, const char* lot, const char* serial,
                       const char* powerOn, Ending ending, Label label) {
        Record r = base;
        r.station = station;
        r.lot = r.lotId = lot;
        r.board = 1;
        r.serial = serial;
        r.powerOn = powerOn;
        r.ending = ending;
        r.label = label;
        return r;
    };
    std::vector<Record> records = {
        attempt("ST-A", "L1", "SN-1", "08:00:00", Ending::kCounted, Label::kQaFail),
        attempt("ST-B", "L2", "sn-1", "09:00:00", Ending::kRetest, Label::kNone),
        attempt("ST-B", "L2", "SN-1", "09:05:00", Ending::kEscape, Label::kNone),
        attempt("ST-A", "L3", "SN-2", "07:00:00", Ending::kPowerOnFailed, Label::kNone),
        attempt("ST-A", "L3", "SN-2", "07:05:00", Ending::kCounted, Label::kQaOk),
    };
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    for (const Record& r : records)
        ASSERT_EQ(linereport::LoadRecords(db.get(), {r}, folder.Path()), 1);
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    ASSERT_TRUE(report.perUnit);
    EXPECT_EQ(Of(report.units), (UnitCount{2, 1, 1, 0, 2}));
    linereport::BoardHistory one = linereport::ReadBoardHistory(db.get(), "SN-1");
    EXPECT_TRUE(one.tested);
    EXPECT_FALSE(one.passed);
    EXPECT_EQ(one.tries, 1);
    linereport::BoardHistory two = linereport::ReadBoardHistory(db.get(), "sn-2");
    EXPECT_TRUE(two.firstPass);
    EXPECT_EQ(two.tries, 1);
}

}  // namespace
