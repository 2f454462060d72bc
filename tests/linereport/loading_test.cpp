// Loading reads only what is new: a file unchanged since the last load is
// not read, a grown one is read from its last whole line, a replaced, shrunk
// or rewritten one is read whole; each record is kept once whatever the
// loaders do at the same time, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "generated.h"
#include "same_report.h"
#include "store.h"
#include "summaries.h"

namespace {

using linereport::FileLoad;
using linereport::Record;
using linetest::TempFolder;
using linetest::EitherDatabase;

long Count(linereport::Database* db) {
    return std::stol(db->Query("SELECT COUNT(*) FROM attempts")[0][0]);
}

// Header and record lines 0..n-1 of one station's day.
std::string Lines(const std::vector<Record>& records, std::size_t n) {
    std::string bytes = linetest::RecordFileHeader();
    for (std::size_t i = 0; i < n; ++i) bytes += linetest::RecordLine(records[i]);
    return bytes;
}

void Append(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Written beside, then renamed over: a new file at the same path.
void Replace(const std::string& path, const std::string& bytes) {
    linetest::WriteFile(path + ".new", bytes);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The same file, its bytes written again from the start.
void Rewrite(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct ReloadCase {
    const char* name;
    // What happens to the file of 20 records loaded before.
    std::function<void(const std::string& path, const std::vector<Record>& records)> change;
    FileLoad::How how;
    std::size_t read;  // records read by the second load
    long added, count;
    std::vector<std::string> problems = {};
};

void PrintTo(const ReloadCase& c, std::ostream* os) {
    *os << c.name;
}

// A record that begins in the same second as the last one loaded.
Record SameSecond(const std::vector<Record>& records) {
    Record r = records[19];
    r.board += 100;
    r.sequence = 1;
    return r;
}

const ReloadCase kReloads[] = {
    {"Unchanged", [](const std::string&, const std::vector<Record>&) {}, FileLoad::How::kUnchanged,
     0, 0, 20},
    {"Grown",
     [](const std::string& path, const std::vector<Record>& r) {
         Append(path, Lines(r, 30).substr(Lines(r, 20).size()));
     },
     FileLoad::How::kTail, 10, 10, 30},
    // Its sequence goes on from the file's lines of that second, which only
    // the whole file tells: read whole, a record of its own.
    {"GrownInTheSameSecond",
     [](const std::string& path, const std::vector<Record>& r) {
         Append(path, linetest::RecordLine(SameSecond(r)));
     },
     FileLoad::How::kWhole, 21, 1, 21},
    // Line numbers count from the file's start.
    {"GrownWithABadLine",
     [](const std::string& path, const std::vector<Record>& r) {
         Append(path, linetest::RecordLine(r[20]) + "\"X\",1990-13-01\r\n" +
                          linetest::RecordLine(r[21]));
     },
     FileLoad::How::kTail, 2, 2, 22, {"23: too few fields"}},
    {"Replaced",
     [](const std::string& path, const std::vector<Record>& r) { Replace(path, Lines(r, 25)); },
     FileLoad::How::kWhole, 25, 5, 25},
    {"Shrunk",
     [](const std::string& path, const std::vector<Record>& r) { Replace(path, Lines(r, 10)); },
     FileLoad::How::kWhole, 10, 0, 20},
    // Written again in place, an earlier line changed: the file is not the
    // one read before.
    {"RewrittenInPlace",
     [](const std::string& path, const std::vector<Record>& r) {
         std::vector<Record> changed = r;
         changed[19].powerOn = "23:59:58";
         Rewrite(path, Lines(changed, 22));
     },
     FileLoad::How::kWhole, 22, 3, 23},
};

// A case's name and its database's.
template <typename Case>
std::string NameOnEither(const testing::TestParamInfo<std::tuple<Case, bool>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "OnPostgresql" : "OnSqlite");
}

// Each change on either database: PostgreSQL takes new records straight in,
// and the ones it holds already through a table of its own.
class Reload : public testing::TestWithParam<std::tuple<ReloadCase, bool>> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    std::unique_ptr<linereport::Database> Open() const { return store.Open(); }

    EitherDatabase store{std::get<1>(GetParam())};
    const TempFolder& folder = store.folder;
};

// Counts the statements that reach the database.
class Counting : public linereport::Database {
   public:
    explicit Counting(linereport::Database* db) : db_(db) {}
    long Run(const std::string& sql, const std::vector<std::string>& params) override {
        ++statements;
        return db_->Run(sql, params);
    }
    std::vector<linereport::Row> Query(const std::string& sql,
                                       const std::vector<std::string>& params) override {
        ++statements;
        ++queries;
        return db_->Query(sql, params);
    }
    void Each(const std::string& sql, const std::vector<std::string>& params,
              const std::function<void(const linereport::Row&)>& row) override {
        ++statements;
        ++queries;
        db_->Each(sql, params, row);
    }
    void BeginWrite() override {
        ++statements;
        db_->BeginWrite();
    }
    bool Server() const override { return db_->Server(); }
    void Copy(const std::string& sql, const std::string& data) override {
        ++statements;
        db_->Copy(sql, data);
    }
    void Cancel() override { db_->Cancel(); }
    int statements = 0;
    int queries = 0;  // of the statements, those that read

   private:
    linereport::Database* db_;
};

TEST_P(Reload, ReadsOnlyWhatIsNew) {
    const ReloadCase& c = std::get<0>(GetParam());
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 40, 7);
    std::string path = folder / "rec0424.csv";
    linetest::WriteFile(path, Lines(records, 20));
    auto db = Open();
    linereport::CreateSchema(db.get());
    FileLoad load;
    std::string error;
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    ASSERT_EQ(load.added, 20);

    // What the database knew before the change does not hide it.
    linereport::KnownFiles before = linereport::ReadKnownFiles(db.get(), {path});
    ASSERT_EQ(before.size(), 1u);
    c.change(path, records);
    Counting counting(db.get());
    ASSERT_TRUE(linereport::LoadFile(&counting, path, &load, &error, &before)) << error;
    EXPECT_EQ(counting.statements == 0, c.how == FileLoad::How::kUnchanged) << counting.statements;
    EXPECT_EQ(int(load.how), int(c.how));
    EXPECT_EQ(std::size_t(load.read.count), c.read);
    EXPECT_EQ(load.added, c.added);
    EXPECT_EQ(load.read.problems, c.problems);
    EXPECT_EQ(Count(db.get()), c.count);
    // And once more: nothing new, nothing read.
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(int(load.how), int(FileLoad::How::kUnchanged));
    EXPECT_EQ(load.added, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Reload,
                         testing::Combine(testing::ValuesIn(kReloads), testing::Bool()),
                         NameOnEither<ReloadCase>);

// A last line caught half written is left for the next load, which reads it
// whole once.
TEST(Reload, ATornLastLineIsTakenOnceWhole) {
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 30, 8);
    std::string path = folder / "rec0424.csv";
    std::string line = linetest::RecordLine(records[20]);
    linetest::WriteFile(path, Lines(records, 20) + line.substr(0, 40));
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    FileLoad load;
    std::string error;
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(load.added, 20);
    EXPECT_EQ(load.read.unfinished, 1);
    Append(path, line.substr(40));
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(int(load.how), int(FileLoad::How::kTail));
    EXPECT_EQ(load.added, 1);
    EXPECT_EQ(load.read.unfinished, 0);
    EXPECT_EQ(load.records, 21);
    EXPECT_EQ(Count(db.get()), 21);
}

// A grown file's new lines are checked against the seconds held once a
// batch, not once a record: the queries of its load do not grow with them
// (SQLite inserts a record a statement, in the process).
class GrownFile : public testing::TestWithParam<bool> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    EitherDatabase store{GetParam()};
};

