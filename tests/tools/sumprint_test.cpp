// sumprint.exe over small sets of summary reports, and the reading of the
// reports' lot lines on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "process.h"
#include "summary_report.h"
#include "support/lot_identities.h"

namespace {

using toolstest::Launch;
using toolstest::FileBytes;
using toolstest::TempFolder;
using toolstest::WriteFile;
using zqtools::LotLine;

// --- lot lines

struct LotCase {
    // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    const char* name;
    const char* line;
    bool parses;
    // The expected fields from here on keep their defaults in cases that don't parse, as the test
    // returns before it compares them.
    const char* lot = "";
    const char* date = "";
    const char* op = "";
    // Of the ten item counts only the outer two, items[0] and items[9], are compared; a field
    // shifted by one place shows up in them.
    long tested = 0, passed = 0, failed = 0, firstItem = 0, lastItem = 0;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct as raw bytes, so it must stay in the namespace of its type.
void PrintTo(const LotCase& c, std::ostream* os) {
    *os << c.name;
}

class LotLines : public testing::TestWithParam<LotCase> {};

TEST_P(LotLines, ReadAsTheStationWritesThem) {
    const LotCase& c = GetParam();
    LotLine lot;
    // Asserted, not expected: if a good line is refused, the field comparisons below would only
    // add noise.
    ASSERT_EQ(zqtools::ParseLotLine(c.line, &lot), c.parses);
    if (!c.parses) return;
    EXPECT_EQ(lot.lot, c.lot);
    EXPECT_EQ(lot.date, c.date);
    EXPECT_EQ(lot.op, c.op);
    EXPECT_EQ(lot.tested, c.tested);
    EXPECT_EQ(lot.passed, c.passed);
    EXPECT_EQ(lot.failed, c.failed);
    EXPECT_EQ(lot.items[0], c.firstItem);
    EXPECT_EQ(lot.items[9], c.lastItem);
}

// The good lines show that fields can't be taken from fixed columns or split simply at blanks:
// LongLotNumber pushes the date to the right, SpaceInLotNumber has a blank within the lot, and
// NoOperator and NoLotNumber leave a field out. WideCounts has numbers that fill or overrun their
// columns. Among the refused lines, ItemMissing has nine item counts in place of ten, and NoDate
// has two numbers too many, so that a count of fields alone can't make up for the missing date.
INSTANTIATE_TEST_SUITE_P(
    Lines, LotLines,
    testing::Values(
        LotCase{"Plain",
                "   L0042 12/03 AB1    12    10     2   1   0   0   0   0   0   0   0   0   1",
                true, "L0042", "12/03", "AB1", 12, 10, 2, 1, 1},
        LotCase{"LongLotNumber",
                "LOTNUMBER12 12/06  XY     4     3     1   0   1   0   0   0   0   0   0   0   0",
                true, "LOTNUMBER12", "12/06", "XY", 4, 3, 1, 0, 0},
        LotCase{"LongOperator",
                "   L0042 12/03 ABCDE    12    10     2   0   0   0   0   0   0   0   0   0   2",
                true, "L0042", "12/03", "ABCDE", 12, 10, 2, 0, 2},
        LotCase{"NoOperator",
                "   L0042 12/03        12    10     2   0   0   0   0   0   0   0   0   0   2",
                true, "L0042", "12/03", "", 12, 10, 2, 0, 2},
        LotCase{"NoLotNumber",
                "         12/03 AB1     1     1     0   0   0   0   0   0   0   0   0   0   0",
                true, "", "12/03", "AB1", 1, 1, 0, 0, 0},
        LotCase{"SpaceInLotNumber",
                "  L 0042 12/03 AB1   500   499     1   0   0   0   0   0   0   0   0   0   1",
                true, "L 0042", "12/03", "AB1", 500, 499, 1, 0, 1},
        LotCase{"WideCounts",
                "   L0042 12/03 AB1 10000  9999     1 100   0   0   0   0   0   0   0   0 1000",
                true, "L0042", "12/03", "AB1", 10000, 9999, 1, 100, 1000},
        LotCase{"ItemMissing",
                "   L0042 12/03 AB1    12    10     2   1   0   0   0   0   0   0   0   1", false},
        LotCase{"WordForCount",
                "   L0042 12/03 AB1    12    ten    2   1   0   0   0   0   0   0   0   0   1",
                false},
        LotCase{"NegativeCount",
                "   L0042 12/03 AB1    12    -1     2   1   0   0   0   0   0   0   0   0   1",
                false},
        LotCase{"CutShort", "   L0044 12/05 AB1    7   garb", false},
        LotCase{"NoDate",
                "   L0042 AB1    12    10     2   1   0   0   0   0   0   0   0   0   1 7 7",
                false}),
    [](const testing::TestParamInfo<LotCase>& info) { return std::string(info.param.name); });

struct YieldCase {
    long passed, tested;
    const char* shown;
};

// The yield is a percentage rounded to one decimal: 10 of 12 is 83.33, shown as 83.3, and 2 of 3
// is 66.67, shown as 66.7. A lot with nothing tested has no yield and shows dashes, while 0 of 7
// is a true 0.0 %.
TEST(Yield, IsPassedOverTested) {
    const YieldCase cases[] = {
        {10, 12, "83.3 %"}, {5, 5, "100.0 %"}, {0, 7, "0.0 %"}, {2, 3, "66.7 %"}, {0, 0, "--"}};
    for (const YieldCase& c : cases) {
        EXPECT_EQ(zqtools::FormatYield(c.passed, c.tested), c.shown) << c.passed << "/" << c.tested;
    }
}

// --- report files

std::string LotLineText(const char* lot, const char* date, const char* op, int tested, int passed,
                        int failed, int firstItem = 0, int lastItem = 0) {
    // The printf widths are minimums, so a longer lot or operator shifts the rest of the line to
    // the right. With fields that fit, the line is 76 columns wide. The eight item counts between
    // the first and the last are zero, and the caller adds the line end.
    char line[200];
    std::snprintf(line, sizeof line,
                  "%8s %5s %3s %5d %5d %5d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d", lot, date, op,
                  tested, passed, failed, firstItem, 0, 0, 0, 0, 0, 0, 0, 0, lastItem);
    return line;
}

std::string Heading(const char* date) {
    return std::string("           << Test Summary for Board Test >> Date: ") + date +
           "\r\n  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n"
           "======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n";
}

// December 1990: three good lots and a damaged one.
std::string December() {
    return Heading("12/03/90") + LotLineText("L0042", "12/03", "AB1", 12, 10, 2, 1, 1) + "\r\n" +
           LotLineText("L0043", "12/04", "CD", 20, 20, 0) + "\r\n" +
           "   L0044 12/05 AB1    7   garb\r\n" +
           LotLineText("L0045", "12/31", "AB1", 4, 3, 1, 0, 1) + "\r\n";
}

TEST(Report, TotalsAndYieldsLeaveOutDamagedLines) {
    std::string text = December();
    // As a DOS text reader sees it.
    std::string decoded;
    // The file's lines end in CR LF, and the parser is handed text with bare line feeds.
    for (char c : text) {
        if (c != '\r') decoded += c;
    }
    zqtools::Report report = zqtools::ParseReport(decoded);
    // The damaged line's 7 boards are left out: 12 + 20 + 4 = 36 tested, 10 + 20 + 3 = 33 passed
    // and 2 + 0 + 1 = 3 failed. The last item is 1 + 0 + 1 = 2.
    EXPECT_EQ(report.lots.size(), 3u);
    EXPECT_EQ(report.totals.tested, 36);
    EXPECT_EQ(report.totals.passed, 33);
    EXPECT_EQ(report.totals.failed, 3);
    EXPECT_EQ(report.totals.items[0], 1);
    EXPECT_EQ(report.totals.items[9], 2);
    std::vector<std::string> shown = zqtools::FormatReport(report, "heading");
    std::string all;
    for (const std::string& line : shown) all += line + "\n";
    // Searched with its line feed, so the damaged line must be shown with nothing added after it.
    EXPECT_NE(all.find("   L0044 12/05 AB1    7   garb\n"), std::string::npos)
        << "shown as it stands";
    EXPECT_NE(
        all.find("Total, 3 lots         36    33     3   1   0   0   0   0   0   0   0   0   2\n"),
        std::string::npos)
        << all;
    // Each lot has its own yield, 10 of 12, 20 of 20 and 3 of 4, while the closing line takes it
    // from the totals: 33 of 36 is 91.7 %.
    EXPECT_NE(all.find("   L0042  83.3 %"), std::string::npos) << all;
    EXPECT_NE(all.find("   L0043 100.0 %"), std::string::npos) << all;
    EXPECT_NE(all.find("   L0045  75.0 %"), std::string::npos) << all;
    EXPECT_NE(all.find("All lots: 36 tested, 33 passed, 3 failed; pass yield 91.7 %."),
              std::string::npos)
        << all;
    // Three heading lines and two good lots come before it, so the number counts lines of the file
    // from 1.
    EXPECT_NE(all.find("Line 6 is not a lot line"), std::string::npos) << all;
}

TEST(Report, RepeatedHeadingIsNotDamage) {
    // A second heading in mid-file, with another date, stands between two lots. Its three lines
    // must be taken neither for lots nor for damage.
    std::string text = Heading("12/03/90") + LotLineText("L1", "12/03", "AB", 2, 2, 0) + "\r\n" +
                       Heading("12/09/90") + LotLineText("L2", "12/09", "AB", 2, 1, 1) + "\r\n";
    std::string decoded;
    for (char c : text) {
        if (c != '\r') decoded += c;
    }
    zqtools::Report report = zqtools::ParseReport(decoded);
    EXPECT_EQ(report.lots.size(), 2u);
    for (const zqtools::ReportLine& line : report.lines) {
        EXPECT_NE(line.kind, zqtools::ReportLine::kDamaged) << line.text;
    }
}

// --- each lot once

std::string Decoded(const std::string& text) {
    std::string decoded;
    for (char c : text) {
        if (c != '\r') decoded += c;
    }
    return decoded;
}

// Joins lot lines into the body of a report file, the last one closed by a line end as well.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The lots in earlier and lines are texts from LotLineText; the other fields are what the parsed
// and formatted report must give for them.
struct OnceCase {
    const char* name;
    // Each entry becomes a report of its own with one lot line, numbered from October on.
    std::vector<std::string> earlier;  // lot lines of the months before, oldest first
    std::vector<std::string> lines;    // this month's lot lines
    // How many different lots this month's lines make, not how many lines there are.
    std::size_t lots;
    std::array<long, 5> totals;     // tested, passed, failed, the first and last item
    // Each text must occur somewhere in the formatted report; their order is not checked.
    std::vector<std::string> said;  // shown below the report
};

class LotsCountedOnce : public testing::TestWithParam<OnceCase> {};

TEST_P(LotsCountedOnce, FromEachLotsLatestLine) {
    const OnceCase& c = GetParam();
    zqtools::EarlierLines earlier;
    // Builds by hand the table that ReadEarlierLines makes from files in a later test, so that
    // these cases need no folder.
    for (std::size_t i = 0; i < c.earlier.size(); ++i) {
        // The first entry is named sum1090.txt and the second sum1190.txt; these names come back
        // in the texts expected below the report.
        std::string report = "sum" + std::to_string(10 + i) + "90.txt";
        // A later month's entry overwrites an earlier one under the same key, which is why the
        // cases list their months oldest first.
        for (const zqtools::ReportLot& lot :
             zqtools::ParseReport(Decoded(Heading("10/01/90") + c.earlier[i] + "\r\n")).lots)
            earlier[zqtools::LotKey(lot.lot)] = {lot.latest, report};
    }
    zqtools::Report report =
        zqtools::ParseReport(Decoded(Heading("12/03/90") + Lines(c.lines)), earlier);
    EXPECT_EQ(report.lots.size(), c.lots);
    const zqtools::LotLine& t = report.totals;
    // The extra parentheses keep the commas within the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ((std::array<long, 5>{t.tested, t.passed, t.failed, t.items[0], t.items[9]}),
              c.totals);
    std::string shown;
    for (const std::string& line : zqtools::FormatReport(report, "heading")) shown += line + "\n";
    for (const std::string& said : c.said) EXPECT_NE(shown.find(said), std::string::npos) << shown;
    // One column less than the eighty of the screen, for notes and yields as well as for lot
    // lines.
    for (const std::string& line : zqtools::FormatReport(report, "heading"))
        EXPECT_LE(line.size(), 79u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, LotsCountedOnce,
    testing::Values(OnceCase{"ALotClosedTwice",
                             {},
                             {LotLineText("L0042", "12/03", "AB1", 5, 4, 1, 1, 0),
                              LotLineText("L0043", "12/03", "AB1", 2, 2, 0),
                              LotLineText("L0042", "12/04", "CD2", 12, 10, 2, 1, 1)},
                             2,
                             {14, 12, 2, 1, 1},
                             {"Total, 2 lots         14    12     2   1", "L0042: lines 4, 6",
                              "   L0042  83.3 %", "only its last line counts",
                              "All lots: 14 tested, 12 passed, 2 failed; pass yield 85.7 %."}},
                    OnceCase{"PaddingAndCaseNameOneLot",
                             {},
                             {LotLineText("L0042   ", "12/03", "AB1", 1, 1, 0),
                              LotLineText("l0042", "12/03", "AB1", 2, 1, 1, 0, 1)},
                             1,
                             {2, 1, 1, 0, 1},
                             {"Total, 1 lot", "l0042: lines 4, 5"}},
                    OnceCase{"ALotContinuedFromAnEarlierMonth",
                             {LotLineText("L0042", "11/28", "AB1", 12, 10, 2, 1, 1)},
                             {LotLineText("L0042", "12/03", "AB1", 20, 17, 3, 1, 2),
                              LotLineText("L0043", "12/03", "AB1", 5, 5, 0)},
                             2,
                             {13, 12, 1, 0, 1},
                             {"Total, 2 lots         13    12     1   0",
                              "L0042 (12 tested in sum1090.txt, 8 since)", "   L0042  85.0 %",
                              "All lots: 13 tested, 12 passed, 1 failed"}},
                    OnceCase{"TheLaterMonthsLineIsTheEarlierOne",
                             {LotLineText("L0042", "10/30", "AB1", 5, 5, 0),
                              LotLineText("L0042", "11/28", "AB1", 12, 10, 2)},
                             {LotLineText("L0042", "12/03", "AB1", 20, 17, 3)},
                             1,
                             {8, 7, 1, 0, 0},
                             {"L0042 (12 tested in sum1190.txt, 8 since)"}},
                    OnceCase{"ALotThatBeganAgain",
                             {LotLineText("L0042", "11/28", "AB1", 12, 10, 2)},
                             {LotLineText("L0042", "12/03", "AB1", 3, 3, 0)},
                             1,
                             {3, 3, 0, 0, 0},
                             {"so they began again", "L0042 (12 tested in sum1090.txt)"}}),
    [](const testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.name); });

// One line for each typed lot of the shared table, as the station writes it:
// the lines group exactly as the identities do, this month and from earlier ones.
TEST(Reports, LinesGroupByTheLotsIdentity) {
    std::string text = Heading("12/03/90");
    std::map<int, std::string> identityAt;  // by line number
    std::map<std::string, std::vector<int>> expected;
    // The first line after the heading. It must move on by one for each lot line added to the
    // text, or both maps name the wrong lines.
    int line = 4;
    for (const LotIdentityCase& c : kLotIdentities) {
        text += LotLineText(c.typed, "12/03", "AB1", 1, 1, 0) + "\r\n";
        identityAt[line] = c.identity;
        expected[c.identity].push_back(line++);
    }
    // Comparing sets of line numbers leaves out the order of the lots and the name each is shown
    // under. Within a lot the numbers must be in ascending order, as they are in the expected
    // groups.
    std::set<std::vector<int>> groups, expectedGroups;
    for (const auto& [identity, lines] : expected) expectedGroups.insert(lines);
    zqtools::Report report = zqtools::ParseReport(Decoded(text));
    for (const zqtools::ReportLot& lot : report.lots) groups.insert(lot.lines);
    EXPECT_EQ(groups, expectedGroups);

    for (const LotIdentityCase& c : kLotIdentities) {
        // Each pass knows one earlier lot, with empty counts, since only the match of the key
        // matters here. The one lot whose lines share that identity must then name an earlier
        // report, and the others must not.
        zqtools::EarlierLines earlier;
        earlier[zqtools::LotKey(c.typed)] = {{}, "sum1190.txt"};
        zqtools::Report later = zqtools::ParseReport(Decoded(text), earlier);
        for (const zqtools::ReportLot& lot : later.lots)
            EXPECT_EQ(lot.earlier.empty(), identityAt[lot.lines[0]] != c.identity)
                << "'" << c.typed << "' and the lot of line " << lot.lines[0];
    }
}

// For December, L0042 must come from November's last line, 7 tested, and L0041 from October, as
// November has no line of it. The counts differ from file to file, so a wrong choice shows in the
// number found.
TEST(Reports, EarlierLinesAreTheMonthsBeforeTheReportLatestWinning) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "summary");
    WriteFile(folder / "summary/sum1190.txt",
              Heading("11/01/90") + LotLineText("L0042", "11/01", "AB1", 3, 3, 0) + "\r\n" +
                  LotLineText("L0042", "11/20", "AB1", 7, 6, 1) + "\r\n");
    WriteFile(folder / "summary/sum1090.txt",
              Heading("10/01/90") + LotLineText("L0042", "10/01", "AB1", 1, 1, 0) + "\r\n" +
                  LotLineText("L0041", "10/01", "AB1", 4, 4, 0) + "\r\n");
    WriteFile(folder / "summary/sum1290.txt",
              Heading("12/03/90") + LotLineText("L0042", "12/03", "AB1", 9, 8, 1) + "\r\n");
    // Later than December though its month number is lower: the year has to be compared before the
    // month.
    WriteFile(folder / "summary/sum0191.txt",
              Heading("01/02/91") + LotLineText("L0042", "01/02", "AB1", 30, 25, 5) + "\r\n");
    // With no month in its name it can't be placed before December, so its 40 boards must not
    // stand in for L0041's 4.
    WriteFile(folder / "summary/sum.txt",
              Heading("01/02/91") + LotLineText("L0041", "01/02", "AB1", 40, 40, 0));
    // A folder under a report's name must be passed over, and must not turn up among the unread
    // reports either.
    std::filesystem::create_directory(folder / "summary/sum0990.txt");
    std::string found;
    std::vector<zqtools::MonthReport> reports;
    ASSERT_TRUE(zqtools::FindReports(folder.path(), &found, &reports));
    // Picks a report from the found list by name. A missing one marks the test as failed and gives
    // an empty report, so the remaining checks still run.
    auto month = [&](const char* name) {
        for (const zqtools::MonthReport& r : reports)
            if (r.name == name) return r;
        ADD_FAILURE() << name;
        return zqtools::MonthReport{};
    };
    std::vector<std::string> unread;
    zqtools::EarlierLines earlier =
        zqtools::ReadEarlierLines(folder.path(), reports, month("sum1290.txt"), &unread);
    // Asserted before the lookups below, because operator[] on a map adds an empty entry for a key
    // that is missing.
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[zqtools::LotKey("L0042")].line.tested, 7);
    EXPECT_EQ(earlier[zqtools::LotKey("L0042")].report, "sum1190.txt");
    EXPECT_EQ(earlier[zqtools::LotKey("L0041")].line.tested, 4);
    EXPECT_TRUE(unread.empty());
    // October is the oldest month in the folder, so nothing comes before it.
    EXPECT_TRUE(
        zqtools::ReadEarlierLines(folder.path(), reports, month("sum1090.txt"), &unread).empty());
    // A report without a month has no months before it, however many others there are.
    EXPECT_TRUE(
        zqtools::ReadEarlierLines(folder.path(), reports, month("sum.txt"), &unread).empty());
}

