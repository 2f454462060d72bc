// Loading what the stations wrote, whatever became of it: lines cut by a
// power cut, bytes that are not UTF-8, a file the database refuses, every
// address libpq takes, a database of the earlier linereport, lots typed in
// several ways, one station name from two station directories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "line_fixture.h"
#include "record_lines.h"
#include "records.h"
#include "report.h"
#include "store.h"
#include "support/lot_identities.h"

namespace {

using linetest::BoardLine;
using linetest::Finished;
using linetest::kHeader;
using linetest::ReadFile;
using linetest::TempFolder;
using linetest::WriteFile;

const std::string kProgram = ZQ_LINEREPORT;

Finished Linereport(const std::string& database, const std::vector<std::string>& sources,
                    const std::vector<std::string>& options = {"--load-only"}) {
    std::vector<std::string> argv = {kProgram, "--database", database};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), sources.begin(), sources.end());
    return linetest::Run(argv);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Column(linereport::Database* db, const std::string& sql) {
    std::vector<std::string> values;
    for (const linereport::Row& row : db->Query(sql)) values.push_back(row[0]);
    return values;
}

// The lines of a file, each with its line end.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(bytes.substr(at, end + 1 - at));
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line;
    return bytes;
}

// A station directory holding one record file.
std::string StationDir(const std::string& path, const std::string& records) {
    std::filesystem::create_directories(path + "/records");
    WriteFile(path + "/records/rec1290.csv", records);
    return path;
}

// --- A torn line ---------------------------------------------------------

struct TornCase {
    const char* name;
    const char* cutBefore;  // where in the fourth attempt's line the cut fell
    bool glued;             // the next record was appended onto it
    const char* problem;
};

void PrintTo(const TornCase& c, std::ostream* os) {
    *os << c.name;
}

class TornLines : public testing::TestWithParam<TornCase> {
   protected:
    linetest::LineFixture line;
    TempFolder folder;
};

// A station's record file whose fourth attempt was cut by a power cut, with
// the four attempts the station made after it: only the cut line is lost
// (and the one glued onto it), every later line loads.
TEST_P(TornLines, CostOnlyThemselves) {
    const TornCase& c = GetParam();
    std::string original = line.Stations()[0] + "/records/rec1290.csv";
    std::vector<std::string> lines = Lines(ReadFile(original));
    ASSERT_EQ(lines.size(), 9u);  // the header and eight attempts
    std::string& torn = lines[4];
    std::size_t cut = torn.find(c.cutBefore);
    ASSERT_NE(cut, std::string::npos);
    torn.resize(cut);
    if (!c.glued) torn += "\r\n";
    std::string dir = StationDir(folder / "ST-A", Joined(lines));

    Finished f = Linereport(folder / "line.db", {dir});
    EXPECT_EQ(f.status, 0) << f.err;
    std::string file = dir + "/records/rec1290.csv";
    EXPECT_TRUE(Has(f.err, "linereport: " + file + ":5: " + c.problem + " (line left out)\n"))
        << f.err;
    std::string loaded = c.glued ? "6" : "7";
    EXPECT_TRUE(
        Has(f.err, file + ": " + loaded + " records, " + loaded + " new, 1 line left out\n"))
        << f.err;

    linereport::FileRecords whole;
    std::string error;
    ASSERT_TRUE(linereport::ReadRecordFile(original, &whole, &error)) << error;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < whole.records.size(); ++i)
        if (i != 3 && !(c.glued && i == 4)) expected.push_back(whole.records[i].powerOn);
    auto db = linereport::OpenSqlite(folder / "line.db");
    EXPECT_EQ(Column(db.get(), "SELECT power_on FROM attempts ORDER BY day, power_on, seq"),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    PowerCut, TornLines,
    testing::Values(
        TornCase{"InsideAQuotedField", "1\",\"L100", false, "a quoted field is not closed"},
        TornCase{"OutsideQuotes", ",pass", false, "too few fields"},
        TornCase{"InsideAQuotedFieldGlued", "1\",\"L100", true, "text after a closing quote"},
        TornCase{"OutsideQuotesGlued", ",pass", true, "a quote inside a field that is not quoted"}),
    [](const testing::TestParamInfo<TornCase>& info) { return info.param.name; });