TEST_P(GrownFile, CostsStatementsThatDoNotGrowWithItsRecords) {
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 420, 17);
    std::string path = store.folder / "rec0424.csv";
    linetest::WriteFile(path, Lines(records, 20));
    auto db = store.Open();
    linereport::CreateSchema(db.get());
    FileLoad load;
    std::string error;
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    Append(path, Lines(records, 420).substr(Lines(records, 20).size()));
    Counting counting(db.get());
    ASSERT_TRUE(linereport::LoadFile(&counting, path, &load, &error)) << error;
    EXPECT_EQ(int(load.how), int(FileLoad::How::kTail));
    EXPECT_EQ(load.added, 400);
    EXPECT_LT(counting.queries, 20);
    EXPECT_EQ(Count(db.get()), 420);
}

// A file of more records than a batch goes in batch by batch, in one
// transaction; its new lines too, and one of them that began in a second
// held already, found in their second batch, has the whole file read again.
TEST_P(GrownFile, LargerThanABatchLoadsWhole) {
    std::vector<Record> records = linetest::GenerateAttempts(1, 100, 200, 18);
    ASSERT_EQ(records.size(), 20000u);
    std::string path = store.folder / "rec0424.csv";
    linetest::WriteFile(path, Lines(records, 10000));
    auto db = store.Open();
    linereport::CreateSchema(db.get());
    FileLoad load;
    std::string error;
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(load.added, 10000);
    Record again = records[5];
    again.board += 1000;
    Append(path, Lines(records, 20000).substr(Lines(records, 10000).size()) +
                     linetest::RecordLine(again));
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(int(load.how), int(FileLoad::How::kWhole));
    EXPECT_EQ(load.read.count, 20001);
    EXPECT_EQ(load.added, 10001);
    EXPECT_EQ(Count(db.get()), 20001);
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "batches");
}

