// The summaries kept at load time give the report over the whole history:
// however the records came (whole files, files growing line by line, a file
// shrunk and put back, the same records twice, batches out of order), they
// give what the attempts themselves give; and a database that a linereport
// keeping no summaries loaded into is counted from its attempts until the
// summaries are made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "generated.h"
#include "report.h"
#include "same_report.h"
#include "store.h"

namespace {

using linereport::Record;
using linetest::TempFolder;

// The one vector is handed on from directory to directory, so the result relies on FindRecordFiles
// adding to it. A directory that fails is reported and the others are still searched.
std::vector<std::string> FilesOf(const std::vector<std::string>& dirs) {
    std::vector<std::string> files;
    for (const std::string& dir : dirs) {
        std::string error;
        EXPECT_TRUE(linereport::FindRecordFiles(dir, &files, &error)) << error;
    }
    return files;
}

// Scenarios call this again and again with the same paths, and the database must then end with
// each record held once. A file that fails is reported by name and the next one is still tried.
void LoadFiles(linereport::Database* db, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        linereport::FileLoad load;
        std::string error;
        EXPECT_TRUE(linereport::LoadFile(db, file, &load, &error)) << file << ": " << error;
    }
}

// Binary mode keeps line endings as they are, so sizes and cut points count the file's real bytes.
// A file that cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, flushed and closed at the end of the statement, so a load that
// follows reads all the bytes.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// However it goes about it, load must leave every record in db exactly once: the test compares the
// number of attempts with the number of records.
struct Scenario {
    const char* name;
    // Loads the records, written into the station directories, into db.
    std::function<void(linereport::Database*, const std::vector<Record>&,
                       const std::vector<std::string>& dirs, const TempFolder&)>
        load;
};

const Scenario kScenarios[] = {
    {"each file whole",
     [](linereport::Database* db, const std::vector<Record>&, const std::vector<std::string>& dirs,
        const TempFolder&) { LoadFiles(db, FilesOf(dirs)); }},
    {"files growing a few lines at a time, torn meanwhile",
     [](linereport::Database* db, const std::vector<Record>&, const std::vector<std::string>& dirs,
        const TempFolder&) {
         // The full contents are read before the first cut, because Write replaces the files
         // themselves.
         std::vector<std::string> files = FilesOf(dirs);
         std::vector<std::string> whole;
         for (const std::string& f : files) whole.push_back(Bytes(f));
         constexpr int kSteps = 7;
         // Multiplying before dividing matters: step / kSteps alone would be 0 until the last
         // step. A file of 1000 bytes is cut to 142, then 285, then 428, mostly within a line, and
         // step 7 writes it whole.
         for (int step = 1; step <= kSteps; ++step) {
             for (std::size_t i = 0; i < files.size(); ++i)
                 Write(files[i], whole[i].substr(0, whole[i].size() * step / kSteps));
             LoadFiles(db, files);
         }
     }},
    {"a file shrunk, then put back",
     [](linereport::Database* db, const std::vector<Record>&, const std::vector<std::string>& dirs,
        const TempFolder&) {
         std::vector<std::string> files = FilesOf(dirs);
         LoadFiles(db, files);
         std::string whole = Bytes(files[0]);
         // The cut falls just after the last newline at or before the middle, so only whole lines
         // stay. With newlines at 39 and 59 in 100 bytes, the search starts at 50, finds 39 and
         // keeps 40 bytes. With no newline, npos + 1 wraps to 0 and the file is emptied.
         Write(files[0], whole.substr(0, whole.rfind('\n', whole.size() / 2) + 1));
         LoadFiles(db, files);
         Write(files[0], whole);
         LoadFiles(db, files);
     }},
    {"the same records from a copy of every station directory",
     [](linereport::Database* db, const std::vector<Record>&, const std::vector<std::string>& dirs,
        const TempFolder& folder) {
         // The originals go in first, so each record from the copies is a duplicate that arrives
         // under another path and must not be counted twice.
         LoadFiles(db, FilesOf(dirs));
         std::vector<std::string> copies;
         for (std::size_t i = 0; i < dirs.size(); ++i) {
             copies.push_back(folder / ("copy" + std::to_string(i)));
             std::filesystem::copy(dirs[i], copies.back(),
                                   std::filesystem::copy_options::recursive);
         }
         LoadFiles(db, FilesOf(copies));
     }},
    {"batches of records out of order",
     [](linereport::Database* db, const std::vector<Record>& records,
        const std::vector<std::string>&, const TempFolder& folder) {
         std::vector<Record> shuffled = records;
         // The fixed seed repeats the same order from run to run, so a failure can be reproduced.
         std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(4));
         // 1500 records would go in as 700, 700 and 100; std::min keeps the last batch from
         // running past the end.
         for (std::size_t at = 0; at < shuffled.size(); at += 700) {
             std::vector<Record> batch(
                 shuffled.begin() + long(at),
                 shuffled.begin() + long(std::min(shuffled.size(), at + 700)));
             linereport::LoadRecords(db, batch, folder.Path());
         }
     }},
};