// The order is by year and then month, so the year 05, read as 2005, comes before 91, read as
// 1991. Month 13 is no month: sum1390.txt stays in the list, but after the dated reports and
// without a label, as does sum.txt. Other file names are left out.
TEST(Reports, FoundInAnyCaseNewestFirst) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "SUMMARY");
    for (const char* name : {"sum1290.txt", "SUM0191.TXT", "sum0105.txt", "sum1390.txt",
                             "notes.txt", "sum.txt", "summary.doc"}) {
        WriteFile(folder / ("SUMMARY/" + std::string(name)), "x");
    }
    // Has a valid report name but is a folder, so it must be missing from the list.
    std::filesystem::create_directory(folder / "SUMMARY/sum0290.txt");
    std::string found;
    std::vector<zqtools::MonthReport> reports;
    ASSERT_TRUE(zqtools::FindReports(folder.path(), &found, &reports));
    // The folder's name comes back as it is spelled on disk, which a file system that tells case
    // apart needs for opening the files.
    EXPECT_EQ(found, "SUMMARY");
    std::vector<std::string> names;
    // The label of a report without a valid month is empty, which leaves the trailing blank in the
    // last two expected names.
    for (const zqtools::MonthReport& r : reports) names.push_back(r.name + " " + MonthLabel(r));
    EXPECT_EQ(names,
              (std::vector<std::string>{"sum0105.txt Jan 2005", "SUM0191.TXT Jan 1991",
                                        "sum1290.txt Dec 1990", "sum.txt ", "sum1390.txt "}));
}