INSTANTIATE_TEST_SUITE_P(EitherDatabase, GrownFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnPostgresql" : "OnSqlite";
                         });

struct AheadCase {
    const char* name;
    bool loadedBefore;  // the file of 20 records loaded once before it was read ahead
    // What happens to the file between its reading ahead and its load.
    std::function<void(const std::string& path, const std::vector<Record>& records)> change;
    bool taken;  // the load takes the records read ahead
    FileLoad::How how;
    std::size_t read;
    long count;
};

void PrintTo(const AheadCase& c, std::ostream* os) {
    *os << c.name;
}

const AheadCase kAheads[] = {
    {"AsItWasRead", false, [](const std::string&, const std::vector<Record>&) {}, true,
     FileLoad::How::kWhole, 20, 20},
    {"GrownMeanwhile", false,
     [](const std::string& path, const std::vector<Record>& r) {
         Append(path, Lines(r, 30).substr(Lines(r, 20).size()));
     },
     false, FileLoad::How::kWhole, 30, 30},
    {"ReplacedMeanwhile", false,
     [](const std::string& path, const std::vector<Record>& r) { Replace(path, Lines(r, 25)); },
     false, FileLoad::How::kWhole, 25, 25},
    {"RewrittenInPlaceMeanwhile", false,
     [](const std::string& path, const std::vector<Record>& r) {
         std::vector<Record> changed = r;
         changed[19].powerOn = "23:59:58";
         Rewrite(path, Lines(changed, 22));
     },
     false, FileLoad::How::kWhole, 22, 22},
    // Grown since its last load: only its tail is read, whatever was read ahead.
    {"HeldAndGrown", true, [](const std::string&, const std::vector<Record>&) {}, false,
     FileLoad::How::kTail, 10, 30},
};

// A file read ahead of its load is taken only while it is as it was read.
class ReadAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(ReadAhead, IsTakenOnlyWhenTheFileIsAsItWasRead) {
    const AheadCase& c = GetParam();
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 40, 9);
    std::string path = folder / "rec0424.csv";
    linetest::WriteFile(path, Lines(records, 20));
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    FileLoad load;
    std::string error;
    if (c.loadedBefore) {
        ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
        Append(path, Lines(records, 30).substr(Lines(records, 20).size()));
    }
    linereport::ReadAhead ahead;
    ASSERT_TRUE(linereport::ReadWhole(path, &ahead));
    ASSERT_EQ(ahead.read.records.size(), c.loadedBefore ? 30u : 20u);
    // Marked, so that the database shows whose records it took.
    for (Record& r : ahead.read.records) r.operatorId = "AHEAD";
    c.change(path, records);
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error, nullptr, &ahead)) << error;
    EXPECT_EQ(int(load.how), int(c.how));
    EXPECT_EQ(std::size_t(load.read.count), c.read);
    EXPECT_EQ(Count(db.get()), c.count);
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts WHERE operator = 'AHEAD'")[0][0],
              c.taken ? std::to_string(c.count) : "0");
    // The file as it is now: loaded again, it is unchanged.
    ASSERT_TRUE(linereport::LoadFile(db.get(), path, &load, &error)) << error;
    EXPECT_EQ(int(load.how), int(FileLoad::How::kUnchanged));
}