// --- Into either database ------------------------------------------------

struct DatabaseCase {
    const char* name;
    bool server;
};

void PrintTo(const DatabaseCase& c, std::ostream* os) {
    *os << c.name;
}

class EachDatabase : public testing::TestWithParam<DatabaseCase> {
   protected:
    void SetUp() override {
        if (!GetParam().server) return;
        server_ = std::make_unique<linetest::PostgresServer>();
        ASSERT_TRUE(server_->Running()) << server_->Problem();
    }
    std::string Address() const { return server_ ? server_->Uri() : folder / "line.db"; }
    std::unique_ptr<linereport::Database> Open() const {
        return linereport::OpenDatabase(Address());
    }
    bool Server() const { return server_ != nullptr; }

    TempFolder folder;

   private:
    std::unique_ptr<linetest::PostgresServer> server_;
};

INSTANTIATE_TEST_SUITE_P(Databases, EachDatabase,
                         testing::Values(DatabaseCase{"Sqlite", false},
                                         DatabaseCase{"Postgresql", true}),
                         [](const testing::TestParamInfo<DatabaseCase>& info) {
                             return info.param.name;
                         });

const std::string kReplacement = "\xEF\xBF\xBD";

// A Latin-1 station name, a long UTF-8 one and its cut at 63 bytes, which
// splits a character, load beside a clean file, as UTF-8.
TEST_P(EachDatabase, StationNamesLoadAsUtf8) {
    std::string umlauts;
    for (int i = 0; i < 35; ++i) umlauts += "\xC3\x84";  // Ä, 70 bytes
    struct {
        std::string file, station, stored;
    } files[] = {
        {folder / "clean.csv", "LINE1-ST04", "LINE1-ST04"},
        {folder / "latin1.csv", "B\xC4NK-3", "B" + kReplacement + "NK-3"},
        {folder / "long.csv", umlauts, umlauts},
        {folder / "cut.csv", umlauts.substr(0, 63), umlauts.substr(0, 62) + kReplacement},
    };
    std::vector<std::string> paths, stored;
    for (const auto& f : files) {
        WriteFile(f.file, kHeader + BoardLine(f.station, "L0042", 1));
        paths.push_back(f.file);
        stored.push_back(f.stored);
    }
    std::sort(stored.begin(), stored.end());
    // The client encoding of the environment changes nothing that is sent.
    setenv("PGCLIENTENCODING", "LATIN1", 1);
    Finished f = Linereport(Address(), paths);
    unsetenv("PGCLIENTENCODING");
    EXPECT_EQ(f.status, 0) << f.err;
    for (const std::string& path : paths)
        EXPECT_TRUE(Has(f.err, path + ": 1 records, 1 new\n")) << f.err;
    EXPECT_EQ(Column(Open().get(), "SELECT station FROM attempts ORDER BY station"), stored);
    // The station is chosen as its records were loaded.
    Finished one = Linereport(Address(), {}, {"--station", files[1].station});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(Has(one.out, "1 attempts, 1 boards tested, 1 lot, 1 station")) << one.out;
}

