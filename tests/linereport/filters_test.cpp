// The report's filters over the line's three stations (line_fixture.h): each
// matched as the station tells lots apart, whatever the case and the blanks
// around it; the figures each selects; one that matches nothing says so with
// the names held, and ends with 1.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "line_fixture.h"
#include "report.h"
#include "same_report.h"
#include "store.h"
#include "tables.h"

namespace {

using linetest::Finished;
using linetest::LineFixture;
using linetest::TempFolder;
using Rows = std::vector<std::vector<std::string>>;

const std::string kProgram = ZQ_LINEREPORT;

class Filters : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        setenv("SOURCE_DATE_EPOCH", "660225600", 1);
        line = new LineFixture;
        folder = new TempFolder;
        std::vector<std::string> argv = {kProgram, "--database", Database(), "--load-only"};
        for (const std::string& dir : line->Stations()) argv.push_back(dir);
        Finished loaded = linetest::Run(argv);
        ASSERT_EQ(loaded.status, 0) << loaded.err;
    }
    static void TearDownTestSuite() {
        delete folder;
        delete line;
    }
    static std::string Database() { return *folder / "line.db"; }
    static Finished Report(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {kProgram, "--database", Database()};
        argv.insert(argv.end(), options.begin(), options.end());
        return linetest::Run(argv);
    }

    static LineFixture* line;
    static TempFolder* folder;
};

LineFixture* Filters::line = nullptr;
TempFolder* Filters::folder = nullptr;

struct FilterCase {
    const char* name;
    std::vector<std::string> asked, exact;  // the same filter as typed, and as held
    const char* filters;                    // the header's line
    std::vector<std::string> total;         // the By station table's total
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class Filter : public Filters, public testing::WithParamInterface<FilterCase> {};

// The figures from the line's records: ST-B's five boards; L100's nine at
// ST-A and ST-B; CD2's five at ST-B; board 3 of L100 at ST-A (re-tested,
// passed) and at ST-B (FIFO) and of L300 (mixer); L200's board that showed
// the DMA check twice; L100's board 2 without an interrupt, by its line and
// by its plain name.
TEST_P(Filter, MatchesWhateverTheCaseAndBlanks) {
    const FilterCase& c = GetParam();
    Finished asked = Report(c.asked), exact = Report(c.exact);
    ASSERT_EQ(asked.status, 0) << asked.err;
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(asked.out, exact.out);
    EXPECT_NE(asked.out.find(std::string("\nFilters: ") + c.filters + "\n"), std::string::npos)
        << asked.out;
    auto db = linereport::OpenSqlite(Database());
    linereport::Selection selection;
    for (std::size_t i = 0; i + 1 < c.asked.size(); i += 2) {
        const std::string &option = c.asked[i], &value = c.asked[i + 1];
        if (option == "--station") selection.station = value;
        if (option == "--lot") selection.lot = value;
        if (option == "--operator") selection.operatorId = value;
        if (option == "--board") selection.board = std::stoi(value);
        if (option == "--failure") selection.failure = value;
    }
    linereport::Report report = linereport::ComputeReport(db.get(), selection);
    ASSERT_EQ(report.problem, "");
    EXPECT_EQ(linereport::Tables(report)[0].total, c.total);
    // Whether from the summaries or the attempts, the attempts' count.
    linetest::ExpectSameReport(report, linereport::ReportFromAttempts(db.get(), selection), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Line, Filter,
    testing::Values(
        FilterCase{"Station", {"--station", " st-b  "}, {"--station", "ST-B"}, "station ST-B",
                   {"all", "2", "5", "4", "1", "60.0", "80.0"}},
        FilterCase{"Lot", {"--lot", "l100 "}, {"--lot", "L100"}, "lot L100",
                   {"all", "1", "9", "6", "3", "55.6", "66.7"}},
        FilterCase{"Operator", {"--operator", " cd2"}, {"--operator", "CD2"}, "operator CD2",
                   {"all", "2", "5", "4", "1", "60.0", "80.0"}},
        FilterCase{"Board", {"--board", "3"}, {"--board", "3"}, "board 3",
                   {"all", "2", "3", "1", "2", "0.0", "33.3"}},
        FilterCase{"StationAndLot", {"--station", "st-a", "--lot", " l100"},
                   {"--station", "ST-A", "--lot", "L100"}, "station ST-A and lot L100",
                   {"all", "1", "5", "3", "2", "40.0", "60.0"}},
        FilterCase{"TestItem", {"--failure", "dma channel CHECK"},
                   {"--failure", "DMA Channel Check"}, "failure DMA Channel Check",
                   {"all", "1", "1", "0", "1", "0.0", "0.0"}},
        FilterCase{"FailureLine", {"--failure", " GWINTFLAG = 0"}, {"--failure", "gwIntFlag = 0"},
                   "failure gwIntFlag = 0", {"all", "1", "1", "0", "1", "0.0", "0.0"}},
        FilterCase{"PlainName", {"--failure", "No interrupt from the board"},
                   {"--failure", "gwIntFlag = 0"}, "failure gwIntFlag = 0",
                   {"all", "1", "1", "0", "1", "0.0", "0.0"}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

struct NothingCase {
    const char* name;
    std::vector<std::string> asked;
    const char* said;
};

void PrintTo(const NothingCase& c, std::ostream* os) {
    *os << c.name;
}

class Nothing : public Filters, public testing::WithParamInterface<NothingCase> {};

TEST_P(Nothing, SaysSoWithTheNamesHeld) {
    Finished f = Report(GetParam().asked);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, std::string("linereport: ") + GetParam().said + "\n");
    EXPECT_EQ(f.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Line, Nothing,
    testing::Values(
        NothingCase{"Station", {"--station", "st02"}, "no station st02; stations: ST-A, ST-B, ST-C"},
        NothingCase{"StationInBlanks", {"--station", "  st02 "},
                    "no station st02; stations: ST-A, ST-B, ST-C"},
        NothingCase{"Lot", {"--lot", "L999"}, "no lot L999; lots: L100, L200, L300, L400"},
        NothingCase{"Operator", {"--operator", "XY9"}, "no operator XY9; operators: AB1, CD2"},
        NothingCase{"Board", {"--board", "600"}, "no board 600; boards 1 to 5"},
        NothingCase{"Serial", {"--serial", "SN-1"}, "no serial SN-1; the database holds no serial"},
        NothingCase{"Failure", {"--failure", "speaker"},
                    "no failure speaker; failures: DMA Channel Check, DMA Test Fail = 1, FIFO RAM "
                    "Read Test -- Fail, FIFO RAM Test, Fixture power-on, IRQ Channel Check, "
                    "Interactive tests, MIXER Registers Check, ROM Code Checksum Test, "
                    "gwIntFlag = 0 (the 10 nearest of 11)"},
        // Each matches, but not together.
        NothingCase{"Together", {"--station", "st-c", "--lot", "L100"},
                    "no record of station ST-C and lot L100"}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

}  // namespace