class Summaries : public testing::TestWithParam<Scenario> {};

TEST_P(Summaries, GiveWhatTheAttemptsGive) {
    TempFolder folder;
    // Forty days from April: lots and boards go on from one month's file to the next.
    std::vector<Record> records = linetest::GenerateAttempts(3, 40, 80, 23);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    GetParam().load(db.get(), records, dirs, folder);
    ASSERT_EQ(db->Query("SELECT COUNT(*) FROM attempts")[0][0], std::to_string(records.size()));
    // The records reach what a range must count right: boards with
    // attempts on more than one day.
    ASSERT_GT(std::stoi(db->Query("SELECT COUNT(*) FROM summary_spanning_boards")[0][0]), 5);
    linetest::ExpectSummariesAgree(db.get(), records.front().station, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(HoweverTheRecordsCame, Summaries, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             // GoogleTest takes no spaces or commas in a test name, so only
                             // letters and digits stay: "each file whole" becomes "eachfilewhole".
                             // Names must still differ after that.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// An earlier linereport adds attempts and no summaries: the report counts
// them from the attempts, and the next report makes the summaries again.
class SummariesOfAnEarlierLinereport : public testing::TestWithParam<bool> {
   protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // database that did not start.
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    linetest::EitherDatabase store{GetParam()};
};

TEST_P(SummariesOfAnEarlierLinereport, AreNotTrustedAndAreMadeAgain) {
    const TempFolder& folder = store.folder;
    std::vector<Record> records = linetest::GenerateAttempts(2, 20, 80, 29);
    // The first half is loaded with summaries, the second without. Of 101 records, 50 go in the
    // first way and 51 the second.
    std::size_t half = records.size() / 2;
    auto db = store.Open();
    linereport::CreateSchema(db.get());
    linereport::LoadRecords(db.get(), {records.begin(), records.begin() + long(half)},
                            folder.Path());
    linetest::InsertWithoutSummaries(db.get(), {records.begin() + long(half), records.end()},
                                     folder / "other.db");
    EXPECT_FALSE(linereport::SummariesComplete(db.get()));
    // The last record is in the second half, so its station surely has attempts that no summary
    // counts.
    EXPECT_FALSE(linereport::SummariesComplete(db.get(), records.back().station));

    // The yardstick is a separate SQLite database that got all records by the normal load, also
    // when the store under test is PostgreSQL.
    auto whole = linereport::OpenSqlite(folder / "whole.db");
    linereport::CreateSchema(whole.get());
    linereport::LoadRecords(whole.get(), records, folder.Path());
    linereport::Report expected = linereport::ComputeReport(whole.get(), {});
    ASSERT_EQ(expected.attempts, long(records.size()));
    linetest::ExpectSameReport(linereport::ComputeReport(db.get(), {}), expected, "before");

    // A load takes the database as it is; the program makes them again before it reports.
    EXPECT_EQ(linereport::CreateSchema(db.get()), "");
    linetest::Finished loadOnly =
        linetest::Run({ZQ_LINEREPORT, "--database", store.Address(), "--load-only"});
    EXPECT_EQ(loadOnly.status, 0) << loadOnly.err;
    // Loading alone must leave the summaries incomplete, or the run below would have nothing to
    // make again.
    EXPECT_FALSE(linereport::SummariesComplete(db.get()));
    linetest::Finished report = linetest::Run({ZQ_LINEREPORT, "--database", store.Address()});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.err.find("the summaries were made again from the records held"),
              std::string::npos)
        << report.err;
    // First the summaries against this database's attempts, then the report against the yardstick,
    // which would also show attempts lost on the way.
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "made again");
    linetest::ExpectSameReport(linereport::ComputeReport(db.get(), {}), expected, "after");
    EXPECT_EQ(linereport::CompleteSummaries(db.get()), "");
}

INSTANTIATE_TEST_SUITE_P(EitherDatabase, SummariesOfAnEarlierLinereport, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnPostgresql" : "OnSqlite";
                         });