// A trigger of the test's own makes the database refuse one station's rows.
void RefuseStation(linereport::Database* db, bool server, const std::string& station) {
    if (server) {
        db->Run(
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.station = '" +
            station +
            "' THEN RAISE EXCEPTION 'refused by the test'; "
            "END IF; RETURN NEW; END $$");
        db->Run(
            "CREATE TRIGGER refuse BEFORE INSERT ON attempts FOR EACH ROW "
            "EXECUTE PROCEDURE refuse()");
    } else {
        db->Run("CREATE TRIGGER refuse BEFORE INSERT ON attempts WHEN NEW.station = '" + station +
                "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
}

// Each file loads in a transaction of its own: one the database refuses is
// named with the reason and loads nothing, the others load, and the exit
// status tells.
TEST_P(EachDatabase, AFileThatFailsIsNamedAndTheOthersLoad) {
    auto db = Open();
    linereport::CreateSchema(db.get());
    RefuseStation(db.get(), Server(), "REFUSED");
    std::string first = folder / "first.csv", refused = folder / "refused.csv",
                last = folder / "last.csv";
    WriteFile(first, kHeader + BoardLine("ST1", "L1", 1));
    WriteFile(refused, kHeader + BoardLine("ST1", "L1", 2, 16) + BoardLine("REFUSED", "L1", 1));
    WriteFile(last, kHeader + BoardLine("ST1", "L1", 3, 17));

    Finished f = Linereport(Address(), {first, refused, last});
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(Has(f.err, "linereport: " + refused + ": ")) << f.err;
    EXPECT_TRUE(Has(f.err, "refused by the test")) << f.err;
    EXPECT_TRUE(Has(f.err, last + ": 1 records, 1 new\n")) << f.err;
    EXPECT_EQ(Column(db.get(), "SELECT board FROM attempts ORDER BY board"),
              (std::vector<std::string>{"1", "3"}));

    db->Run(Server() ? "DROP TRIGGER refuse ON attempts" : "DROP TRIGGER refuse");
    Finished again = Linereport(Address(), {first, refused, last});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Has(again.err, refused + ": 2 records, 2 new\n")) << again.err;
}

// The table as the earlier linereport made it, before lots had an identity
// and stations their directories.
const char kEarlierSchema[] =
    "CREATE TABLE attempts (station TEXT NOT NULL, day TEXT NOT NULL, power_on TEXT NOT NULL, "
    "seq INTEGER NOT NULL, end_time TEXT NOT NULL, operator TEXT NOT NULL, lot TEXT NOT NULL, "
    "board INTEGER NOT NULL, hw_reset TEXT NOT NULL, device_id TEXT NOT NULL, rom_checksum TEXT "
    "NOT NULL, sw_reset TEXT NOT NULL, irq TEXT NOT NULL, dma TEXT NOT NULL, fifo TEXT NOT NULL, "
    "initial_status TEXT NOT NULL, speaker TEXT NOT NULL, mixer TEXT NOT NULL, failure TEXT NOT "
    "NULL, rom_sum TEXT NOT NULL, optional_tests TEXT NOT NULL, verdict TEXT NOT NULL, label TEXT "
    "NOT NULL, ending TEXT NOT NULL, tenths INTEGER NOT NULL, PRIMARY KEY (station, day, "
    "power_on, seq))";

void InsertEarlier(linereport::Database* db, const std::string& station, const std::string& powerOn,
                   const std::string& lot, int board) {
    db->Run(
        "INSERT INTO attempts VALUES (?, '1990-12-03', ?, 0, ?, 'AB1', ?, ?, 'pass', 'pass', "
        "'pass', 'pass', 'pass', 'pass', 'pass', 'pass', 'pass', 'pass', '', '3f2a', '', '0', "
        "'QA OK', 'counted', 200)",
        {station, powerOn, powerOn, lot, std::to_string(board)});
}

// A database the earlier linereport filled gets the lots' identities: its
// records and the new ones are one lot, and nothing is loaded twice, not
// even the records of a Latin-1 station name, which only SQLite took.
TEST_P(EachDatabase, ADatabaseOfTheEarlierLinereportStillWorks) {
    std::string station = Server() ? "ST1" : "B\xC4NK-3";
    {
        auto earlier = Open();
        earlier->Run(kEarlierSchema);
        earlier->Run("CREATE INDEX attempts_by_board ON attempts (station, lot, board)");
        InsertEarlier(earlier.get(), station, "08:15:31", "L0042", 1);
        InsertEarlier(earlier.get(), station, "08:16:31", " L0042", 2);
    }
    std::string file = folder / "rec1290.csv";
    WriteFile(file, kHeader + BoardLine(station, "L0042", 1, 15, 31) +
                        BoardLine(station, " L0042", 2, 16, 31) +
                        BoardLine(station, "l0042", 3, 17));
    Finished f = Linereport(Address(), {file}, {});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.err, file + ": 3 records, 1 new\n")) << f.err;
    EXPECT_TRUE(Has(f.out, "1 lot, 1 station")) << f.out;

    auto db = Open();
    EXPECT_EQ(Column(db.get(), "SELECT DISTINCT station FROM attempts"),
              (std::vector<std::string>{linereport::ValidUtf8(station)}));
    EXPECT_EQ(Column(db.get(), "SELECT DISTINCT lot_id FROM attempts"),
              (std::vector<std::string>{"L0042"}));
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    ASSERT_EQ(report.byLot.size(), 1u);
    EXPECT_EQ(report.byLot[0].key, "l0042");  // as it was typed last
    EXPECT_EQ(report.byLot[0].tested, 3);
}

