// Programs the linereport tests run: linereport itself, a PostgreSQL server
// of their own, headless Chromium.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace linetest {

struct Finished {
    int status = -1;  // the exit code; 1000 + N after signal N; -1 not started or timed out
    std::string out, err;
};

// Runs argv[0] (a path) with the arguments and waits, at most timeoutSeconds.
Finished Run(const std::vector<std::string>& argv, int timeoutSeconds = 60);

// A program left running while the test goes on: its standard error in a
// file; killed at the end if it still runs.
class Background {
   public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t Pid() const { return pid_; }
    std::string Err() const;  // what it has written to standard error so far
    // Waits at most timeoutSeconds for it to end: as Finished::status.
    int Wait(int timeoutSeconds);

   private:
    std::string folder_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// A fresh folder, removed with all it holds.
class TempFolder {
   public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A PostgreSQL server on a free local port with its data in a temporary
// folder, stopped and removed at the end. The server refuses to run as
// root, so then it runs as the postgres user.
class PostgresServer {
   public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Problem() const { return problem_; }  // why it is not running
    std::string Uri() const;  // postgresql://postgres@127.0.0.1:PORT/postgres
    std::string KeyValues() const;  // the same as host=127.0.0.1 port=PORT ...

   private:
    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string problem_;
};

// Chromium's command line for a headless run with a fresh profile: no
// network, no first-run or update work; no sandbox only for root, who cannot
// have one.
std::vector<std::string> Chromium(const std::string& profile);
std::string ChromiumPath();  // empty when there is none

}  // namespace linetest