// --- the program

class Sumprint : public testing::Test {
   protected:
    // The folder is the whole PATH of the program under test and stays empty until a test calls
    // AddSpooler.
    void SetUp() override { std::filesystem::create_directory(folder_ / "bin"); }

    // The newest month is listed first, so January 1991 is report 1 and December 1990 is report 2
    // in the tests that pick by number.
    void AddReports() {
        std::filesystem::create_directory(folder_ / "summary");
        WriteFile(folder_ / "summary/sum1290.txt", December());
        WriteFile(folder_ / "summary/sum0191.txt",
                  Heading("01/02/91") + LotLineText("L0100", "01/02", "AB1", 5, 4, 1) + "\r\n");
    }
    // A spooler that keeps what it was given, and its arguments a line each.
    void AddSpooler(const std::string& name, int status) {
        // The script calls cat by its full path, since PATH holds nothing but the test's own
        // folder. It reads its whole input before it exits, so a spooler that ends with an error
        // has also kept the page.
        std::string script =
            "#!/bin/sh\n/bin/cat > \"$ZQ_TEST_SPOOLED\"\n"
            "printf '%s\\n' \"$@\" > \"$ZQ_TEST_SPOOLED.arguments\"\n"
            "echo \"" +
            name + ": request id is station-1\"\nexit " + std::to_string(status) + "\n";
        WriteFile(folder_ / ("bin/" + name), script);
        // The script must be executable to be started as a program.
        chmod((folder_ / ("bin/" + name)).c_str(), 0755);
    }
    // Gives a fresh launch each time, which a test can change before it runs it without touching
    // the others.
    Launch Station() {
        Launch launch;
        launch.program = ZQ_SUMPRINT;
        launch.argv = {"sumprint.exe"};
        launch.directory = folder_.path();
        // Replaces the search path, so an lp or lpr installed on the machine isn't found and the
        // tests print nothing on a real printer.
        launch.environment["PATH"] = folder_ / "bin";
        // Read by the script of AddSpooler, which inherits it through the program; the arguments
        // go into a second file beside this one.
        launch.environment["ZQ_TEST_SPOOLED"] = folder_ / "spooled.txt";
        return launch;
    }
    TempFolder folder_;
};

