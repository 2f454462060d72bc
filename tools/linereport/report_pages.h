// linereport serve's pages that the database makes (the report, a board's
// history, a search), made off the live view's path: a few threads make
// them, each through a connection of its own that cannot write; a page is
// kept for its query until new records are loaded, and a query asked again
// while its page is made waits for that one; a page that takes too long is
// cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "live_status.h"
#include "store.h"

namespace linereport {

class Database;

struct ReportLimits {
    unsigned makers = 2;    // pages made at once
    unsigned queued = 32;   // pages waiting to be made; more are refused
    std::chrono::milliseconds longest{60000};
    std::size_t keptBytes = 16 << 20;  // of the pages kept
};

// A page as made: its status and body, and where a redirect leads.
struct MadePage {
    int status = 200;
    std::string body;
    std::string location;
};

// What to make: the key it is kept under, and the making, from a
// connection that only reads.
struct PageWork {
    std::string key;
    std::function<MadePage(Database* db)> make;
};

class ReportPages {
   public:
    struct Source {
        std::string address;  // the database
        // Counts what changes the pages: the loads that added records, the
        // databases opened again.
        std::function<unsigned long()> generation;
        // Why no page can be made now, or empty.
        std::function<std::string()> problem;
    };
    using Refusal = std::function<Answer(int status, const std::string& why)>;
    using Page = std::function<Answer(MadePage page)>;

    ReportPages(Source source, ReportLimits limits, Page page, Refusal refusal);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    // The page's answer now, or null when it is given to request.later()
    // once made.
    Answer Ask(PageWork work, const HttpRequest& request);
    // The connections are opened again before the next page.
    void Reopen();
    // The pages being made, and those waiting to be; takes no lock.
    ReportsBusy Busy() const;
    // Cancels what is made, refuses what waits.
    void Stop();

   private:
    struct Job {
        PageWork work;
        std::string key;
        unsigned long generation = 0;
        std::vector<std::shared_ptr<Later>> waiting;
    };
    struct Kept {
        unsigned long generation = 0;
        Answer answer;
        std::size_t bytes = 0;
        unsigned long long used = 0;
    };
    struct Maker {
        std::thread thread;
        std::unique_ptr<Database> db;
        std::string identity;    // of the SQLite file it opened
        unsigned long opened = 0;  // reopens_ when it was opened
        std::shared_ptr<Job> job;  // being made
        std::chrono::steady_clock::time_point started;
        bool late = false;  // cancelled for taking too long
        std::mutex dbMutex;  // db, as the watcher cancels it
    };

    void Make(Maker* maker);
    Answer Made(Maker* maker, const Job& job);
    void Keep(const Job& job, const Answer& answer, std::size_t bytes);
    void Watch();
    void Cancel(Maker* maker);

    Source source_;
    ReportLimits limits_;
    Page page_;
    Refusal refusal_;

    std::mutex mutex_;  // what follows, and each maker's job, start and lateness
    std::condition_variable wake_;  // the makers'
    std::condition_variable tick_;  // the watcher's
    std::deque<std::shared_ptr<Job>> queue_;
    std::map<std::string, std::shared_ptr<Job>> pending_;  // queued or being made, by key
    std::map<std::string, Kept> kept_;
    std::size_t keptBytes_ = 0;
    unsigned long long uses_ = 0;
    unsigned long reopens_ = 0;
    bool stopping_ = false;
    std::atomic<unsigned> making_{0}, waiting_{0};  // written under mutex_, read without
    std::vector<std::unique_ptr<Maker>> makers_;
    std::thread watcher_;
};

}  // namespace linereport
