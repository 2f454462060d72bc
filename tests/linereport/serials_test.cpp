// The serial numbers and the quick tests in the database: files with and
// without the serial column in one database, in SQLite and PostgreSQL, and a
// database of a linereport that read neither, brought forward.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "record_lines.h"
#include "records.h"
#include "report.h"
#include "same_report.h"
#include "store.h"

namespace {

using linetest::BoardLine;
using linetest::EitherDatabase;
using linetest::Finished;
using linetest::kHeader;
using linetest::QuickLine;
using linetest::SerialLine;
using linetest::WriteFile;
using Rows = std::vector<linereport::Row>;

const std::string kProgram = ZQ_LINEREPORT;
// The header of a file an earlier station began: no serial column.
const std::string kEarlierHeader = kHeader.substr(0, kHeader.find(",serial")) + "\r\n";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Serials : public testing::TestWithParam<bool> {
   protected:
    void SetUp() override { ASSERT_EQ(store.Problem(), ""); }

    Finished Load(const std::vector<std::string>& options = {"--load-only"}) {
        std::vector<std::string> argv = {kProgram, "--database", store.Address()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {one, two});
        return linetest::Run(argv);
    }

    // ST1's month began before the serials: its header comes again before
    // the first record with one; a quick test at the end. ST2 asks for
    // serials from the start, and tests ST1's board 3 again in another lot.
    void WriteLine() {
        for (const std::string& dir : {one, two}) std::filesystem::create_directories(dir + "/records");
        WriteFile(oneFile, kEarlierHeader + BoardLine("ST1", "L1", 1) + BoardLine("ST1", "L1", 2, 16) +
                               kHeader + SerialLine("ST1", "L1", 3, "SN-3", 17) +
                               QuickLine("ST1", "SN-9", 5, true));
        WriteFile(twoFile, kHeader + SerialLine("ST2", "L2", 1, "sn-3", 20) +
                               SerialLine("ST2", "L2", 2, "SN-4", 21));
    }

    Rows Attempts(linereport::Database* db) {
        return db->Query("SELECT station, board, serial FROM attempts ORDER BY station, board");
    }

    EitherDatabase store{GetParam()};
    std::string one = store.folder / "ST1", two = store.folder / "ST2";
    std::string oneFile = one + "/records/rec1290.csv", twoFile = two + "/records/rec1290.csv";
};

INSTANTIATE_TEST_SUITE_P(EitherDatabase, Serials, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Postgresql" : "Sqlite";
                         });

const Rows kAttempts = {{"ST1", "1", ""},     {"ST1", "2", ""},     {"ST1", "3", "SN-3"},
                        {"ST2", "1", "sn-3"}, {"ST2", "2", "SN-4"}};

TEST_P(Serials, FilesWithAndWithoutTheColumnLoadIntoOneDatabase) {
    WriteLine();
    Finished first = Load();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(Has(first.err, oneFile + ": 4 records, 4 new\n")) << first.err;
    EXPECT_TRUE(Has(first.err, twoFile + ": 2 records, 2 new\n")) << first.err;
    auto db = store.Open();
    EXPECT_EQ(Attempts(db.get()), kAttempts);
    // The quick test is kept apart, in no lot.
    EXPECT_EQ(db->Query("SELECT station, lot, board, serial, ending FROM quick_tests"),
              (Rows{{"ST1", "", "1", "SN-9", "quick test"}}));
    linereport::Report report = linereport::ComputeReport(db.get(), {});
    EXPECT_EQ(report.total.tested, 5);
    EXPECT_EQ(report.lots, 2);
    EXPECT_EQ(report.attempts, 5);

    Finished again = Load();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Has(again.err, oneFile + ": 4 records, 0 new (unchanged)\n")) << again.err;

    // Grown: its new lines read under the header kept, a quick test among them.
    WriteFile(oneFile, linetest::ReadFile(oneFile) + SerialLine("ST1", "L1", 4, "SN-5", 18) +
                           QuickLine("ST1", "SN-10", 6));
    Finished grown = Load();
    ASSERT_EQ(grown.status, 0) << grown.err;
    EXPECT_TRUE(Has(grown.err, oneFile + ": 6 records, 2 new\n")) << grown.err;
    EXPECT_EQ(db->Query("SELECT serial FROM quick_tests ORDER BY power_on"),
              (Rows{{"SN-9"}, {"SN-10"}}));
    EXPECT_EQ(db->Query("SELECT serial FROM attempts WHERE station = 'ST1' AND board = 4"),
              (Rows{{"SN-5"}}));
    linetest::ExpectSummariesAgree(db.get(), "ST1", "serials");
}

// A database of linereport before the serial numbers (version 5): no serial
// column, no quick tests, the records with a serial keyed by the digest of
// the fields it read. Its files are read whole once more: every record
// comes in whole in place of its row, none twice, and the quick test joins.
TEST_P(Serials, ADatabaseFromBeforeTheSerialsGetsThemFromItsFiles) {
    setenv("SOURCE_DATE_EPOCH", "660225600", 1);  // the two reports name the same time
    WriteLine();
    ASSERT_EQ(Load().status, 0);
    auto db = store.Open();
    // As that linereport left it.
    for (const std::string& file : {oneFile, twoFile}) {
        linereport::FileRecords read;
        std::string error;
        ASSERT_TRUE(linereport::ReadRecordFile(file, &read, &error)) << error;
        for (linereport::Record r : read.records) {
            if (r.serial.empty()) continue;
            std::string now = std::to_string(linereport::RecordDigest(r));
            r.serial.clear();
            db->Run("UPDATE attempts SET digest = ? WHERE digest = ?",
                    {std::to_string(linereport::RecordDigest(r)), now});
        }
    }
    for (const char* sql :
         {"DROP INDEX attempts_by_serial", "DROP INDEX attempts_serial_unknown",
          "DROP TABLE quick_tests", "DROP TABLE summary_units", "DROP TABLE summary_unit_days",
          "ALTER TABLE attempts DROP COLUMN serial", "ALTER TABLE attempts DROP COLUMN serial_key",
          "UPDATE linereport_schema SET version = 5"})
        db->Run(sql);
    db.reset();

    Finished upgraded = Load({});
    ASSERT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_TRUE(Has(upgraded.err, "which loaded no serial numbers and no quick tests: its records "
                                  "are kept, and each file is read whole once more"))
        << upgraded.err;
    // Only the quick test is new.
    EXPECT_TRUE(Has(upgraded.err, oneFile + ": 4 records, 1 new\n")) << upgraded.err;
    EXPECT_TRUE(Has(upgraded.err, twoFile + ": 2 records, 0 new\n")) << upgraded.err;
    db = store.Open();
    EXPECT_EQ(Attempts(db.get()), kAttempts);
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM quick_tests")[0][0], "1");
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts WHERE serial IS NULL")[0][0], "0");
    linetest::ExpectSummariesAgree(db.get(), "ST1", "brought forward");

    Finished again = Load({});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(Has(again.err, "earlier linereport")) << again.err;
    EXPECT_EQ(again.out, upgraded.out);
}

}  // namespace