// A gap of more than 30 minutes between two power-ons is a break: 29:59 and
// 30:00 are shift time, 30:01 is not. One rule, whichever counts it: the
// summaries of the lots and of the days, and the SQL over the attempts.
struct BreakCase {
    const char* name;
    int gap;      // seconds from the first power-on to the second
    long shift;   // the day's shift seconds
};

class Breaks : public testing::TestWithParam<std::tuple<BreakCase, bool>> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    linetest::EitherDatabase store{std::get<1>(GetParam())};
};

TEST_P(Breaks, AreGapsOfMoreThan30Minutes) {
    const BreakCase& c = std::get<0>(GetParam());
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 2, 5);
    for (std::size_t i = 0; i < records.size(); ++i) {
        int at = 8 * 3600 + int(i) * c.gap;
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", at / 3600, at / 60 % 60, at % 60);
        records[i].powerOn = clock;
        records[i].sequence = 0;
    }
    auto db = store.Open();
    linereport::CreateSchema(db.get());
    ASSERT_EQ(linereport::LoadRecords(db.get(), records, "/st"), 2);
    const std::string day = records[0].date;
    linereport::Selection range{.from = day, .to = day};
    for (const auto& [report, how] :
         {std::make_pair(linereport::ComputeReport(db.get(), {}), "the lots' summaries"),
          std::make_pair(linereport::ComputeReport(db.get(), range), "the days' summaries"),
          std::make_pair(linereport::ReportFromAttempts(db.get(), range), "the attempts")}) {
        ASSERT_EQ(report.shifts.size(), 2u) << how;  // the station's, the line's
        EXPECT_EQ(report.shifts[0].seconds, c.shift) << how;
        EXPECT_EQ(report.shifts[0].days, 1) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shift, Breaks,
    testing::Combine(testing::Values(BreakCase{"At29m59s", 29 * 60 + 59, 29 * 60 + 59},
                                     BreakCase{"At30m00s", 30 * 60, 30 * 60},
                                     BreakCase{"At30m01s", 30 * 60 + 1, 0}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<BreakCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "OnPostgresql" : "OnSqlite");
    });

// The server's count follows attempts removed by hand too: the summaries
// that then count too many are made again.
TEST(AttemptCounts, FollowAttemptsRemovedByHand) {
    // Only a server will do here: the test reads attempt_counts, which ExpectSummariesAgree also
    // queries only when db->Server() holds.
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    auto db = linereport::OpenPostgres(server.Uri());
    linereport::CreateSchema(db.get());
    std::vector<Record> records = linetest::GenerateAttempts(3, 4, 40, 31);
    linereport::LoadRecords(db.get(), records, "/line");
    const std::string station = records.front().station;
    // The attempts go without linereport's doing, so the summaries still count the deleted boards.
    db->Run("DELETE FROM attempts WHERE station = ? AND board % 3 = 0", {station});
    EXPECT_FALSE(linereport::SummariesComplete(db.get(), station));
    // Completeness is judged station by station: the last record must belong to a station other
    // than the first, whose summaries the delete left right.
    EXPECT_TRUE(linereport::SummariesComplete(db.get(), records.back().station));
    EXPECT_NE(linereport::CompleteSummaries(db.get()), "");
    linetest::ExpectSummariesAgree(db.get(), station, "after the delete");

    // PostgreSQL fires no row-level delete triggers on TRUNCATE, so this is a separate case from
    // the DELETE above.
    db->Run("TRUNCATE attempts");
    EXPECT_FALSE(linereport::SummariesComplete(db.get()));
    EXPECT_NE(linereport::CompleteSummaries(db.get()), "");
    // ExpectSummariesAgree cannot be used on an empty table, as it demands tested boards. The
    // tables are asked directly, and attempt_counts may keep rows that stand at zero.
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM summary_station_days")[0][0], "0");
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempt_counts WHERE attempts > 0")[0][0], "0");
}

}  // namespace