// --- Files that cannot be records ----------------------------------------

// Beside a good file: a FIFO named as a record file (no writer ever comes),
// a sparse file of 5 GB, and a file an editor saved with a byte-order mark.
// The first two are named with the reason and cost only themselves; the
// load neither waits nor aborts, and the others load.
TEST(Inputs, AFifoAndAnOversizedFileCostOnlyThemselves) {
    TempFolder folder;
    std::string dir = StationDir(folder / "ST1", kHeader + BoardLine("ST1", "L1", 1));
    std::string fifo = dir + "/records/rec0199.csv", huge = dir + "/records/rec0299.csv",
                marked = dir + "/records/rec0399.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    WriteFile(huge, kHeader + BoardLine("ST1", "L1", 2, 16));
    ASSERT_EQ(truncate(huge.c_str(), 5ll << 30), 0);
    WriteFile(marked, "\xEF\xBB\xBF" + kHeader + BoardLine("ST1", "L1", 3, 17));

    Finished f = Linereport(folder / "line.db", {dir}, {});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_TRUE(Has(f.err, "linereport: " + fifo + ": not a regular file\n")) << f.err;
    EXPECT_TRUE(Has(f.err, "linereport: " + huge + ": larger than 256 MiB (5368709120 bytes)"))
        << f.err;
    EXPECT_TRUE(Has(f.err, dir + "/records/rec1290.csv: 1 records, 1 new\n")) << f.err;
    EXPECT_TRUE(Has(f.err, marked + ": 1 records, 1 new\n")) << f.err;
    EXPECT_TRUE(Has(f.out, "2 attempts, 2 boards tested")) << f.out;
}

// --- One station name from two directories -----------------------------

// Two PCs that both run as host1 (ZQ_STATION set alike, or cloned whole),
// five boards each in the same seconds.
struct Twins {
    std::string a, b;
    Twins(const TempFolder& folder) {
        std::string aRecords = kHeader, bRecords = kHeader;
        for (int board = 1; board <= 5; ++board) {
            aRecords += BoardLine("host1", "LOT-a", board, 15 + board, 31);
            bRecords += BoardLine("host1", "LOT-b", board, 15 + board, 31);
        }
        a = StationDir(folder / "a", aRecords);
        b = StationDir(folder / "b", bRecords);
    }
};

std::map<std::string, int> TestedByLot(linereport::Database* db) {
    std::map<std::string, int> lots;
    for (const linereport::Yield& y : linereport::ComputeReport(db, {}).byLot)
        lots[y.key] = y.tested;
    return lots;
}

