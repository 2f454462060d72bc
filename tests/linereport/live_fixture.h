// Station directories at work today, for linereport serve: whole program
// runs of the station on the virtual PC, its clock set to today, append the
// board records; the server runs beside them and is asked as a browser would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "records.h"

namespace httplib {
class Client;
}

namespace linetest {

// The station's folders and its hardware file, as it has them after a start.
void MakeStationDirectory(const std::string& dir);

// One program run: the operator logs in with the keys typed in the login
// form (such as "AB1\rL100\r"; "\r\r" keeps what the form holds) and tests
// one board per entry, passed with 0 or failed with +, each labelled with 7,
// the last with 9 (End Of Job). The station's name is the given one.
void TestBoards(const std::string& dir, const std::string& station, const std::string& login,
                const std::vector<bool>& passes);

// One more board passed at the station, its run in a thread while this one
// waits for its record: the time the record file grew. Meanwhile, when
// given, runs once the record is written, while the station's run ends.
std::chrono::steady_clock::time_point AnotherBoard(
    const std::string& dir, const std::string& station,
    const std::function<void(std::chrono::steady_clock::time_point written)>& meanwhile = nullptr);

// The server's local date, YYYY-MM-DD.
std::string Today();

// True once condition holds; false after seconds of polling.
bool WaitFor(const std::function<bool()>& condition, int seconds = 60);

// The records of a station directory, every file's, and its newest file.
std::vector<linereport::Record> RecordsOf(const std::string& dir);
std::string RecordFile(const std::string& dir);
long SizeOf(const std::string& file);  // -1 when it is not there
// Today's boards in the records: those labelled, and those whose last label
// was QA OK.
std::pair<int, int> Counted(const std::vector<linereport::Record>& records);

// The rows of the live page's table as the browser shows them: the row's
// class, then every cell's text, separated by tabs; and those split.
extern const char kRows[];
std::vector<std::vector<std::string>> Split(const std::string& text);

// linereport serve on a free loopback port, over the directories.
class Served {
   public:
    Served(const std::vector<std::string>& options, const std::vector<std::string>& directories);
    ~Served();

    bool Up() const { return port_ > 0; }
    int Port() const { return port_; }
    pid_t Pid() const { return process_->Pid(); }
    std::string Url(const std::string& path = "/") const;
    std::string Err() const { return process_->Err(); }
    httplib::Client& Client() { return *client_; }
    nlohmann::json Live();  // /live.json; null when it does not answer
    bool Loaded();          // waits for the end of its first load
    // SIGTERM, and its exit status (as Finished::status).
    int Stop();

   private:
    std::unique_ptr<Background> process_;
    std::unique_ptr<httplib::Client> client_;
    int port_ = 0;
};

// Eight characters, all the login form's lot number takes.
inline const char kScriptLot[] = "<script>";
// A station's name with the characters that markup and JSON must escape.
inline const char kOddName[] = "ST-2 <b>\"&'\\";

// Sets the file's times to minutes ago (a negative number: from now on).
void MakeOld(const std::string& file, int minutes);

// Two stations at work today: ST-1 with a lot of two boards, ST-2 with one
// board of a lot typed as a script, and silent for 20 minutes.
class LiveLine : public testing::Test {
   protected:
    void SetUp() override;

    // Another board at ST-1; when its record was written.
    std::chrono::steady_clock::time_point AnotherBoard(
        const std::function<void(std::chrono::steady_clock::time_point)>& meanwhile = nullptr) {
        return linetest::AnotherBoard(one, "ST-1", meanwhile);
    }

    TempFolder folder;
    std::string one = folder / "ST-1", two = folder / "ST-2";
};

}  // namespace linetest