INSTANTIATE_TEST_SUITE_P(Files, ReadAhead, testing::ValuesIn(kAheads),
                         [](const testing::TestParamInfo<AheadCase>& info) {
                             return std::string(info.param.name);
                         });

const std::string kProgram = ZQ_LINEREPORT;

// The records each run of the program added, from its load lines.
long Added(const std::string& err) {
    long added = 0;
    for (std::size_t at = 0; (at = err.find(" records, ", at)) != std::string::npos;) {
        at += 10;
        added += std::stol(err.substr(at));
    }
    return added;
}

// Loaders started together, each with its sources; their results.
std::vector<linetest::Finished> AtOnce(const std::string& database,
                                       const std::vector<std::vector<std::string>>& sources) {
    std::vector<linetest::Finished> done(sources.size());
    std::vector<std::thread> loaders;
    for (std::size_t i = 0; i < sources.size(); ++i)
        loaders.emplace_back([&, i] {
            std::vector<std::string> argv = {kProgram, "--database", database, "--load-only"};
            argv.insert(argv.end(), sources[i].begin(), sources[i].end());
            done[i] = linetest::Run(argv, 240);
        });
    for (std::thread& t : loaders) t.join();
    return done;
}

TEST(Loaders, TwoAtOnceIntoOneSqliteFileKeepEveryRecordOnce) {
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(6, 10, 200, 11);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    std::vector<linetest::Finished> done = AtOnce(folder / "line.db", {dirs, dirs});
    long added = 0;
    for (const linetest::Finished& f : done) {
        EXPECT_EQ(f.status, 0) << f.err;
        added += Added(f.err);
    }
    EXPECT_EQ(added, long(records.size()));
    auto db = linereport::OpenSqlite(folder / "line.db");
    EXPECT_EQ(Count(db.get()), long(records.size()));
}

// Four loaders of one SQLite file, each over every station in its own
// order: they wait for each other's transactions instead of failing, and
// every record is kept once.
TEST(Loaders, FourAtOnceIntoOneSqliteFileWaitForEachOther) {
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(8, 20, 300, 16);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    std::vector<std::vector<std::string>> sources;
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<std::string> order = dirs;
        std::rotate(order.begin(), order.begin() + long(i * 2), order.end());
        sources.push_back(order);
    }
    long added = 0;
    for (const linetest::Finished& f : AtOnce(folder / "line.db", sources)) {
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.err.find("locked"), std::string::npos) << f.err;
        added += Added(f.err);
    }
    EXPECT_EQ(added, long(records.size()));
    auto db = linereport::OpenSqlite(folder / "line.db");
    EXPECT_EQ(Count(db.get()), long(records.size()));
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "four loaders");
}

// Eight loaders of a line's server, over station directories that some
// share and some have alone, and copies of those, whose records another
// loader writes at the same time from another file.
TEST(Loaders, EightAtOnceIntoPostgresqlKeepEveryRecordOnce) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(12, 6, 200, 12);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    ASSERT_EQ(dirs.size(), 12u);
    std::vector<std::vector<std::string>> sources;
    for (std::size_t i = 0; i < 8; ++i) {
        std::string copy = folder / ("copy" + std::to_string(i));
        std::filesystem::copy(dirs[4 + (i + 1) % 8], copy, std::filesystem::copy_options::recursive);
        sources.push_back({dirs[i % 4], dirs[(i + 1) % 4], dirs[(i + 2) % 4], dirs[4 + i], copy});
    }
    std::vector<linetest::Finished> done = AtOnce(server.Uri(), sources);
    long added = 0;
    for (const linetest::Finished& f : done) {
        EXPECT_EQ(f.status, 0) << f.err;
        added += Added(f.err);
    }
    EXPECT_EQ(added, long(records.size()));
    auto db = linereport::OpenPostgres(server.Uri());
    EXPECT_EQ(Count(db.get()), long(records.size()));
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM (SELECT DISTINCT station, day, power_on, seq FROM "
                        "attempts) k")[0][0],
              std::to_string(records.size()));
    // Loaders of one station took turns with its lots' summaries.
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "eight loaders");
}