// Every record of both loads and is reported, and the name is still warned
// of; a copy of a's folder is the very same records, and adds none.
TEST_P(EachDatabase, TwoDirectoriesWithOneNameInTheSameSecondsKeepEveryRecord) {
    Twins twins(folder);
    std::string copy = folder / "copy-of-a";
    std::filesystem::copy(twins.a, copy, std::filesystem::copy_options::recursive);
    Finished f = Linereport(Address(), {twins.a, twins.b, copy}, {});
    EXPECT_EQ(f.status, 0) << f.err;
    for (const std::string& dir : {twins.a, twins.b})
        EXPECT_TRUE(Has(f.err, dir + "/records/rec1290.csv: 5 records, 5 new\n")) << f.err;
    EXPECT_TRUE(Has(f.err, copy + "/records/rec1290.csv: 5 records, 0 new\n")) << f.err;
    EXPECT_TRUE(Has(f.err, "warning: the station name \"host1\" comes from 3 station directories"))
        << f.err;
    EXPECT_TRUE(Has(f.out, "10 attempts, 10 boards tested, 2 lots, 1 station")) << f.out;
    auto db = Open();
    EXPECT_EQ(TestedByLot(db.get()), (std::map<std::string, int>{{"LOT-a", 5}, {"LOT-b", 5}}));
    // And the day's range the same.
    linereport::Report day = linereport::ComputeReport(db.get(), {.from = "1990-12-03", .to = "1990-12-03"});
    EXPECT_EQ(day.total.tested, 10);
}

// A database of the linereport before the digest in the key, which kept
// a's five and dropped b's: b's come in once every file is read whole
// again, and a's are not loaded twice.
TEST_P(EachDatabase, RecordsTheKeyBeforeTheDigestDroppedComeIn) {
    Twins twins(folder);
    {
        auto db = Open();
        linereport::CreateSchema(db.get());
        for (const std::string& dir : {twins.a, twins.b}) {
            linereport::FileLoad load;
            std::string error;
            ASSERT_TRUE(linereport::LoadFile(db.get(), dir + "/records/rec1290.csv", &load, &error))
                << error;
        }
        // As the earlier linereport left it: b's records lost, its file taken.
        db->Run("DELETE FROM attempts WHERE lot = 'LOT-b'");
        if (Server()) {
            db->Run("ALTER TABLE attempts DROP CONSTRAINT attempts_pkey");
            db->Run("ALTER TABLE attempts DROP COLUMN digest");
            db->Run("ALTER TABLE attempts ADD PRIMARY KEY (station, day, power_on, seq)");
        } else {
            db->Run("DROP INDEX attempts_without_digest");
            db->Run("ALTER TABLE attempts RENAME TO attempts_with_digest");
            db->Run(std::string(kEarlierSchema) + "");
            db->Run("ALTER TABLE attempts ADD COLUMN lot_id TEXT NOT NULL DEFAULT ''");
            db->Run("INSERT INTO attempts SELECT station, day, power_on, seq, end_time, operator, "
                    "lot, board, hw_reset, device_id, rom_checksum, sw_reset, irq, dma, fifo, "
                    "initial_status, speaker, mixer, failure, rom_sum, optional_tests, verdict, "
                    "label, ending, tenths, lot_id FROM attempts_with_digest");
            db->Run("DROP TABLE attempts_with_digest");
        }
        db->Run("UPDATE linereport_schema SET version = 4");
    }
    Finished f = Linereport(Address(), {twins.a, twins.b}, {});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.err, "each file is read whole once more, so that those it left out come in"))
        << f.err;
    EXPECT_TRUE(Has(f.err, twins.a + "/records/rec1290.csv: 5 records, 0 new\n")) << f.err;
    EXPECT_TRUE(Has(f.err, twins.b + "/records/rec1290.csv: 5 records, 5 new\n")) << f.err;
    auto db = Open();
    EXPECT_EQ(TestedByLot(db.get()), (std::map<std::string, int>{{"LOT-a", 5}, {"LOT-b", 5}}));
    Finished again = Linereport(Address(), {twins.a, twins.b});
    EXPECT_TRUE(Has(again.err, twins.b + "/records/rec1290.csv: 5 records, 0 new (unchanged)\n"))
        << again.err;
    EXPECT_FALSE(Has(again.err, "earlier linereport")) << again.err;
}

