// Loading what the stations wrote, whatever became of it: lines cut by a
// power cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "line_fixture.h"
#include "record_lines.h"
#include "records.h"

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

}  // namespace
