// linereport's refusals of what it cannot use: each said plainly, exit 2,
// and no file made; and the days it must still take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "store.h"

namespace {

using linetest::Finished;
using linetest::TempFolder;

const std::string kProgram = ZQ_LINEREPORT;

// In() replaces only the first mark in a text, so an argument or an expected message can hold at
// most one.
constexpr char kHere[] = "{dir}";

// The text with {dir} standing for the folder's path.
std::string In(const TempFolder& folder, std::string text) {
    // A text without the mark comes back as it was. The length is sizeof less one because the
    // array's size counts the closing NUL, which is not in the text.
    if (std::size_t at = text.find(kHere); at != std::string::npos)
        text.replace(at, sizeof kHere - 1, folder.Path());
    return text;
}

// Runs linereport in the folder.
Finished RunIn(const TempFolder& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kProgram};
    for (const std::string& a : arguments) argv.push_back(In(folder, a));
    // The program starts inside the folder, so a file it made under a relative name, such as the
    // default linereport.db, would land where Entries() sees it. The working directory belongs to
    // the whole process, so it is put back before the caller's TempFolder goes away.
    std::string before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    Finished f = linetest::Run(argv);
    std::filesystem::current_path(before);
    return f;
}

// Bare names without the folder, in whatever order the system lists them; subfolders are not
// entered.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// One command line and the start of its refusal. The text in said follows "linereport: " and is
// matched as a prefix, so it may stop early where the rest is not fixed.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* said;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failing case
// would show the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, SaysWhyAndMakesNoFile) {
    TempFolder folder;
    // This folder gives the AFolder case something to name, and is the one entry that may be left
    // after the run.
    std::filesystem::create_directory(folder / "records");
    Finished f = RunIn(folder, GetParam().arguments);
    EXPECT_EQ(f.status, 2) << f.err;
    // The first line says why (libpq's own words end the server address's).
    EXPECT_EQ(f.err.rfind("linereport: " + In(folder, GetParam().said), 0), 0u) << f.err;
    EXPECT_NE(f.err.find("Usage: linereport"), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
    // A database created before the refusal, even an empty one, would be a second entry and fail
    // here.
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"records"});
}

// 2100 divides by 100 but not by 400, so it has no February 29. The first case passes no arguments
// and relies on the fresh folder holding no linereport.db. In UnknownOption, the --help that
// follows must not turn the refusal into a plain help text with exit 0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refuses,
    testing::Values(
        Refusal{"NothingToLoadOrReport",
                {},
                "no station directory or record file to load, and no database linereport.db to "
                "report on: give the station directories (or record files), or --database with "
                "the database that holds their records"},
        Refusal{"NoSuchDatabase",
                {"--database", "{dir}/line.db", "--from", "2026-12-01"},
                "no station directory or record file to load, and no database {dir}/line.db to "
                "report on: give the station directories (or record files), or --database with "
                "the database that holds their records"},
        Refusal{"Day32", {"--from", "2026-12-32", "{dir}"},
                "--from 2026-12-32: not a day of the calendar as YYYY-MM-DD"},
        Refusal{"February30", {"--to", "2026-02-30", "{dir}"},
                "--to 2026-02-30: not a day of the calendar as YYYY-MM-DD"},
        Refusal{"February29OfACommonYear", {"--to", "2100-02-29", "{dir}"},
                "--to 2100-02-29: not a day of the calendar as YYYY-MM-DD"},
        Refusal{"Month13", {"--from", "2026-13-01", "{dir}"},
                "--from 2026-13-01: not a day of the calendar as YYYY-MM-DD"},
        Refusal{"DosDate", {"--from", "12/03/90", "{dir}"},
                "--from 12/03/90: not a day of the calendar as YYYY-MM-DD"},
        Refusal{"FromAfterTo", {"--from", "2026-12-08", "--to", "2026-12-01", "{dir}"},
                "--from 2026-12-08 is after --to 2026-12-01: no day lies between them"},
        Refusal{"EmptyAddress", {"--database", "", "{dir}"}, "--database : an empty address"},
        Refusal{"AnotherServer", {"--database", "mysql://qa@dbhost/line1", "{dir}"},
                "--database mysql://qa@dbhost/line1: a server this program cannot use "
                "(PostgreSQL's are postgresql://...)"},
        Refusal{"UnreadableServerAddress", {"--database", "postgresql://qa@[dbhost/line1", "{dir}"},
                "--database postgresql://qa@[dbhost/line1: "},
        Refusal{"AFolder", {"--database", "{dir}/records", "{dir}"},
                "--database {dir}/records: a folder, not an SQLite file"},
        Refusal{"ADevice", {"--database", "/dev/null", "{dir}"},
                "--database /dev/null: not a regular file"},
        Refusal{"BoardZero", {"--board", "0", "{dir}"}, "--board 0: not a board number (1 to 99999)"},
        Refusal{"BoardNotANumber", {"--board", "3a", "{dir}"},
                "--board 3a: not a board number (1 to 99999)"},
        Refusal{"BlankLot", {"--lot", "  ", "{dir}"}, "--lot takes a name that is not empty"},
        Refusal{"UnknownOption", {"--from", "2026-12-01", "--bogus", "--help"},
                "unknown option: --bogus"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Days, OfTheCalendarAreTakenLeapDaysIncluded) {
    TempFolder folder;
    // The database has its tables but no records: the run then has something to report on, and the
    // exit code depends on the dates being accepted, not on what they select.
    auto db = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(db.get());
    // Closes the test's own connection before the program opens the same file.
    db.reset();
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"2028-02-29", "2028-02-29"}, {"2000-02-29", "2000-03-01"}, {"1990-12-31", ""}}) {
        std::vector<std::string> arguments = {"--database", "{dir}/line.db", "--from", from};
        // An empty second date leaves --to out altogether, so the 1990 case tests a range with no
        // end.
        if (!to.empty()) arguments.insert(arguments.end(), {"--to", to});
        Finished f = RunIn(folder, arguments);
        EXPECT_EQ(f.status, 0) << from << " " << to << ": " << f.err;
    }
}

}  // namespace
