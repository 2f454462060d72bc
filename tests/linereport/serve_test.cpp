// linereport serve over station directories that the station wrote to
// today: the live page in headless Chromium, the answers to requests, the
// watching of the directories and a database that goes away.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "browser.h"
#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "live_fixture.h"
#include "records.h"
#include "report.h"
#include "store.h"
#include "summaries.h"

namespace {

using linereport::Record;
using linetest::Counted;
using linetest::RecordFile;
using linetest::RecordsOf;
using linetest::Served;
using linetest::SizeOf;
using linetest::Split;
using linetest::kRows;
using linetest::TempFolder;
using linetest::WaitFor;
using linetest::LiveLine;
using linetest::kOddName;
using linetest::kScriptLot;
using linetest::MakeOld;
using nlohmann::json;

// What the row of a station shows, from its records: the row's class, the
// station with its directory, lot, board, the last attempt, its end, today's
// boards and yield.
std::vector<std::string> Expected(const std::string& dir, const std::string& kind) {
    std::vector<Record> records = RecordsOf(dir);
    const Record& last = records.back();
    auto [tested, passed] = Counted(records);
    std::string result = last.label == board_record::Label::kQaOk ? "passed" : "failed";
    return {kind,
            last.station + dir,
            last.lot,
            std::to_string(last.board),
            result,
            last.date + " " + last.end,
            std::to_string(tested),
            linereport::Percent(passed, tested) + " %"};
}

std::vector<std::string> Head(std::vector<std::string> cells) {
    if (cells.size() > 8) cells.resize(8);
    return cells;
}

TEST_F(LiveLine, ThePageInChromiumFollowsTheLine) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    linetest::Browser browser(folder / "profile");
    ASSERT_TRUE(browser.Open(served.Url())) << browser.Problem();
    std::vector<std::vector<std::string>> rows;
    auto rowsAre = [&](const std::vector<std::string>& first,
                       const std::vector<std::string>& second) {
        rows = Split(browser.Text(kRows));
        return rows.size() == 2 && Head(rows[0]) == first && Head(rows[1]) == second;
    };
    std::vector<std::string> working = Expected(one, ""), silent = Expected(two, "silent");
    EXPECT_TRUE(WaitFor([&] { return rowsAre(working, silent); }))
        << browser.Problem() << "\n" << browser.Text(kRows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at(8), "at work");
    // Every time in one format, the records' 24-hour clock.
    std::string updated = browser.Text("document.getElementById('updated').textContent");
    EXPECT_TRUE(std::regex_match(updated, std::regex("today " + linetest::Today() +
                                                     "; updated [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << updated;
    EXPECT_TRUE(std::regex_match(rows[0].at(5), std::regex(R"(\d{4}-\d\d-\d\d [0-2]\d:[0-5]\d:[0-5]\d)")))
        << rows[0].at(5);
    EXPECT_EQ(rows[1].at(8).rfind("silent for 2", 0), 0u) << rows[1].at(8);  // 20 minutes, or a little more
    // The lot typed as a script is a text of the page, and ran nowhere.
    EXPECT_EQ(rows[1].at(2), kScriptLot);
    EXPECT_EQ(browser.Text("String(document.querySelectorAll('script').length)"), "1");
    EXPECT_EQ(browser.Text("String(typeof window.alert)"), "function");
    // The picture the README shows is this one.
    std::string shot = ZQ_LIVE_SCREENSHOT;
    ASSERT_TRUE(browser.Screenshot(shot, 1100, 330)) << browser.Problem();
    EXPECT_EQ(linetest::ReadFile(shot).substr(1, 3), "PNG");

    // A record written shows within 5 seconds, while the station goes on.
    AnotherBoard([&](auto written) {
        std::vector<std::string> next = Expected(one, "");
        ASSERT_NE(next, working);
        EXPECT_TRUE(WaitFor([&] { return rowsAre(next, silent); })) << browser.Text(kRows);
        EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count(),
                  5.0);
    });

    // A station directory removed is shown so, and the rest goes on.
    std::filesystem::remove_all(two);
    EXPECT_TRUE(WaitFor([&] {
        rows = Split(browser.Text(kRows));
        return rows.size() == 2 && rows[1].size() > 8 &&
               rows[1][8].find("the directory is not there") == 0;
    })) << browser.Text(kRows);
    EXPECT_NE(rows[1][0].find("trouble"), std::string::npos);
    AnotherBoard();
    std::vector<std::string> after = Expected(one, "");
    EXPECT_TRUE(WaitFor([&] {
        rows = Split(browser.Text(kRows));
        return !rows.empty() && Head(rows[0]) == after;
    })) << browser.Text(kRows);

    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

struct Asked {
    const char* method;
    const char* path;
    int status;
};

TEST_F(LiveLine, EveryRequestGetsItsStatus) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const Asked asked[] = {
        {"GET", "/", 200},         {"HEAD", "/", 200},
        {"GET", "/live.js", 200},  {"GET", "/live.json", 200},
        {"GET", "/report", 200},   {"GET", "/report?from=2026-01-01&station=ST-1", 200},
        {"GET", "/report?from=1.1.2026", 400},
        {"GET", "/nope", 404},     {"GET", "/live.json/more", 404},
        {"GET", "/../etc/passwd", 404},
        {"POST", "/", 405},        {"PUT", "/live.json", 405},
        {"DELETE", "/report", 405}, {"OPTIONS", "/", 405},
        {"PATCH", "/nope", 405},   {"BREW", "/", 405},
    };
    for (const Asked& a : asked) {
        httplib::Request request;
        request.method = a.method;
        request.path = a.path;
        if (request.method != "GET" && request.method != "HEAD") request.body = "x=1";
        httplib::Result answer = served.Client().send(request);
        ASSERT_TRUE(answer) << a.method << " " << a.path;
        EXPECT_EQ(answer->status, a.status) << a.method << " " << a.path;
        if (a.status == 405) {
            EXPECT_EQ(answer->get_header_value("Allow"), "GET, HEAD");
        }
        if (request.method == "HEAD") {
            EXPECT_EQ(answer->body, "");
        }
    }
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// What came from a station or an operator stands in the answers as text.
TEST_F(LiveLine, TextsFromTheStationsAreEscaped) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    json live;
    ASSERT_TRUE(WaitFor([&] {
        live = served.Live();
        return live.is_object() && live["stations"][1]["tested"] == 1;
    })) << live.dump();
    EXPECT_EQ(live["stations"][1]["lot"], kScriptLot);
    EXPECT_EQ(live["stations"][1]["station"], kOddName);
    std::string raw = served.Client().Get("/live.json")->body;
    for (const char* markup : {"<", ">", "&"}) EXPECT_EQ(raw.find(markup), std::string::npos);

    std::string page = served.Client().Get("/report")->body;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("ST-2 &lt;b&gt;&quot;&amp;&#39;\\"), std::string::npos);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

struct Silence {
    std::vector<std::string> options;
    bool silent;  // ST-2, whose last record is 20 minutes old
};

TEST_F(LiveLine, AStationWithoutARecordForLongIsSilent) {
    const Silence cases[] = {{{}, true}, {{"--silent", "30"}, false}, {{"--silent", "19.5"}, true}};
    for (const Silence& c : cases) {
        std::vector<std::string> options = {"--database", folder / "line.db"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Served served(options, {one, two});
        ASSERT_TRUE(served.Up()) << served.Err();
        ASSERT_TRUE(served.Loaded()) << served.Err();
        json live = served.Live();
        EXPECT_EQ(live["stations"][0]["silent"], false);
        EXPECT_EQ(live["stations"][1]["silent"], c.silent) << testing::PrintToString(c.options);
        EXPECT_GE(live["stations"][1]["quietSeconds"].get<long>(), 20 * 60);
        EXPECT_EQ(served.Stop(), 0) << served.Err();
    }
}

struct Watching {
    const char* mode;
    std::vector<std::string> options;
};

// Told of the change, or looking at the sizes every second: either way the
// new record is loaded and shown.
TEST_F(LiveLine, ANewRecordIsLoadedAsItComes) {
    const Watching modes[] = {{"inotify", {}}, {"poll", {"--poll"}}};
    for (const Watching& m : modes) {
        std::vector<std::string> options = {"--database", folder / (std::string(m.mode) + ".db")};
        options.insert(options.end(), m.options.begin(), m.options.end());
        Served served(options, {one, two});
        ASSERT_TRUE(served.Up()) << served.Err();
        json live;
        auto shows = [&](const std::vector<Record>& records) {
            live = served.Live();
            return live.is_object() && live["stations"][0]["tested"] == Counted(records).first &&
                   live["stations"][0]["board"] == records.back().board;
        };
        ASSERT_TRUE(WaitFor([&] { return shows(RecordsOf(one)); })) << live.dump();
        EXPECT_EQ(live["stations"][0]["watch"], m.mode);
        AnotherBoard();
        std::vector<Record> now = RecordsOf(one);
        EXPECT_TRUE(WaitFor([&] { return shows(now); })) << m.mode << ": " << live.dump();
        EXPECT_EQ(served.Stop(), 0) << served.Err();
    }
}

// The database stops: the page says so and still follows the stations'
// files; the report cannot be made meanwhile.
TEST_F(LiveLine, ADatabaseThatGoesAwayIsShown) {
    auto server = std::make_unique<linetest::PostgresServer>();
    ASSERT_TRUE(server->Running()) << server->Problem();
    Served served({"--database", server->Uri()}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    json live;
    ASSERT_TRUE(WaitFor([&] {
        live = served.Live();
        return live.is_object() && live["stations"][0]["tested"] == Counted(RecordsOf(one)).first;
    })) << live.dump();
    EXPECT_EQ(live["database"]["ok"], true);
    EXPECT_EQ(served.Client().Get("/report")->status, 200);
    // The server's reader cannot write.
    EXPECT_THROW(linereport::OpenReader(server->Uri())->Run("CREATE TABLE t (a INTEGER)"),
                 linereport::DatabaseError);

    server.reset();
    ASSERT_TRUE(WaitFor([&] {
        live = served.Live();
        return live.is_object() && live["database"]["ok"] == false;
    })) << live.dump();
    EXPECT_NE(live["database"]["problem"], "");
    EXPECT_EQ(live["stations"][0]["tested"], nullptr);
    AnotherBoard();
    int board = RecordsOf(one).back().board;
    EXPECT_TRUE(WaitFor([&] {
        live = served.Live();
        return live.is_object() && live["stations"][0]["board"] == board;
    })) << live.dump();
    EXPECT_EQ(served.Client().Get("/report")->status, 503);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

TEST(Reader, CannotWriteToAnSqliteFile) {
    TempFolder folder;
    linereport::OpenSqlite(folder / "line.db")->Run("CREATE TABLE t (a INTEGER)");
    auto reader = linereport::OpenReader(folder / "line.db");
    EXPECT_EQ(reader->Query("SELECT COUNT(*) FROM t")[0][0], "0");
    EXPECT_THROW(reader->Run("INSERT INTO t VALUES (1)"), linereport::DatabaseError);
}

TEST_F(LiveLine, WrongArgumentsAndATakenPortEndIt) {
    const std::string program = ZQ_LINEREPORT;
    const std::vector<std::vector<std::string>> wrong = {
        {"serve"},
        {"serve", "--listen", "8410", one},
        {"serve", "--listen", "127.0.0.1:99999", one},
        {"serve", "--listen", "::1:8410", one},
        {"serve", "--silent", "0", one},
        {"serve", "--silent", "ten", one},
        {"serve", "--allow-host", "line 1/evil", one},
        {"serve", "--allow-host"},
        {"serve", "--report-seconds", "0", one},
        {"serve", "--report-seconds", "a minute", one},
        {"serve", "--bogus", one},
        {"serve", RecordFile(one)},
    };
    for (const auto& args : wrong) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        linetest::Finished f = linetest::Run(argv);
        EXPECT_EQ(f.status, 2) << testing::PrintToString(args);
        EXPECT_NE(f.err.find("linereport serve: "), std::string::npos) << f.err;
    }
    Served first({"--database", folder / "line.db"}, {one});
    ASSERT_TRUE(first.Up()) << first.Err();
    std::string address = first.Url().substr(7);  // 127.0.0.1:PORT/
    address.pop_back();
    linetest::Finished second = linetest::Run(
        {program, "serve", "--database", folder / "other.db", "--listen", address, one});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("cannot listen on " + address), std::string::npos) << second.err;
    EXPECT_EQ(first.Stop(), 0) << first.Err();
}

// A station name written in two directories is warned of, naming both.
TEST_F(LiveLine, ANameFromTwoDirectoriesIsWarnedOf) {
    std::string copy = folder / "ST-1-again";
    linetest::MakeStationDirectory(copy);
    linetest::TestBoards(copy, "ST-1", "EF3\rL900\r", {true});
    Served served({"--database", folder / "line.db"}, {one, two, copy});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    json live = served.Live();
    ASSERT_EQ(live["warnings"].size(), 1u) << live.dump();
    std::string warning = live["warnings"][0];
    EXPECT_NE(warning.find(one), std::string::npos) << warning;
    EXPECT_NE(warning.find(copy), std::string::npos) << warning;
    EXPECT_NE(served.Client().Get("/report")->body.find(linereport::HtmlEscaped(warning)),
              std::string::npos);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// An earlier linereport loaded ST-1's records into the database: serve
// makes the summaries again as it starts, before it loads, and says so.
TEST_F(LiveLine, SummariesAnEarlierLinereportLeftAreMadeAgainAtTheStart) {
    {
        auto db = linereport::OpenSqlite(folder / "line.db");
        linereport::CreateSchema(db.get());
        linetest::InsertWithoutSummaries(db.get(), RecordsOf(one), folder / "earlier.db");
        ASSERT_FALSE(linereport::SummariesComplete(db.get()));
    }
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    EXPECT_NE(served.Err().find("linereport serve: the summaries were made again"),
              std::string::npos)
        << served.Err();
    EXPECT_TRUE(linereport::SummariesComplete(linereport::OpenSqlite(folder / "line.db").get()));
    EXPECT_EQ(served.Live()["stations"][0]["tested"], Counted(RecordsOf(one)).first);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// A file in the records folder that is no record file is named on its
// station's row; the station's other files load.
TEST_F(LiveLine, AFileThatIsNoRecordFileIsNamed) {
    int tested = Counted(RecordsOf(one)).first;
    linetest::WriteFile(one + "/records/rec0199.csv", "not,a,header\r\n");
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    json live = served.Live();
    std::string problem = live["stations"][0]["problem"];
    EXPECT_NE(problem.find("rec0199.csv: "), std::string::npos) << problem;
    EXPECT_EQ(live["stations"][0]["tested"], tested);
    EXPECT_EQ(live["stations"][0]["lot"], "L100");
    EXPECT_EQ(live["stations"][1]["problem"], "");
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* problem;  // what the station's row says of it, after its path
};

// A FIFO or an oversized file named as a record file is that file's problem
// alone: nothing waits on it or takes all memory, and the station's other
// files load.
TEST_F(LiveLine, ABadRecordFileCostsOnlyItself) {
    const BadFile cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         ": not a regular file"},
        {"a sparse 5 GB file",
         [](const std::string& path) {
             linetest::WriteFile(path, "");
             ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
         },
         ": larger than 256 MiB"},
    };
    std::vector<Record> records = RecordsOf(one);
    for (const BadFile& c : cases) {
        std::string bad = one + "/records/rec0199.csv";
        c.make(bad);
        Served served({"--database", folder / (std::string(c.name) + ".db")}, {one, two});
        ASSERT_TRUE(served.Up()) << served.Err();
        ASSERT_TRUE(served.Loaded()) << c.name << ": " << served.Err();
        json live = served.Live();
        std::string problem = live["stations"][0]["problem"];
        EXPECT_EQ(problem.rfind(bad + c.problem, 0), 0u) << c.name << ": " << problem;
        EXPECT_EQ(live["stations"][0]["tested"], Counted(records).first) << c.name;
        EXPECT_EQ(live["stations"][0]["board"], records.back().board) << c.name;
        EXPECT_EQ(live["stations"][1]["tested"], 1) << c.name;
        EXPECT_EQ(served.Stop(), 0) << served.Err();
        std::filesystem::remove(bad);
    }
}

// The current lot and board are those of the newest record by its own date
// and time: an older month's file touched into the future changes nothing.
TEST_F(LiveLine, AnOlderFileTouchedIntoTheFutureIsNotTheCurrentOne) {
    std::string current = RecordFile(one);
    std::string bytes = linetest::ReadFile(current);
    std::size_t header = bytes.find('\n') + 1, first = bytes.find('\n', header) + 1;
    std::string older = one + "/records/rec0126.csv";  // its first board only
    linetest::WriteFile(older, bytes.substr(0, first));
    MakeOld(older, -24 * 60);
    std::vector<Record> records = RecordsOf(one);
    ASSERT_NE(records.front().board, records.back().board);
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    json live = served.Live();
    EXPECT_EQ(live["stations"][0]["board"], records.back().board) << live.dump();
    EXPECT_EQ(live["stations"][0]["lot"], "L100");
    EXPECT_EQ(live["stations"][0]["problem"], "");
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

}  // namespace