TEST_F(Sumprint, EnterShowsTheNewestMonthWithTotalsAndYields) {
    AddReports();
    // The empty line takes the default, the newest report, and x is the key asked for at the end.
    toolstest::Ended ended = toolstest::Run(Station(), "\nx");
    EXPECT_EQ(ended.status, 0);
    const std::string& out = ended.output;
    // The position is kept so that the next search starts from it: December must be listed after
    // January.
    std::size_t list = out.find("   1  sum0191.txt  Jan 1991");
    EXPECT_NE(list, std::string::npos) << out;
    EXPECT_NE(out.find("   2  sum1290.txt  Dec 1990", list), std::string::npos) << out;
    EXPECT_NE(out.find("Summary report summary/sum0191.txt (Jan 1991)"), std::string::npos) << out;
    EXPECT_NE(out.find("All lots: 5 tested, 4 passed, 1 failed; pass yield 80.0 %."),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("L0042"), std::string::npos) << "only the chosen month";
    // No spooler was added, so the report is shown and the program still ends with status 0.
    EXPECT_NE(out.find("No print spooler (lp or lpr) was found: the report was not printed."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Press any key to return"), std::string::npos);
}

// A lot closed twice in December and one continued from November: the
// month counts each board once.
TEST_F(Sumprint, CountsEachLotOnceFromItsLatestLine) {
    std::filesystem::create_directory(folder_ / "summary");
    WriteFile(folder_ / "summary/sum1190.txt",
              Heading("11/28/90") + LotLineText("L0042", "11/28", "AB1", 12, 10, 2) + "\r\n");
    WriteFile(folder_ / "summary/sum1290.txt",
              Heading("12/03/90") + Lines({LotLineText("L0042", "12/03", "AB1", 20, 17, 3),
                                           LotLineText("L0043", "12/03", "AB1", 5, 5, 0),
                                           LotLineText("L0043", "12/04", "AB1", 9, 8, 1)}));
    // December is the newest month here, so Enter picks it, and November is read only for its
    // earlier lines.
    toolstest::Ended ended = toolstest::Run(Station(), "\nx");
    EXPECT_EQ(ended.status, 0);
    const std::string& out = ended.output;
    EXPECT_NE(out.find("Summary report summary/sum1290.txt (Dec 1990)"), std::string::npos) << out;
    // L0042 adds 20 - 12 = 8 tested and 17 - 10 = 7 passed since November, and L0043 its last
    // line's 9 and 8: 17 tested, 15 passed, 88.2 %.
    EXPECT_NE(out.find("Total, 2 lots         17    15     2"), std::string::npos) << out;
    EXPECT_NE(out.find("   L0042  85.0 %      L0043  88.9 %"), std::string::npos) << out;
    EXPECT_NE(out.find("L0043: lines 5, 6"), std::string::npos) << out;
    EXPECT_NE(out.find("L0042 (12 tested in sum1190.txt, 8 since)"), std::string::npos) << out;
    EXPECT_NE(out.find("All lots: 17 tested, 15 passed, 2 failed; pass yield 88.2 %."),
              std::string::npos)
        << out;
}

TEST_F(Sumprint, NumberPicksAMonthAndAWrongNumberIsAskedAgain) {
    AddReports();
    // Only two reports are listed, so 7 is refused and the question comes again; 2 then picks
    // December.
    toolstest::Ended ended = toolstest::Run(Station(), "7\n2\nx");
    EXPECT_EQ(ended.status, 0);
    EXPECT_NE(ended.output.find("There is no report 7."), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("All lots: 36 tested, 33 passed, 3 failed; pass yield 91.7 %."),
              std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find("   L0044 12/05 AB1    7   garb\n"), std::string::npos);
}

TEST_F(Sumprint, QuitLeavesAtOnce) {
    AddReports();
    // With a working spooler in place, the missing spool file shows that nothing was printed, not
    // that nothing could be.
    AddSpooler("lp", 0);
    toolstest::Ended ended = toolstest::Run(Station(), "q");
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.output.find("Summary report"), std::string::npos) << ended.output;
    EXPECT_FALSE(toolstest::Exists(folder_ / "spooled.txt"));
}

// The spooler is the name its script is given in the bin folder, the status is what the script
// exits with, and the text is what the program must then tell the operator.
struct SpoolerCase {
    const char* name;
    const char* spooler;
    int status;
    const char* said;
};

void PrintTo(const SpoolerCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the parameter from WithParamInterface because Sumprint already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class SumprintSpooler : public Sumprint, public testing::WithParamInterface<SpoolerCase> {};

TEST_P(SumprintSpooler, GetsTheReportOnItsInputAndTheFilesStayAsTheyWere) {
    AddReports();
    AddSpooler(GetParam().spooler, GetParam().status);
    // Taken before the run, to be compared with the file's time and bytes after it.
    struct stat before;
    stat((folder_ / "summary/sum1290.txt").c_str(), &before);
    std::string original = FileBytes(folder_ / "summary/sum1290.txt");
    // Lets the clock move on, so that a rewrite of the file would get a later time than the one
    // just read, even if it wrote the same bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    toolstest::Ended ended = toolstest::Run(Station(), "2\nx");
    EXPECT_EQ(ended.status, 0);
    EXPECT_NE(ended.output.find(GetParam().said), std::string::npos) << ended.output;
    // The spooler's own message must reach the operator's screen too, also when it refuses the
    // report.
    EXPECT_NE(ended.output.find(std::string(GetParam().spooler) + ": request id is station-1"),
              std::string::npos)
        << ended.output;
    std::string spooled = FileBytes(folder_ / "spooled.txt");
    // The page's heading, then the report as shown.
    std::size_t heading = spooled.find("\n\n");
    ASSERT_NE(heading, std::string::npos) << spooled;
    spooled.erase(0, heading + 2);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(spooled.rfind("Summary report summary/sum1290.txt (Dec 1990)\n", 0), 0u) << spooled;
    EXPECT_NE(spooled.find("\n   L0045 12/31 AB1     4     3     1"), std::string::npos) << spooled;
    EXPECT_NE(spooled.find("All lots: 36 tested, 33 passed, 3 failed; pass yield 91.7 %.\n"),
              std::string::npos)
        << spooled;
    // The final line feed is left out of the comparison; everything before it must stand on the
    // screen in one piece.
    EXPECT_NE(ended.output.find(spooled.substr(0, spooled.size() - 1)), std::string::npos)
        << "the printed copy is the report shown";

    struct stat after;
    stat((folder_ / "summary/sum1290.txt").c_str(), &after);
    EXPECT_EQ(FileBytes(folder_ / "summary/sum1290.txt"), original);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Whole seconds alone would miss a rewrite within the same second.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A printed page names the station it came from and when it was printed,
// and so does the print job's title; the screen shows the report alone.
struct StationCase {
    const char* name;
    // Unset and set but empty are different states for the program's environment, and both must
    // lead to the host's name.
    std::optional<std::string> setting;  // ZQ_STATION; nullopt: unset
    bool fromHost;                       // the station is named by the host's name
    const char* spooler;
    const char* shown = nullptr;         // the name as printed, when not the setting
};

void PrintTo(const StationCase& c, std::ostream* os) {
    *os << c.name;
}

class SumprintPrintout : public Sumprint, public testing::WithParamInterface<StationCase> {};

TEST_P(SumprintPrintout, SaysWhereAndWhenItWasPrinted) {
    const StationCase& c = GetParam();
    // Zero-filled and passed one byte short, so the name is terminated even if gethostname cuts it
    // off.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The setting is read only when the case neither uses the host's name nor gives a printed
    // form, so the case with an unset variable doesn't reach it.
    std::string station = c.fromHost ? host : c.shown ? c.shown : *c.setting;
    AddReports();
    AddSpooler(c.spooler, 0);
    Launch launch = Station();
    launch.environment["ZQ_STATION"] = c.setting;
    // The zone is fixed so that the page's time ends in UTC and timegm can turn it back into the
    // same clock as std::time.
    launch.environment["TZ"] = "UTC";
    // The printed time has whole seconds, as these two have, so it must lie between them with both
    // ends allowed.
    std::time_t before = std::time(nullptr);
    toolstest::Ended ended = toolstest::Run(launch, "2\nx");
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(ended.status, 0) << ended.output;

    std::istringstream page(FileBytes(folder_ / "spooled.txt"));
    std::string first, second, third, fourth;
    std::getline(page, first);
    std::getline(page, second);
    std::getline(page, third);
    std::getline(page, fourth);
    EXPECT_EQ(first, "ZQ410 test station " + station);
    std::tm printed{};
    const char* end = strptime(second.c_str(), "Printed %Y-%m-%d %H:%M:%S UTC", &printed);
    // strptime gives null if the line doesn't fit and otherwise the place where it stopped; only
    // the end of the string means that nothing follows the time.
    ASSERT_TRUE(end && *end == '\0') << second;
    std::time_t at = timegm(&printed);
    EXPECT_TRUE(at >= before && at <= after) << second;
    EXPECT_EQ(third, "");
    EXPECT_EQ(fourth, "Summary report summary/sum1290.txt (Dec 1990)");
    EXPECT_EQ(ended.output.find(first), std::string::npos) << "the heading is the page's only";

    // lp takes the job's title after -t and lpr after -J. The script writes one argument to a
    // line, so the comparison also proves that the title came as a single argument and that there
    // were no others.
    std::string title = std::string(c.spooler) == "lpr" ? "-J" : "-t";
    EXPECT_EQ(FileBytes(folder_ / "spooled.txt.arguments"),
              title + "\nZQ410 summary sum1290.txt, " + station + "\n");
}

// The two station cases cover both title options. In the Latin-1 case the byte E9 doesn't form
// valid UTF-8 and becomes the replacement character, the bytes EF BF BD, while the control byte 01
// becomes a question mark.
INSTANTIATE_TEST_SUITE_P(
    Stations, SumprintPrintout,
    testing::Values(StationCase{"ZqStationLp", "LINE1-ST04", false, "lp"},
                    StationCase{"ZqStationLpr", "LINE1-ST04", false, "lpr"},
                    StationCase{"HostName", std::nullopt, true, "lp"},
                    StationCase{"EmptyIsTheHostName", "", true, "lp"},
                    // Named as the board records name it: UTF-8, control characters '?'.
                    StationCase{"Latin1AsTheRecordsWriteIt", "ST\xe9\x01", false, "lp",
                                "ST\xef\xbf\xbd?"}),
    [](const testing::TestParamInfo<StationCase>& info) { return std::string(info.param.name); });

// The refusing spooler goes through the same checks as the others: the program still ends with
// status 0, and the report's file stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Spoolers, SumprintSpooler,
    testing::Values(
        SpoolerCase{"Lp", "lp", 0, "The report summary/sum1290.txt was sent to the printer (lp)."},
        SpoolerCase{"Lpr", "lpr", 0,
                    "The report summary/sum1290.txt was sent to the printer (lpr)."},
        SpoolerCase{"Refusing", "lp", 1, "The print spooler lp refused the report (status 1)"}),
    [](const testing::TestParamInfo<SpoolerCase>& info) { return std::string(info.param.name); });

TEST_F(Sumprint, SpoolerInARelativePathFolderIsNotRun) {
    AddReports();
    AddSpooler("lp", 0);
    Launch launch = Station();
    // The program runs in the folder that holds bin, so the first entry would reach the lp script
    // if relative entries were followed. The empty entry and the dot both mean the current folder.
    launch.environment["PATH"] = "bin::.";
    toolstest::Ended ended = toolstest::Run(launch, "\nx");
    EXPECT_NE(ended.output.find("No print spooler"), std::string::npos) << ended.output;
    EXPECT_FALSE(toolstest::Exists(folder_ / "spooled.txt"));
}

// With folder set, the summary folder exists but holds only a file that is no report; otherwise
// there is no such folder at all.
struct NothingCase {
    const char* name;
    bool folder;
    const char* said;
};

void PrintTo(const NothingCase& c, std::ostream* os) {
    *os << c.name;
}

class SumprintWithoutReports : public Sumprint, public testing::WithParamInterface<NothingCase> {};

TEST_P(SumprintWithoutReports, SaysSoWaitsForAKeyAndEndsWell) {
    if (GetParam().folder) {
        std::filesystem::create_directory(folder_ / "summary");
        WriteFile(folder_ / "summary/readme.txt", "not a report");
    }
    Launch launch = Station();
    // The test needs a terminal it can hold open: the program must be seen waiting while no key
    // has come.
    launch.input = Launch::kTerminal;
    toolstest::Process program(launch);
    ASSERT_TRUE(program.WaitForOutput("Press any key to return")) << program.output();
    EXPECT_NE(program.output().find(GetParam().said), std::string::npos) << program.output();
    // Time enough for a program that doesn't wait to end, which the next check would then notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.Running()) << "it waits for the key";
    program.Send("x");
    EXPECT_EQ(program.Wait(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SumprintWithoutReports,
    testing::Values(NothingCase{"NoFolder", false, "There is no summary folder here"},
                    NothingCase{"NoReports", true, "The summary folder holds no reports"}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

// Forty lots fill more than one page. After them come a line of 130 letters, wider than the
// screen, and a line of escape sequences that would set a title and clear the screen if they were
// sent on as they are.
TEST_F(Sumprint, KeepsWithinEightyColumnsAndShowsNoControlBytes) {
    std::filesystem::create_directory(folder_ / "summary");
    std::string text = Heading("05/01/91");
    for (int i = 0; i < 40; ++i) {
        char lot[16];
        std::snprintf(lot, sizeof lot, "LOT%03d", i);
        text += LotLineText(lot, "05/01", "AB1", 10, 9, 1) + "\r\n";
    }
    text += std::string(130, 'W') + "\r\n" + "\x1b]0;title\x07\x1b[2J\r\n";
    WriteFile(folder_ / "summary/sum0591.txt", text);
    Launch launch = Station();
    launch.input = Launch::kTerminal;
    toolstest::Process program(launch);
    ASSERT_TRUE(program.WaitForOutput("Report: ")) << program.output();
    // Enter as a terminal's keyboard sends it, a carriage return; it picks the only report.
    program.Send("\r");
    ASSERT_TRUE(program.WaitForOutput("-- More")) << program.output();
    EXPECT_EQ(program.output().find("LOT039"), std::string::npos) << "a page at a time";
    program.Send(" ");
    // The second page ends right between LOT038 and LOT039. More or fewer lines above the lots, or
    // another page height, would move that break and the names checked here.
    ASSERT_TRUE(program.WaitForOutput("LOT038")) << program.output();
    EXPECT_EQ(program.output().find("LOT039"), std::string::npos) << "the next page only";
    program.Send("q");  // runs on to the end
    ASSERT_TRUE(program.WaitForOutput("LOT039")) << program.output();
    ASSERT_TRUE(program.WaitForOutput("Press any key to return")) << program.output();
    program.Send("x");
    EXPECT_EQ(program.Wait(3000), 0);
    // The two escape bytes and the bell between them are each shown as a question mark, and the
    // printable rest of the line stays.
    EXPECT_NE(program.output().find("?]0;title??[2J"), std::string::npos);
    // The forty lots at 10 tested, 9 passed and 1 failed add up to this, and the two damaged lines
    // add nothing.
    EXPECT_NE(program.output().find("All lots: 400 tested, 360 passed, 40 failed"),
              std::string::npos);

    // The screen as the operator sees it: the program's own escapes clear
    // the screen and the line; everything else is text.
    std::string plain;
    const std::string& out = program.output();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            // Skips to the letter that ends the sequence, such as the J of a clear screen. A
            // sequence ending in another letter would swallow text up to the next H, J or K, so
            // new kinds of escapes in the program need to be added here.
            std::size_t end = out.find_first_of("HJK", i);
            ASSERT_NE(end, std::string::npos);
            i = end;
            plain += '\n';
            continue;
        }
        // A carriage return puts the cursor back in the first column, so what follows is measured
        // as a new line.
        plain += out[i] == '\r' ? '\n' : out[i];
    }
    std::size_t start = 0;
    while (start < plain.size()) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        // The full eighty columns are allowed here, as this covers prompts and page marks as well
        // as the report.
        EXPECT_LE(end - start, 80u) << plain.substr(start, end - start);
        start = end + 1;
    }
}

// The program takes no arguments; one too many gives the usage text and status 2, with no report
// asked for.
TEST_F(Sumprint, ArgumentsGiveUsage) {
    Launch launch = Station();
    launch.argv.push_back("extra");
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 2);
    EXPECT_NE(ended.output.find("Usage: sumprint.exe"), std::string::npos);
}

}  // namespace