// Eight loaders of one station's records split into eight files, each
// loader taking them in its own order: its lots go on from file to file,
// and their summaries count every attempt once.
TEST(Loaders, EightAtOnceOverOneStationsFilesKeepItsSummaries) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(1, 6, 200, 14);
    constexpr std::size_t kFiles = 8;
    std::vector<std::string> files;
    for (std::size_t at = 0; files.size() < kFiles; ) {
        // Cut between two seconds: a second's records are numbered within their file.
        std::size_t end = files.size() + 1 == kFiles ? records.size()
                                                     : records.size() * (files.size() + 1) / kFiles;
        while (end < records.size() && records[end].powerOn == records[end - 1].powerOn &&
               records[end].date == records[end - 1].date)
            ++end;
        std::string bytes = linetest::RecordFileHeader();
        for (std::size_t i = at; i < end; ++i) bytes += linetest::RecordLine(records[i]);
        files.push_back(folder / ("rec" + std::to_string(files.size()) + ".csv"));
        linetest::WriteFile(files.back(), bytes);
        at = end;
    }
    std::vector<std::vector<std::string>> sources;
    for (std::size_t i = 0; i < 8; ++i) {
        std::vector<std::string> order = files;
        std::rotate(order.begin(), order.begin() + long(i), order.end());
        if (i % 2) std::reverse(order.begin(), order.end());
        sources.push_back(order);
    }
    for (const linetest::Finished& f : AtOnce(server.Uri(), sources)) EXPECT_EQ(f.status, 0) << f.err;
    auto db = linereport::OpenPostgres(server.Uri());
    EXPECT_EQ(Count(db.get()), long(records.size()));
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "one station, eight loaders");
}

// Eight loaders of a line's server, each over every station in its own
// order, whose units go from station to station: loaders of one unit take
// turns with its summary, so that the units counted from the summaries are
// those the attempts hold.
TEST(Loaders, EightAtOnceOverUnitsOfManyStationsKeepTheirSummaries) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(8, 8, 100, 31);
    linetest::AssignSerials(&records, 37);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    std::vector<std::vector<std::string>> sources;
    for (std::size_t i = 0; i < 8; ++i) {
        std::vector<std::string> order = dirs;
        std::rotate(order.begin(), order.begin() + long(i), order.end());
        if (i % 2) std::reverse(order.begin(), order.end());
        sources.push_back(order);
    }
    for (const linetest::Finished& f : AtOnce(server.Uri(), sources)) EXPECT_EQ(f.status, 0) << f.err;
    auto db = linereport::OpenPostgres(server.Uri());
    EXPECT_EQ(Count(db.get()), long(records.size()));
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    ASSERT_TRUE(report.perUnit);
    linetest::ExpectSameReport(report, linereport::ReportFromAttempts(db.get(), linetest::kEveryDay),
                               "eight loaders, units");
    linereport::Selection some{.from = "2024-04-03", .to = "2024-04-05"};
    linetest::ExpectSameReport(linereport::ComputeReport(db.get(), some),
                               linereport::ReportFromAttempts(db.get(), some), "a few days");
}

