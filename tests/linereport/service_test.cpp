// linereport serve as a service on the plant's network: clients that send
// slowly, too much or for another host, reports that take long or are
// asked many at once, the signals of a daemon, and a database file deleted
// or replaced under it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands.h"
#include "database.h"
#include "either_database.h"
#include "live_fixture.h"
#include "records.h"
#include "report.h"
#include "store.h"

namespace {

using linetest::Counted;
using linetest::LiveLine;
using linetest::RecordsOf;
using linetest::Served;
using linetest::TempFolder;
using linetest::WaitFor;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection of its own to the server, as a client that writes what it
// likes, when it likes.
class Raw {
   public:
    explicit Raw(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Raw() { close(fd_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool Connected() const { return connected_; }
    // False once the server has closed the connection.
    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }
    // Whether the server has closed its side, what it sent before kept;
    // waits at most milliseconds.
    bool Closed(int milliseconds = 0) {
        auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            char bytes[4096];
            ssize_t n = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) {
                answer_.append(bytes, std::size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, int(left.count()));
        }
    }
    // The status of the answer once the server closed the connection; 0 for none.
    int Status(int seconds = 30) {
        Closed(seconds * 1000);
        int status = 0;
        std::sscanf(answer_.c_str(), "HTTP/1.%*d %d", &status);
        return status;
    }

   private:
    int fd_ = -1;
    bool connected_ = false;
    std::string answer_;
};

// The peak of the process's resident memory, in kB.
long PeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// /live.json on a connection of its own, and how long it took.
json LiveOnce(int port, double* seconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto start = Clock::now();
    httplib::Result answer = client.Get("/live.json");
    *seconds = Since(start);
    if (!answer || answer->status != 200) return nullptr;
    return json::parse(answer->body, nullptr, false);
}

// Twenty asks of /live.json, each on a new connection, each answered within a second.
void ExpectTheLivePageAnswers(int port, const std::string& meanwhile) {
    for (int i = 0; i < 20; ++i) {
        double seconds = 0;
        json live = LiveOnce(port, &seconds);
        ASSERT_TRUE(live.is_object()) << meanwhile;
        EXPECT_LT(seconds, 1.0) << meanwhile;
    }
}

// Holds the database locked, as another program's long write would: the
// SQLite file, or on a server the table that every report reads first.
class Lock {
   public:
    explicit Lock(const std::string& address) : db_(linereport::OpenDatabase(address)) {
        if (db_->Server()) {
            db_->Run("BEGIN");
            db_->Run("LOCK TABLE station_directories IN ACCESS EXCLUSIVE MODE");
        } else {
            db_->Run("BEGIN EXCLUSIVE");
        }
    }
    void Release() {
        if (db_) db_->Run("COMMIT");
        db_.reset();
    }
    ~Lock() { Release(); }