// --- Addresses -----------------------------------------------------------

// Every address libpq takes reaches the server; nothing of them becomes a
// file. What libpq does not take is an SQLite file.
TEST(Addresses, EveryAddressLibpqTakesReachesTheServer) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::string file = folder / "rec1290.csv";
    WriteFile(file, kHeader + BoardLine("ST1", "L1", 1) + BoardLine("ST1", "L1", 2, 16));
    std::string uri = server.Uri();
    struct {
        std::string address, load;
    } addresses[] = {
        {server.KeyValues(), "2 records, 2 new"},
        {uri, "2 records, 0 new (unchanged)"},
        {"postgres://" + uri.substr(uri.find("://") + 3), "2 records, 0 new (unchanged)"},
    };
    for (const auto& a : addresses) {
        Finished f = Linereport(a.address, {file});
        EXPECT_EQ(f.status, 0) << a.address << "\n" << f.err;
        EXPECT_TRUE(Has(f.err, file + ": " + a.load + "\n")) << a.address << "\n" << f.err;
        std::error_code error;
        EXPECT_FALSE(std::filesystem::exists(a.address, error)) << a.address;
        std::filesystem::remove(a.address, error);
    }
    std::string lite = folder / "line=1.db";
    Finished f = Linereport(lite, {file});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.err, file + ": 2 records, 2 new\n")) << f.err;
    EXPECT_TRUE(std::filesystem::exists(lite));
}

// --- Lots ----------------------------------------------------------------

std::string WithoutBlanksAround(const std::string& text) {
    std::size_t from = text.find_first_not_of(' ');
    return from == std::string::npos ? ""
                                     : text.substr(from, text.find_last_not_of(' ') + 1 - from);
}

// The lot numbers of the shared table, one board each: each record keeps
// its lot's identity, and the report counts one lot per identity, named as
// it was typed last.
TEST(Lots, AreGroupedByTheirIdentity) {
    TempFolder folder;
    std::string bytes = kHeader;
    std::map<std::string, std::pair<std::string, int>> lots;  // identity: the name, boards
    int board = 0;
    for (const LotIdentityCase& c : kLotIdentities) {
        ++board;
        bytes += BoardLine("ST1", c.typed, board, 15 + board);
        lots[c.identity].first = WithoutBlanksAround(c.typed);
        ++lots[c.identity].second;
    }
    std::string file = folder / "rec1290.csv";
    WriteFile(file, bytes);
    Finished f = Linereport(folder / "line.db", {file}, {});
    ASSERT_EQ(f.status, 0) << f.err;

    auto db = linereport::OpenSqlite(folder / "line.db");
    std::vector<std::string> identities;
    for (const LotIdentityCase& c : kLotIdentities) identities.push_back(c.identity);
    EXPECT_EQ(Column(db.get(), "SELECT lot_id FROM attempts ORDER BY board"), identities);

    linereport::Report report = linereport::ComputeReport(db.get(), {});
    EXPECT_EQ(report.lots, int(lots.size()));
    std::map<std::string, int> expected, reported;
    for (const auto& [identity, lot] : lots) expected[lot.first] = lot.second;
    for (const linereport::Yield& y : report.byLot) reported[y.key] = y.tested;
    EXPECT_EQ(reported, expected);
    EXPECT_TRUE(Has(f.out, std::to_string(lots.size()) + " lots, 1 station")) << f.out;
}