// A database of the linereport before the table of files: its records stay,
// and each file is read whole once to learn what it holds.
TEST(Loaders, ADatabaseOfTheEarlierVersionIsBroughtUpToDate) {
    setenv("SOURCE_DATE_EPOCH", "1714000000", 1);  // the two reports name the same time
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(1, 2, 50, 13);
    std::vector<std::string> dirs = linetest::WriteStations(folder.Path(), records);
    {
        auto old = linereport::OpenSqlite(folder / "line.db");
        old->Run(
            "CREATE TABLE attempts (station TEXT NOT NULL, day TEXT NOT NULL, power_on TEXT NOT "
            "NULL, seq INTEGER NOT NULL, end_time TEXT NOT NULL, operator TEXT NOT NULL, lot TEXT "
            "NOT NULL, board INTEGER NOT NULL, hw_reset TEXT NOT NULL, device_id TEXT NOT NULL, "
            "rom_checksum TEXT NOT NULL, sw_reset TEXT NOT NULL, irq TEXT NOT NULL, dma TEXT NOT "
            "NULL, fifo TEXT NOT NULL, initial_status TEXT NOT NULL, speaker TEXT NOT NULL, mixer "
            "TEXT NOT NULL, failure TEXT NOT NULL, rom_sum TEXT NOT NULL, optional_tests TEXT NOT "
            "NULL, verdict TEXT NOT NULL, label TEXT NOT NULL, ending TEXT NOT NULL, tenths "
            "INTEGER NOT NULL, PRIMARY KEY (station, day, power_on, seq))");
        old->Run("CREATE INDEX attempts_by_board ON attempts (station, lot, board)");
        // Its records, as it put them in.
        for (std::size_t i = 0; i < 30; ++i) {
            const Record& r = records[i];
            std::vector<std::string> values = {r.station, r.date, r.powerOn,
                                               std::to_string(r.sequence), r.end, r.operatorId,
                                               r.lot, std::to_string(r.board)};
            for (linereport::RowResult row : r.rows)
                values.push_back(row == linereport::RowResult::kPass   ? "pass"
                                 : row == linereport::RowResult::kFail ? "fail"
                                                                       : "not run");
            values.insert(values.end(),
                          {r.failure, r.romSum, r.optionalTests, board_record::Word(r.verdict),
                           board_record::Word(r.label), board_record::Word(r.ending),
                           std::to_string(r.tenths)});
            std::string marks = "?";
            for (std::size_t v = 1; v < values.size(); ++v) marks += ", ?";
            old->Run("INSERT INTO attempts VALUES (" + marks + ")", values);
        }
    }
    linetest::Finished first = linetest::Run({kProgram, "--database", folder / "line.db", dirs[0]});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("made by an earlier linereport: its records are kept"),
              std::string::npos)
        << first.err;
    EXPECT_EQ(Added(first.err), long(records.size()) - 30);
    EXPECT_NE(first.out.find(std::to_string(records.size()) + " attempts"), std::string::npos)
        << first.out;
    linetest::Finished again = linetest::Run({kProgram, "--database", folder / "line.db", dirs[0]});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("earlier linereport"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("0 new (unchanged)"), std::string::npos) << again.err;
    EXPECT_EQ(again.out, first.out);
}

// The session of another program holds the key of the second record the
// loader writes and then takes the first one's, which the loader holds: a
// deadlock. The loader finds it (its deadlock_timeout is the shorter),
// is pushed out, and loads the file again once the other session is gone.
TEST(Loaders, ALoadPushedOutByADeadlockIsTriedAgain) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::vector<Record> records = linetest::GenerateAttempts(1, 1, 10, 15);
    std::string path = folder / "rec0424.csv";
    linetest::WriteFile(path, Lines(records, records.size()));
    // The loader writes the records in key order.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.station, a.date, a.powerOn, a.sequence) <
               std::tie(b.station, b.date, b.powerOn, b.sequence);
    });
    // The rows as the loader makes them, kept aside for the other session.
    auto watch = linereport::OpenPostgres(server.Uri());
    linereport::CreateSchema(watch.get());
    FileLoad load;
    std::string error;
    ASSERT_TRUE(linereport::LoadFile(watch.get(), path, &load, &error)) << error;
    watch->Run("CREATE TABLE held AS SELECT * FROM attempts");
    watch->Run("DELETE FROM attempts");
    watch->Run("DELETE FROM source_files");
    watch->Run("BEGIN");
    linereport::RebuildSummaries(watch.get());  // of no attempts
    watch->Run("COMMIT");

    auto other = linereport::OpenPostgres(server.Uri());
    auto hold = [&](const Record& r) {
        other->Run("INSERT INTO attempts SELECT * FROM held WHERE station = ? AND day = ? AND "
                   "power_on = ? AND seq = ?",
                   {r.station, r.date, r.powerOn, std::to_string(r.sequence)});
    };
    other->Run("BEGIN");
    other->Run("SET LOCAL deadlock_timeout = '60s'");
    hold(records[1]);
    // Time enough for this test to close the circle before the loader looks.
    linetest::Background loader({kProgram, "--database",
                                 server.Uri() + "?options=-c%20deadlock_timeout%3D5s",
                                 "--load-only", path});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (watch->Query("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND locktype = "
                        "'transactionid'")[0][0] == "0") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loader never waited";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hold(records[0]);  // waits until the loader is pushed out
    other->Run("ROLLBACK");

    ASSERT_EQ(loader.Wait(120), 0) << loader.Err();
    EXPECT_NE(loader.Err().find("deadlock detected: the transaction is tried again\n"),
              std::string::npos)
        << loader.Err();
    EXPECT_NE(loader.Err().find(path + ": 10 records, 10 new\n"), std::string::npos)
        << loader.Err();
    EXPECT_EQ(Count(watch.get()), 10);
    EXPECT_EQ(watch->Query("SELECT COUNT(*) FROM (SELECT DISTINCT station, day, power_on, seq "
                           "FROM attempts) k")[0][0],
              "10");
}

