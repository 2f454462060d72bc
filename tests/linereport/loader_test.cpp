// Loading several sources: on PostgreSQL over more than one connection at
// once, saying what each file gave in the order of the sources, as a load
// on one connection says it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "generated.h"
#include "loader.h"
#include "same_report.h"
#include "store.h"

namespace {

using linereport::OrderedOutput;
using linetest::TempFolder;

// A source's line (or, without one, its end) and what has been said after it.
struct Event {
    std::size_t source;
    const char* line;  // nullptr: the source is done
    const char* said;
};

struct OutputCase {
    const char* name;
    std::vector<Event> events;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class Output : public testing::TestWithParam<OutputCase> {};

TEST_P(Output, GoesOutInTheOrderOfTheSources) {
    std::string said;
    OrderedOutput out(3, [&](const std::string& line) { said += line; });
    for (const Event& e : GetParam().events) {
        if (e.line)
            out.Say(e.source, e.line);
        else
            out.Finish(e.source);
        EXPECT_EQ(said, e.said) << "after " << (e.line ? e.line : "the end of ") << e.source;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Output,
    testing::Values(
        OutputCase{"OneAfterAnother",
                   {{0, "a", "a"}, {0, "b", "ab"}, {0, nullptr, "ab"}, {1, "c", "abc"},
                    {1, nullptr, "abc"}, {2, "d", "abcd"}}},
        // The first source's lines go out as they come, a later one's wait for it.
        OutputCase{"ALaterSourceWaits",
                   {{1, "c", ""}, {0, "a", "a"}, {1, nullptr, "a"}, {0, "b", "ab"},
                    {0, nullptr, "abc"}, {2, "d", "abcd"}}},
        OutputCase{"SourcesDoneBehindTheFirstGoOutTogether",
                   {{2, "e", ""}, {2, nullptr, ""}, {1, "d", ""}, {1, nullptr, ""},
                    {0, nullptr, "de"}}},
        OutputCase{"ASourceThatSaysNothing",
                   {{0, nullptr, ""}, {1, "x", "x"}, {2, "y", "x"}, {1, nullptr, "xy"}}}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// What a load of the sources says, line by line; the connections it used.
std::vector<std::string> Said(linereport::Database* db, const std::string& address,
                              const std::vector<std::string>& sources, bool* good,
                              std::size_t* connections = nullptr) {
    std::vector<std::string> lines;
    *good = linereport::LoadSources(
        db, address, sources, [&](const std::string& line) { lines.push_back(line); },
        connections);
    return lines;
}

// A line's station directories (and a folder that is none, one without
// records): the server, loading them over two connections at once, says
// what SQLite says loading them one after another, and counts each record
// once. Loaded again with nothing new, they cost no second connection.
TEST(Sources, LoadOnAServerAsOneAfterAnother) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    TempFolder folder;
    std::vector<linereport::Record> records = linetest::GenerateAttempts(6, 40, 30, 28);
    std::vector<std::string> sources = linetest::WriteStations(folder / "line", records);
    ASSERT_EQ(sources.size(), 6u);
    std::filesystem::create_directories(folder / "empty/records");
    sources.insert(sources.begin() + 2, folder / "missing");
    sources.insert(sources.begin() + 4, folder / "empty");

    auto sqlite = linereport::OpenSqlite(folder / "line.db");
    linereport::CreateSchema(sqlite.get());
    bool good = true;
    std::vector<std::string> oneAfterAnother = Said(sqlite.get(), folder / "line.db", sources, &good);
    EXPECT_FALSE(good);  // the folder that is none
    ASSERT_EQ(oneAfterAnother.size(), 6u * 2 + 2);  // each station's two months, two folders

    auto db = linereport::OpenPostgres(server.Uri());
    linereport::CreateSchema(db.get());
    std::size_t connections = 0;
    EXPECT_EQ(Said(db.get(), server.Uri(), sources, &good, &connections), oneAfterAnother);
    EXPECT_EQ(connections, 2u);
    EXPECT_FALSE(good);
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts")[0][0], std::to_string(records.size()));
    linetest::ExpectSummariesAgree(db.get(), records.front().station, "two connections");

    std::vector<std::string> again = Said(db.get(), server.Uri(), sources, &good, &connections);
    EXPECT_EQ(connections, 1u);
    EXPECT_EQ(again.size(), oneAfterAnother.size());
    for (const std::string& line : again)
        EXPECT_TRUE(line.find("(unchanged)") != std::string::npos ||
                    line.rfind("linereport: ", 0) == 0)
            << line;
}

// A server that gives the loader's user one connection: the load goes on
// with the one it has.
TEST(Sources, LoadOnOneConnectionWhenTheServerGivesNoMore) {
    linetest::PostgresServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    auto admin = linereport::OpenPostgres(server.Uri());
    admin->Run("CREATE ROLE alone LOGIN CONNECTION LIMIT 1");
    admin->Run("CREATE DATABASE alone OWNER alone");
    std::string uri = server.Uri();
    uri = uri.substr(0, uri.rfind('/') + 1) + "alone";
    uri.replace(uri.find("postgres@"), std::string("postgres@").size(), "alone@");
    TempFolder folder;
    std::vector<linereport::Record> records = linetest::GenerateAttempts(3, 40, 20, 29);
    std::vector<std::string> sources = linetest::WriteStations(folder.Path(), records);

    auto db = linereport::OpenPostgres(uri);
    EXPECT_THROW(linereport::OpenPostgres(uri), linereport::DatabaseError);  // the limit holds
    linereport::CreateSchema(db.get());
    bool good = false;
    std::size_t connections = 0;
    std::vector<std::string> said = Said(db.get(), uri, sources, &good, &connections);
    EXPECT_TRUE(good);
    EXPECT_EQ(connections, 1u);
    EXPECT_EQ(said.size(), 6u);  // each station's two months
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM attempts")[0][0], std::to_string(records.size()));
}

}  // namespace