   private:
    std::unique_ptr<linereport::Database> db_;
};

json Busy(Served& served) {
    json live = served.Live();
    return live.is_object() ? live["reports"] : json();
}

// Clients that send their head a byte at a time hold no thread: the live
// page answers beside many more of them than the server has threads, and
// each is cut off once its head has taken longer than it may.
TEST_F(LiveLine, SlowClientsDoNotStallTheLivePage) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const int kSlow = 64;
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<Raw>(served.Port()));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send("GET /live.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> done{false};
    std::atomic<int> cut{0};
    std::thread dripping([&] {
        std::vector<bool> open(kSlow, true);
        for (int at = 0; !done && cut < kSlow; at = (at + 1) % kSlow) {
            if (open[std::size_t(at)] &&
                (slow[std::size_t(at)]->Closed() || !slow[std::size_t(at)]->Send("a"))) {
                open[std::size_t(at)] = false;
                ++cut;
            }
            if (at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ExpectTheLivePageAnswers(served.Port(), "beside slow clients");
    EXPECT_TRUE(WaitFor([&] { return cut == kSlow; }, 60)) << cut << " of " << kSlow << " cut off";
    done = true;
    dripping.join();
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// Eight connections that send header lines without end are refused at the
// head's limit, and the server's memory stays where it was.
TEST_F(LiveLine, AHeaderFloodIsRefusedWithinBoundedMemory) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    long before = PeakKb(served.Pid());
    ASSERT_GT(before, 0);
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "X-Flood-" + std::to_string(i) + ": aaaaaaaaaaaaaaaa\r\n";
    std::vector<std::thread> flooding;
    std::atomic<int> stopped{0};
    for (int c = 0; c < 8; ++c) {
        flooding.emplace_back([&] {
            Raw raw(served.Port());
            raw.Send("GET /live.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            // Up to 2,000,000 lines, until the server has had enough.
            for (int i = 0; i < 1000 && raw.Send(lines); ++i) {
            }
            stopped += raw.Closed(30000) ? 1 : 0;
        });
    }
    for (std::thread& t : flooding) t.join();
    EXPECT_EQ(stopped, 8);
    long after = PeakKb(served.Pid());
    EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
    double seconds = 0;
    EXPECT_TRUE(LiveOnce(served.Port(), &seconds).is_object());
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

struct Head {
    std::string request;  // up to the empty line
    int status;
};

// Each limit of a request's head has its status, and the Host header names
// this server or is refused.
TEST_F(LiveLine, ARequestOutsideTheLimitsGetsItsStatus) {
    Served served({"--database", folder / "line.db", "--allow-host", "line1.example"}, {one});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    std::string port = std::to_string(served.Port());
    std::string manyHeaders;
    for (int i = 0; i < 101; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    const std::string get = "GET /live.json HTTP/1.1\r\n";
    const Head heads[] = {
        {get + "Host: 127.0.0.1:" + port + "\r\n", 200},
        {get + "Host: 127.0.0.1\r\n", 200},
        {get + "Host: localhost:" + port + "\r\n", 200},
        {get + "Host: LOCALHOST.\r\n", 200},
        {get + "Host: line1.example\r\n", 200},
        {get + "Host: Line1.Example:" + port + "\r\n", 200},
        {"GET /live.json HTTP/1.0\r\n", 200},
        {get + "Host: line2.example\r\n", 421},
        {get + "Host: line1.example.attacker.example\r\n", 421},
        {get + "Host: [::1]:" + port + "\r\n", 421},
        {get + "Host: 127.0.0.1:x\r\n", 421},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 414},
        {get + "Host: 127.0.0.1\r\n" + manyHeaders, 431},
        {get + "Host: 127.0.0.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n", 431},
        {get + "Host: 127.0.0.1\r\nX-Huge: " + std::string(200000, 'a') + "\r\n", 431},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n", 405},
    };
    for (const Head& h : heads) {
        Raw raw(served.Port());
        raw.Send(h.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(raw.Status(), h.status) << h.request.substr(0, 200);
    }
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// Reports of many ranges at once are made two at a time while the rest
// wait, and the live page answers all the while.
TEST_F(LiveLine, ManyReportsWaitWhileTheLivePageAnswers) {
    std::string file = folder / "line.db";
    Served served({"--database", file}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const int kRanges = 20;
    std::vector<int> statuses(kRanges, 0);
    std::vector<std::thread> asking;
    {
        Lock lock(file);  // every report waits for the file
        for (int i = 0; i < kRanges; ++i) {
            asking.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", served.Port());
                client.set_read_timeout(60, 0);
                std::string to = (i < 9 ? "2030-01-0" : "2030-01-") + std::to_string(i + 1);
                httplib::Result answer = client.Get("/report?from=2020-01-01&to=" + to);
                statuses[std::size_t(i)] = answer ? answer->status : -1;
            });
        }
        json busy;
        EXPECT_TRUE(WaitFor([&] {
            busy = Busy(served);
            return busy.is_object() && busy["making"] == 2 && busy["waiting"] == kRanges - 2;
        })) << busy.dump();
        ExpectTheLivePageAnswers(served.Port(), "beside reports that wait");
        EXPECT_EQ(Busy(served)["making"], 2);
    }
    for (std::thread& t : asking) t.join();
    for (int i = 0; i < kRanges; ++i) EXPECT_EQ(statuses[std::size_t(i)], 200) << "range " << i;
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// The tests that hold on either database: an SQLite file, a PostgreSQL server.
class OnEither : public LiveLine, public testing::WithParamInterface<bool> {
   protected:
    void SetUp() override {
        LiveLine::SetUp();
        ASSERT_EQ(store.Problem(), "");
    }
    linetest::EitherDatabase store{GetParam()};
};

// A report that takes longer than it may is stopped and says so (SQLite's
// interrupt, the server's cancel); the next one is made.
TEST_P(OnEither, AReportThatTakesTooLongIsStopped) {
    Served served({"--database", store.Address(), "--report-seconds", "0.5"}, {one});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    Lock lock(store.Address());
    auto start = Clock::now();
    httplib::Result stopped = served.Client().Get("/report?from=2020-01-01");
    // Long before SQLite's own wait for the lock would give up (10 s); a
    // server waits as long as the lock is held.
    EXPECT_LT(Since(start), 5.0);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 503);
    EXPECT_NE(stopped->body.find("took longer than 0.5 s and was stopped"), std::string::npos)
        << stopped->body;
    lock.Release();
    httplib::Result made = served.Client().Get("/report?from=2020-01-01");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 200);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// SIGTERM while a report is being made ends the server at once, as status 0.
TEST_P(OnEither, SigtermDuringALongReportEndsItWithinTwoSeconds) {
    Served served({"--database", store.Address()}, {one});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    Lock lock(store.Address());
    std::thread asking([&] {
        httplib::Client client("127.0.0.1", served.Port());
        client.set_read_timeout(60, 0);
        client.Get("/report?from=2020-01-01");
    });
    EXPECT_TRUE(WaitFor([&] { return Busy(served)["making"] == 1; }));
    auto start = Clock::now();
    EXPECT_EQ(served.Stop(), 0) << served.Err();
    // The server keeps to 2 s; a busy machine may take a little longer to say so.
    EXPECT_LT(Since(start), 3.0);
    asking.join();
}

INSTANTIATE_TEST_SUITE_P(EitherDatabase, OnEither, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnPostgresql" : "OnSqlite";
                         });

// SIGHUP opens the database again and reads the directories anew; the
// server goes on.
TEST_F(LiveLine, SighupOpensTheDatabaseAgain) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const std::string said = "the database is opened again: as asked (SIGHUP)";
    for (int time = 1; time <= 2; ++time) {
        kill(served.Pid(), SIGHUP);
        EXPECT_TRUE(WaitFor([&] {
            std::string err = served.Err();
            int count = 0;
            for (std::size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1))
                ++count;
            return count == time;
        })) << served.Err();
        json live;
        EXPECT_TRUE(WaitFor([&] {
            live = served.Live();
            return live.is_object() && live["database"]["ok"] == true &&
                   live["stations"][0]["tested"] == Counted(RecordsOf(one)).first;
        })) << live.dump();
        httplib::Result report = served.Client().Get("/report?station=ST-1");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, 200);
    }
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// ST-1's boards tested today, as the database at the file counts them.
int TestedToday(const std::string& file) {
    auto db = linereport::OpenReader(file);
    linereport::Selection today{.from = linetest::Today(), .to = linetest::Today(), .station = "ST-1"};
    linereport::Report report = linereport::ComputeReport(db.get(), today);
    return report.byStation.empty() ? 0 : report.byStation[0].tested;
}

// The report page of the database at the file, as the command line makes it.
// A served page less what only a server's page has: its search box and the
// links to its other pages.
std::string WithoutServedParts(std::string page) {
    for (std::size_t at; (at = page.find("<form class=\"search\"")) != std::string::npos;)
        page.erase(at, page.find("</form>", at) + 7 - at);
    for (std::size_t at; (at = page.find("<a href=\"/")) != std::string::npos;)
        page.erase(at, page.find('>', at) + 1 - at);
    for (std::size_t at; (at = page.find("</a>")) != std::string::npos;) page.erase(at, 4);
    return page;
}

std::string CommandLinePage(const std::string& file, const std::string& page) {
    linetest::Finished f =
        linetest::Run({ZQ_LINEREPORT, "--database", file, "--station", "ST-1", "--html", page});
    EXPECT_EQ(f.status, 0) << f.err;
    return linetest::ReadFile(page);
}

// Named for the time the reports say they were made, so that pages made
// apart are the same bytes.
class SameTime {
   public:
    SameTime() { setenv("SOURCE_DATE_EPOCH", "1800000000", 1); }
    ~SameTime() { unsetenv("SOURCE_DATE_EPOCH"); }
};

// The SQLite file deleted, then replaced by another, under the server: the
// loader and the report both open the file that is there now, and the
// report says what the live page and the command line say.
TEST_F(LiveLine, ADatabaseFileDeletedOrReplacedIsOpenedAgain) {
    SameTime sameTime;
    std::string file = folder / "line.db";
    Served served({"--database", file}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    ASSERT_EQ(served.Client().Get("/report?station=ST-1")->status, 200);
    auto agree = [&](const std::string& what) {
        int tested = Counted(RecordsOf(one)).first;
        json live;
        EXPECT_TRUE(WaitFor([&] {
            live = served.Live();
            return live.is_object() && live["stations"][0]["tested"] == tested &&
                   TestedToday(file) == tested;
        })) << what << ": " << live.dump();
        httplib::Result page = served.Client().Get("/report?station=ST-1");
        ASSERT_TRUE(page) << what;
        std::string expected = CommandLinePage(file, folder / "page.html");
        std::string served = WithoutServedParts(page->body);
        EXPECT_NE(served, page->body) << what;  // it has its search box
        EXPECT_TRUE(served == expected) << what << ": the pages differ from byte "
                                        << std::mismatch(expected.begin(), expected.end(),
                                                         served.begin(), served.end())
                                                   .first - expected.begin();
    };

    std::filesystem::remove(file);
    EXPECT_TRUE(WaitFor([&] { return served.Err().find("its file is gone") != std::string::npos; }))
        << served.Err();
    AnotherBoard();  // into the new file only
    agree("deleted");

    // Another file in its place, which holds a third station's records as well.
    std::string three = folder / "ST-3", other = folder / "other.db";
    linetest::MakeStationDirectory(three);
    linetest::TestBoards(three, "ST-3", "EF3\rL300\r", {true});
    ASSERT_EQ(linetest::Run({ZQ_LINEREPORT, "--database", other, "--load-only", three}).status, 0);
    std::filesystem::rename(other, file);
    EXPECT_TRUE(WaitFor([&] {
        return served.Err().find("its file was replaced") != std::string::npos;
    })) << served.Err();
    AnotherBoard();
    agree("replaced");
    httplib::Result line = served.Client().Get("/report");
    ASSERT_TRUE(line);
    EXPECT_NE(line->body.find("ST-3"), std::string::npos);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// A report is kept for its query until records are loaded, then made again.
TEST_F(LiveLine, AReportKeptForItsQueryIsMadeAgainOnceRecordsArrive) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const std::string query = "/report?station=ST-1";
    auto page = [&] {
        httplib::Result answer = served.Client().Get(query);
        return answer && answer->status == 200 ? answer->body : std::string();
    };
    // Pages made apart name different seconds; one kept does not.
    auto kept = [&](const std::string& first) {
        std::time_t made = std::time(nullptr);
        EXPECT_TRUE(WaitFor([&] { return std::time(nullptr) > made; }));
        return page() == first;
    };
    std::string first = page();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(kept(first));
    std::string other = served.Client().Get("/report?station=ST-2")->body;
    EXPECT_TRUE(other != first);
    EXPECT_TRUE(kept(first));

    int tested = Counted(RecordsOf(one)).first;
    AnotherBoard();
    EXPECT_TRUE(WaitFor([&] { return served.Live()["stations"][0]["tested"] == tested + 1; }));
    std::string second = page();
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(second != first);
    EXPECT_NE(second.find("<td class=\"n\">" + std::to_string(tested + 1) + "</td>"),
              std::string::npos);
    EXPECT_TRUE(kept(second));
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

}  // namespace