// The station continues a lot logged in again in another spelling: a board
// left with X under one and labelled under the other is one board, which did
// not pass at its first attempt.
TEST(Lots, ABoardContinuedInAnotherSpellingIsOneBoard) {
    TempFolder folder;
    std::string left = BoardLine("ST1", "L0042", 5, 15);
    left.replace(left.find("QA OK,counted"), 13, "none,x");
    std::string file = folder / "rec1290.csv";
    WriteFile(file, kHeader + left + BoardLine("ST1", "l0042 ", 5, 16));
    ASSERT_EQ(Linereport(folder / "line.db", {file}).status, 0);
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    EXPECT_EQ(report.total.tested, 1);
    EXPECT_EQ(report.total.firstPass, 0);
    ASSERT_EQ(report.byLot.size(), 1u);
    EXPECT_EQ(report.byLot[0].key, "l0042");
    // Both attempts' time, one board.
    EXPECT_EQ(report.boardTimes, (std::vector<std::pair<int, int>>{{400, 1}}));
}

// --- Station names -------------------------------------------------------

struct NameCase {
    const char* name;
    std::vector<std::vector<const char*>> runs;  // the station directories each run loads
    bool warned;                                 // the last run warns of ST-A
    const char* station = nullptr;               // the last run reports only this station
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class StationNames : public testing::TestWithParam<NameCase> {
   protected:
    linetest::LineFixture line;
    TempFolder folder;
};

// Two stations that both took one name (the host's, without ZQ_STATION):
// the directories are kept, and a name that came from two is warned of,
// on standard error, and in the report of that station on the terminal
// and on the page.
TEST_P(StationNames, FromTwoDirectoriesAreWarnedOf) {
    const NameCase& c = GetParam();
    std::string a = line.Stations()[0], b = line.Stations()[1];
    std::string records = ReadFile(b + "/records/rec1290.csv");
    for (std::size_t at; (at = records.find("\"ST-B\"")) != std::string::npos;)
        records.replace(at, 6, "\"ST-A\"");
    std::string twin = StationDir(folder / "twin", records);
    std::map<std::string, std::string> dirs = {
        {"ST-A", a}, {"ST-B", b}, {"twin", twin}, {"ST-A again", line.Root() + "/ST-C/../ST-A"}};

    Finished f;
    std::string page = folder / "report.html";
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
        std::vector<std::string> sources;
        for (const char* name : c.runs[run]) sources.push_back(dirs.at(name));
        std::vector<std::string> options = {"--html", page};
        if (c.station && run + 1 == c.runs.size())
            options.insert(options.end(), {"--station", c.station});
        f = Linereport(folder / "line.db", sources, options);
        ASSERT_EQ(f.status, 0) << f.err;
    }
    std::string html = ReadFile(page);
    std::string first = std::filesystem::canonical(a), second = std::filesystem::canonical(twin);
    if (second < first) std::swap(first, second);
    std::string warning = "the station name \"ST-A\" comes from 2 station directories, " + first +
                          " and " + second + ": ";
    EXPECT_EQ(Has(f.err, "linereport: warning: " + warning), c.warned) << f.err;
    EXPECT_EQ(Has(f.err, "(ZQ_STATION)"), c.warned) << f.err;
    bool reported = c.warned && !c.station;
    EXPECT_EQ(Has(f.out, "\nWarning: " + warning), reported) << f.out;
    EXPECT_EQ(Has(f.out, "Warning"), reported) << f.out;
    EXPECT_EQ(Has(html,
                  "<p class=\"warning\">Warning: the station name &quot;ST-A&quot; comes "
                  "from 2 station directories, "),
              reported);
    EXPECT_EQ(Has(html, "Warning"), reported);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, StationNames,
    testing::Values(NameCase{"TwoInOneLoad", {{"ST-A", "twin"}}, true},
                    NameCase{"TheSecondInALaterLoad", {{"ST-A"}, {"twin"}}, true},
                    NameCase{"OneDirectoryByTwoPaths", {{"ST-A", "ST-A again"}}, false},
                    NameCase{"TwoNames", {{"ST-A", "ST-B"}}, false},
                    // Standard error warns of every name, a report of the names it covers.
                    NameCase{"AnotherStationsReport", {{"ST-A", "twin", "ST-B"}}, true, "ST-B"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