// The tables as an earlier state of them left them, and whether the making
// of the tables has work to do.
struct SchemaCase {
    const char* name;
    std::vector<std::string> change;
    bool work;
    // A version before the serial numbers has its files read whole once more.
    bool readAgain = false;
};

void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << c.name;
}

const SchemaCase kSchemas[] = {
    {"AtThisVersion", {}, false},
    {"OfTheVersionBefore",
     {"DROP INDEX attempts_in_board_order", "UPDATE linereport_schema SET version = 2"}, true,
     true},
    // The serial numbers and the quick tests came with version 6.
    {"OfTheVersionBeforeTheSerials",
     {"DROP INDEX attempts_by_serial", "DROP TABLE quick_tests",
      "UPDATE linereport_schema SET version = 5"},
     true, true},
    // A linereport before the lots' identities still loads into it.
    {"WithRowsWithoutTheirLotsIdentity", {"UPDATE attempts SET lot_id = ''"}, true},
    // PostgreSQL's count of the attempts came later: it starts from the rows held.
    {"OfTheVersionBeforeTheCounts",
     {"DROP TABLE IF EXISTS attempt_counts", "UPDATE linereport_schema SET version = 3"}, true,
     true},
    // A linereport before the digest in the key still loads into it: its
    // rows get their digests, and one that is the very same as a row held goes.
    {"WithRowsWithoutTheirDigest", {"UPDATE attempts SET digest = 0 WHERE board < 3"}, true},
    {"WithACopyOfARowWithoutItsDigest",
     {"CREATE TEMPORARY TABLE copied AS SELECT * FROM attempts WHERE board = 1",
      "UPDATE copied SET digest = 0", "INSERT INTO attempts SELECT * FROM copied"},
     true},
};

class Schema : public testing::TestWithParam<std::tuple<SchemaCase, bool>> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }
    EitherDatabase store{std::get<1>(GetParam())};
};

// A database with every table of this version is seen so in one query.
TEST_P(Schema, IsMadeOnlyWhenItLacksSomething) {
    const SchemaCase& c = std::get<0>(GetParam());
    auto db = store.Open();
    linereport::CreateSchema(db.get());
    ASSERT_EQ(linereport::LoadRecords(db.get(), linetest::GenerateAttempts(1, 1, 3, 14), "/st"), 3);
    db->Run("INSERT INTO source_files VALUES ('/st/records/rec0424.csv', '1', '2', 3, '4', 5, 6, "
            "7, 8, 'h', 'c')");
    for (const std::string& sql : c.change) db->Run(sql);

    Counting counting(db.get());
    std::string note = linereport::CreateSchema(&counting);
    EXPECT_EQ(note.find("each file is read whole once more") != std::string::npos, c.readAgain)
        << note;
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM source_files")[0][0], c.readAgain ? "0" : "1");
    EXPECT_EQ(counting.statements > 1, c.work) << counting.statements;
    const char* index = db->Server() ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = "
                                       "'attempts_in_board_order'"
                                     : "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                       "'attempts_in_board_order'";
    EXPECT_EQ(db->Query(index)[0][0], "1");
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts WHERE lot_id = ''")[0][0], "0");
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts WHERE digest = 0")[0][0], "0");
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts")[0][0], "3");
    EXPECT_EQ(db->Query("SELECT COUNT(DISTINCT digest) FROM attempts")[0][0], "3");
    EXPECT_TRUE(linereport::SummariesComplete(db.get()));
    counting.statements = 0;
    linereport::CreateSchema(&counting);
    EXPECT_EQ(counting.statements, 1);
}

INSTANTIATE_TEST_SUITE_P(Tables, Schema,
                         testing::Combine(testing::ValuesIn(kSchemas), testing::Bool()),
                         NameOnEither<SchemaCase>);

}  // namespace
