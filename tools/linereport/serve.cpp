#include "serve.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "command_line/options.h"
#include "database.h"
#include "filters.h"
#include "history.h"
#include "http_server.h"
#include "live_status.h"
#include "records.h"
#include "report.h"
#include "report_pages.h"
#include "store.h"
#include "watcher.h"

namespace linereport {
namespace {

const char kUsage[] = "Usage: linereport serve [OPTION]... STATION_DIR...\n";

const char kHelp[] =
    "Watches the station directories, loads their new board records into the\n"
    "database as they come, and serves the line's live page and its report.\n"
    "\n"
    "  --database DB            an SQLite file (default: linereport.db), or a\n"
    "                           server: postgresql://USER@HOST:PORT/DATABASE\n"
    "  --listen ADDRESS:PORT    where to serve (default: 127.0.0.1:8410); port 0\n"
    "                           takes a free one, named on standard error\n"
    "  --allow-host NAME        answer requests for this host name too, beside the\n"
    "                           listening address (and localhost on loopback);\n"
    "                           given again for more names\n"
    "  --silent MINUTES         a station without a new record for longer is\n"
    "                           marked silent (default: 10)\n"
    "  --report-seconds SECONDS a report page that takes longer is stopped\n"
    "                           (default: 60)\n"
    "  --poll                   look at the files' sizes every second instead of\n"
    "                           being told of changes (inotify)\n"
    "  -h, --help               show this and end; --version: the version\n"
    "\n"
    "Pages: / the live view, /live.json its figures, /report the line report\n"
    "(?from=YYYY-MM-DD&to=YYYY-MM-DD&station=&lot=&operator=&board=&serial=\n"
    "&failure=, as the report's options), /board/SERIAL a board's history,\n"
    "/search?q=SERIAL-OR-LOT. SIGHUP opens the database again and reads the\n"
    "directories anew; SIGTERM or SIGINT ends it with status 0; 1: it could\n"
    "not listen; 2: wrong arguments.\n";

struct ServeOptions {
    std::string database = "linereport.db";
    std::string host = "127.0.0.1";
    int port = 8410;
    long silentSeconds = 600;
    long reportMillis = 60000;
    bool poll = false;
    std::vector<std::string> hosts;  // --allow-host
    std::vector<std::string> directories;
};

// HOST:PORT, [IPV6]:PORT.
bool ParseListen(const std::string& text, std::string* host, int* port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string h = text.substr(0, colon), p = text.substr(colon + 1);
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // an IPv6 address wants its brackets
    }
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::atoi(p.c_str());
    if (n > 65535) return false;
    *host = h;
    *port = n;
    return true;
}

// A number above 0 and at most most, such as 10 or 19.5.
bool ParseAmount(const std::string& text, double most, double* amount) {
    char* end = nullptr;
    *amount = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && *amount > 0 && *amount <= most;
}

// A name as a Host header gives it: letters, digits, dots and dashes, or
// an IPv6 address in brackets.
bool IsHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.front() == '[')
        return name.size() > 2 && name.back() == ']' &&
               name.find_first_not_of("0123456789abcdefABCDEF:.", 1) == name.size() - 1;
    return name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
           std::string::npos;
}

// The options, each value checked as it comes.
std::vector<command_line::Option> ServeOptionsInto(ServeOptions* o) {
    auto listen = [o](const std::string& v) {
        if (ParseListen(v, &o->host, &o->port)) return std::string();
        return std::string("--listen takes ADDRESS:PORT, such as 127.0.0.1:8410");
    };
    auto allowHost = [o](const std::string& v) {
        if (!IsHostName(v)) return std::string("--allow-host takes a host name, such as line1.example.com");
        o->hosts.push_back(v);
        return std::string();
    };
    auto silent = [o](const std::string& v) {
        double minutes = 0;
        if (!ParseAmount(v, 100000, &minutes))
            return std::string("--silent takes a number of minutes, such as 10");
        o->silentSeconds = long(minutes * 60 + 0.5);
        return std::string();
    };
    auto reportSeconds = [o](const std::string& v) {
        double seconds = 0;
        if (!ParseAmount(v, 86400, &seconds))
            return std::string("--report-seconds takes a number of seconds, such as 60");
        o->reportMillis = std::max(1L, long(seconds * 1000 + 0.5));
        return std::string();
    };
    return {command_line::Value("database", &o->database),
            command_line::Value("listen", listen),
            command_line::Value("allow-host", allowHost),
            command_line::Value("silent", silent),
            command_line::Value("report-seconds", reportSeconds),
            command_line::Switch("poll", &o->poll)};
}

// What is wrong with the station directories, empty when nothing is.
std::string DirectoriesProblem(const ServeOptions& o) {
    if (o.directories.empty()) return "serve needs one station directory or more";
    for (const std::string& d : o.directories) {
        struct stat info;
        if (stat(d.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return d + " is not a directory: serve watches station directories";
    }
    return "";
}

// What the loader knows of a file, to tell whether it changed since.
struct FileMark {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::timespec modified{};
    bool operator==(const FileMark& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileMark MarkOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool Newer(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The order of the attempts: by the station's own date and time of each.
bool Before(const Record& a, const Record& b) {
    return std::tie(a.date, a.powerOn, a.end, a.sequence) <
           std::tie(b.date, b.powerOn, b.end, b.sequence);
}

// The loader: the only one that writes to the database. It loads what is new
// in the station directories and publishes the live view after each look.
class Line {
   public:
    Line(const ServeOptions& options, Watcher* watcher) : options_(options), watcher_(watcher) {
        auto view = std::make_shared<LiveView>();
        for (const std::string& d : options.directories) {
            Directory dir;
            dir.view.directory = d;
            dir.view.watch = watcher->Mode(d);
            directories_.push_back(dir);
            view->stations.push_back(dir.view);
        }
        view->today = LocalDay(std::time(nullptr));
        view_.store(view);
    }

    void Run(const std::atomic<bool>& stopping) {
        stopping_ = &stopping;
        while (!stopping) {
            Look();
            // A database that does not answer is tried again soon.
            if (!stopping) watcher_->Wait(db_ ? std::chrono::milliseconds(5000) : Watcher::kPollPeriod);
        }
    }

    // From another thread: the database is opened again, every file looked
    // at anew.
    void Reopen() {
        reopen_ = true;
        watcher_->Wake();
    }
    // From another thread, once stopping is set: what the database does ends.
    void Cancel() {
        std::lock_guard<std::mutex> lock(dbMutex_);
        if (db_) db_->Cancel();
        watcher_->Wake();
    }

    std::shared_ptr<const LiveView> View() const { return view_.load(); }
    // Counts the looks that loaded something and the databases opened: what
    // a cached report was made from.
    unsigned long Generation() const { return generation_; }

   private:
    struct LastOfFile {
        FileMark mark;
        bool has = false;
        Record last;
        std::string error;
    };
    struct Directory {
        StationView view;
        std::map<std::string, FileMark> loaded;  // what each file held when it was loaded
        std::map<std::string, FileMark> shown;   // the files when view.last was chosen
        std::map<std::string, LastOfFile> lasts;  // each file's last record
        std::map<std::string, std::string> problems;  // of the files that could not be loaded
    };

    void Look() {
        bool loadedAny = false;
        if (db_) Check();
        if (!db_) Connect();
        for (Directory& d : directories_) loadedAny |= LookAt(&d);
        std::string today = LocalDay(std::time(nullptr));
        if (db_ && (today != countedDay_ || !counted_))
            Count(today, true);
        else if (db_ && loadedAny)
            Count(today, false);
        if (loadedAny) ++generation_;
        if (db_ && (loadedAny || !clashesRead_)) ReadClashes();
        auto view = std::make_shared<LiveView>();
        view->warnings = warnings_;
        view->today = today;
        view->databaseProblem = databaseProblem_;
        view->loading = false;
        for (Directory& d : directories_) {
            d.view.watch = watcher_->Mode(d.view.directory);
            StationView s = d.view;
            auto count = counts_.find(s.hasRecord ? s.last.station : std::string());
            s.counted = counted_ && db_ && s.hasRecord;
            if (s.counted && count != counts_.end()) {
                s.tested = count->second.boards.tested;
                s.passed = count->second.boards.passed;
                s.quickTests = count->second.quickTests;
            }
            view->stations.push_back(s);
        }
        view_.store(view);
    }

    void Use(std::unique_ptr<Database> db) {
        std::unique_ptr<Database> old;
        std::lock_guard<std::mutex> lock(dbMutex_);
        old = std::move(db_);
        db_ = std::move(db);
        if (db_ && *stopping_) db_->Cancel();
    }

    void Connect() {
        try {
            Use(OpenDatabase(options_.database));
            identity_ = DatabaseFileIdentity(options_.database);
            for (const std::string& note : {CreateSchema(db_.get()), CompleteSummaries(db_.get())})
                if (!note.empty()) std::cerr << "linereport serve: " << note << "\n";
            databaseProblem_.clear();
            // The database may be another one now: its table of files says
            // what it holds, and the pages made from the one before are old.
            for (Directory& d : directories_) d.loaded.clear();
            ++generation_;
        } catch (const DatabaseError& e) {
            Lost(e);
        }
    }

    // A file deleted or replaced under the connection, or a reopening asked
    // for, is opened anew; a server that went away says so only when asked.
    void Check() {
        std::string identity = DatabaseFileIdentity(options_.database);
        const char* why = reopen_.exchange(false)            ? "as asked (SIGHUP)"
                          : !IsServer(options_.database) && identity.empty() ? "its file is gone"
                          : identity != identity_             ? "its file was replaced"
                                                              : nullptr;
        if (why) {
            std::cerr << "linereport serve: the database is opened again: " << why << "\n";
            Drop();
            for (Directory& d : directories_) d.shown.clear();  // the files read anew
            return;
        }
        try {
            db_->Query("SELECT 1");
        } catch (const DatabaseError& e) {
            Lost(e);
        }
    }

    // A station name that came from two directories mixes two stations' records.
    void ReadClashes() {
        try {
            warnings_.clear();
            for (const NameClash& clash : ReadNameClashes(db_.get()))
                warnings_.push_back(ClashWarning(clash));
            clashesRead_ = true;
        } catch (const DatabaseError& e) {
            Lost(e);
        }
    }

    void Drop() {
        Use(nullptr);
        counted_ = false;
        clashesRead_ = false;
    }

    void Lost(const DatabaseError& e) {
        Drop();
        databaseProblem_ = e.what();
    }

    // Loads the directory's files that changed; true when one was loaded.
    bool LookAt(Directory* d) {
        StationView& v = d->view;
        std::vector<std::string> files;
        std::string error;
        if (!FindRecordFiles(v.directory, &files, &error)) {
            struct stat info;
            bool there = stat(v.directory.c_str(), &info) == 0;
            v.problem = there ? error : "the directory is not there (" + error + ")";
            if (!there) d->loaded.clear();  // whatever comes back is read again
            return false;
        }
        v.problem.clear();
        bool loadedAny = false;
        std::map<std::string, FileMark> marks;
        // What the database holds of the files not seen yet, in one query: after
        // a start most are unchanged.
        KnownFiles held;
        std::vector<std::string> unseen;
        for (const std::string& file : files)
            if (!d->loaded.count(file)) unseen.push_back(file);
        if (db_ && !unseen.empty()) {
            try {
                held = ReadKnownFiles(db_.get(), unseen);
            } catch (const DatabaseError& e) {
                Lost(e);
            }
        }
        std::set<std::string> present(files.begin(), files.end());
        for (auto i = d->problems.begin(); i != d->problems.end();)
            i = present.count(i->first) ? std::next(i) : d->problems.erase(i);
        for (const std::string& file : files) {
            if (*stopping_) break;  // a long first load ends between two files
            struct stat info;
            if (stat(file.c_str(), &info) != 0) continue;
            if (!S_ISREG(info.st_mode)) {
                d->problems[file] = file + ": not a regular file";
                continue;
            }
            FileMark mark = MarkOf(info);
            marks[file] = mark;
            auto known = d->loaded.find(file);
            if (!db_ || (known != d->loaded.end() && known->second == mark)) continue;
            FileLoad load;
            try {
                // A file that is no record file is read again only once it changes.
                d->loaded[file] = mark;
                if (!LoadFile(db_.get(), file, &load, &error, &held)) {
                    d->problems[file] = file + ": " + error;
                    continue;
                }
                d->problems.erase(file);
                for (const std::string& problem : load.read.problems)
                    std::cerr << "linereport serve: " << file << ":" << problem
                              << " (line left out)\n";
                loadedAny |= load.added > 0;
                touched_.insert(load.stations.begin(), load.stations.end());
            } catch (const DatabaseError& e) {
                d->loaded.erase(file);
                Lost(e);
            } catch (const std::exception& e) {
                // One file that cannot be held costs only itself.
                d->problems[file] = file + ": it cannot be loaded (" + e.what() + ")";
            }
        }
        if (!d->problems.empty()) v.problem = d->problems.begin()->second;
        // Without files the last attempt known is still the station's last.
        if (marks.empty()) {
            if (v.hasRecord) v.problem = "its record files are gone";
        } else if (marks != d->shown) {
            ShowLast(d, marks);
        }
        if (v.problem.empty()) v.problem = ShownProblem(*d);
        return loadedAny;
    }

    // The first file whose last record could not be read.
    static std::string ShownProblem(const Directory& d) {
        for (const auto& [file, last] : d.lasts)
            if (!last.error.empty()) return file + ": " + last.error;
        return "";
    }

    // The station's last attempt: the newest whole record of its files by the
    // record's own date and time, whichever file was written last (an older
    // file may be touched, or copied back).
    void ShowLast(Directory* d, const std::map<std::string, FileMark>& marks) {
        for (auto i = d->lasts.begin(); i != d->lasts.end();)
            i = marks.count(i->first) ? std::next(i) : d->lasts.erase(i);
        const LastOfFile* newest = nullptr;
        for (const auto& [file, mark] : marks) {
            LastOfFile& last = d->lasts[file];
            if (!(last.mark == mark) || last.mark.size < 0) {
                last.mark = mark;
                last.error.clear();
                last.has = LastRecord(file, &last.last, &last.error);
            }
            if (!last.has) continue;
            if (!newest || Before(newest->last, last.last) ||
                (!Before(last.last, newest->last) && Newer(mark.modified, newest->mark.modified)))
                newest = &last;
        }
        if (newest) {
            d->view.last = newest->last;
            d->view.hasRecord = true;
            d->view.written = newest->mark.modified.tv_sec;
        }
        d->shown = marks;
    }

    // Today's boards and yield of the stations that loaded something, or of
    // every one, as the report counts them: one station's day at a time,
    // which the key of the attempts finds without reading the rest.
    void Count(const std::string& today, bool every) {
        std::set<std::string> stations;
        stations.swap(touched_);
        if (every) {
            counts_.clear();
            for (const Directory& d : directories_)
                if (d.view.hasRecord) stations.insert(d.view.last.station);
        }
        try {
            for (const std::string& station : stations) {
                Selection day;
                day.from = day.to = today;
                day.station = station;
                Report report = ComputeReport(db_.get(), day);
                Today& t = counts_[station];
                t.boards = report.byStation.empty() ? Yield{} : report.byStation[0];
                t.quickTests = report.quickTests.empty() ? 0 : report.quickTests.back().tests;
            }
            counted_ = true;
            countedDay_ = today;
        } catch (const DatabaseError& e) {
            Lost(e);
        }
    }

    const ServeOptions& options_;
    Watcher* watcher_;
    const std::atomic<bool>* stopping_ = nullptr;
    std::vector<Directory> directories_;
    std::mutex dbMutex_;  // db_ as Cancel sees it
    std::unique_ptr<Database> db_;
    std::string identity_;  // of the SQLite file db_ opened
    std::atomic<bool> reopen_{false};
    std::string databaseProblem_;
    struct Today {
        Yield boards;
        int quickTests = 0;
    };
    std::map<std::string, Today> counts_;
    std::set<std::string> touched_;  // stations with records loaded since the last count
    std::vector<std::string> warnings_;
    bool clashesRead_ = false;
    bool counted_ = false;
    std::string countedDay_;
    std::atomic<unsigned long> generation_{0};

    std::atomic<std::shared_ptr<const LiveView>> view_;
};

// The pages have no business with anything but this server.
// The search box is a form of the server's own.
const char kLivePolicy[] =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
const char kReportPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

using Headers = std::vector<std::pair<std::string, std::string>>;

Answer Page(int status, std::string body, const char* type, const char* policy,
            Headers more = {}) {
    Headers headers = {{"Content-Security-Policy", policy},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Cache-Control", "no-store"}};
    headers.insert(headers.end(), more.begin(), more.end());
    return std::make_shared<HttpAnswer>(status, std::move(body), type, headers);
}

// The refusals, each made once: a flood of bad requests makes none anew.
class Refusals {
   public:
    Answer operator()(int status, const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        Answer& made = made_[{status, why}];
        if (!made) {
            Headers more;
            if (status == 405) more.emplace_back("Allow", "GET, HEAD");
            if (status == 503) more.emplace_back("Retry-After", "5");
            made = Page(status,
                        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                            std::to_string(status) + "</title></head><body><p>" + HtmlEscaped(why) +
                            "</p><p><a href=\"/\">The live page</a></p></body></html>\n",
                        "text/html; charset=utf-8", kReportPolicy, more);
            // Texts that vary (a database's message) are not kept for long.
            if (made_.size() > 64) {
                Answer keep = made;
                made_.clear();
                made_[{status, why}] = keep;
            }
        }
        return made;
    }

   private:
    std::mutex mutex_;
    std::map<std::pair<int, std::string>, Answer> made_;
};

// /live.json, made once for each view, second (as its silences count in
// seconds) and count of the reports under way; every request but the one
// that makes it takes it without a lock.
class LiveAnswers {
   public:
    LiveAnswers(const Line& line, const ReportPages& reports, long silentSeconds)
        : line_(line), reports_(reports), silentSeconds_(silentSeconds) {}

    Answer Now() {
        Made wanted{line_.View(), std::time(nullptr), reports_.Busy(), nullptr};
        std::shared_ptr<const Made> made = made_.load();
        if (made && made->Same(wanted)) return made->answer;
        std::lock_guard<std::mutex> lock(mutex_);
        made = made_.load();
        if (made && made->Same(wanted)) return made->answer;
        wanted.answer = Page(200, LiveJson(*wanted.view, wanted.second, silentSeconds_, wanted.busy),
                             "application/json; charset=utf-8", kReportPolicy);
        made_.store(std::make_shared<const Made>(wanted));
        return wanted.answer;
    }

   private:
    struct Made {
        std::shared_ptr<const LiveView> view;
        std::time_t second;
        ReportsBusy busy;
        Answer answer;
        bool Same(const Made& o) const {
            return view == o.view && second == o.second && busy == o.busy;
        }
    };
    const Line& line_;
    const ReportPages& reports_;
    long silentSeconds_;
    std::mutex mutex_;  // one makes it at a time
    std::atomic<std::shared_ptr<const Made>> made_;
};

// A name in a path, its %XX escapes decoded: false for a broken escape,
// for a NUL or another control character, and for bytes that are no UTF-8
// text, which no record holds.
bool DecodedName(const std::string& raw, std::string* name) {
    name->clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
                return false;
            c = char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        *name += c;
    }
    return !name->empty() && name->size() <= 256 && ValidUtf8(*name) == *name;
}

// A key of its texts that no two selections share, whatever they hold.
std::string KeyOf(const std::vector<std::string>& texts) {
    std::string key;
    for (const std::string& text : texts) key += std::to_string(text.size()) + ":" + text;
    return key;
}

const char kReportTitle[] = "ZQ410 line report";

PageWork ReportWork(const Selection& s) {
    return {"report " + KeyOf({s.from, s.to, s.station, s.lot, s.operatorId,
                               std::to_string(s.board), s.serial, s.failure}),
            [s](Database* db) {
                Report report = ComputeReport(db, s, nullptr, ReadNameClashes(db));
                report.madeAt = ReportTime();
                PageOptions served;
                served.served = true;
                if (!report.problem.empty()) return MadePage{404, HtmlReport(report, kReportTitle, served), ""};
                if (Filtered(s) && Empty(report))
                    return MadePage{404, MessagePage(kReportTitle, "No record of " + FilterNames(report) + "."), ""};
                return MadePage{200, HtmlReport(report, kReportTitle, served), ""};
            }};
}

PageWork BoardWork(const std::string& serial) {
    return {"board " + SerialKeyOf(serial), [serial](Database* db) {
                BoardHistory history = ReadBoardHistory(db, serial);
                history.madeAt = ReportTime();
                PageOptions served;
                served.served = true;
                return MadePage{history.problem.empty() ? 200 : 404, HistoryPage(history, served), ""};
            }};
}

// A serial number leads to the board's history, a lot to its report; what
// is neither is named with what is held near it.
PageWork SearchWork(const std::string& asked) {
    return {"search " + NameKey(asked), [asked](Database* db) {
                std::string text = asked.substr(asked.find_first_not_of(' '));
                text.erase(text.find_last_not_of(' ') + 1);
                Filter filter;
                std::string serial, lot;
                Selection bySerial, byLot;
                bySerial.serial = byLot.lot = text;
                std::string location;
                if (ResolveFilter(db, bySerial, &filter, &serial))
                    location = "/board/" + UrlEncoded(text);
                else if (ResolveFilter(db, byLot, &filter, &lot))
                    location = "/report?lot=" + UrlEncoded(text);
                if (!location.empty())
                    return MadePage{303, MessagePage("ZQ410 line: found", "See " + location + "."),
                                    location};
                return MadePage{404,
                                MessagePage("ZQ410 line: search",
                                            "Nothing by the name " + text + ": " + serial + "; " +
                                                lot + "."),
                                ""};
            }};
}

// The connections a server may hold want a descriptor each.
unsigned ConnectionsAllowed(unsigned wanted) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 256;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    // The databases, the watcher and the record files want some of them.
    rlim_t spare = files.rlim_cur > 128 ? files.rlim_cur - 128 : 16;
    return unsigned(std::min<rlim_t>(wanted, spare));
}

}  // namespace

int ServeMain(int argc, char** argv) {
    command_line::Program program{
        "linereport serve", [] { std::cout << kUsage << kHelp; },
        [] { std::cerr << kUsage << "(linereport serve --help tells more)\n"; }, "linereport"};
    ServeOptions options;
    if (int answered = command_line::Take(argc, argv, program, ServeOptionsInto(&options),
                                          &options.directories);
        answered >= 0)
        return answered;
    if (std::string problem = DirectoriesProblem(options); !problem.empty())
        return command_line::Refuse(program, problem);
    // The signals are taken by one thread of its own; every other thread,
    // the library's too, inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer

    Refusals refusals;
    auto refuse = [&refusals](int status, const std::string& why) { return refusals(status, why); };
    Watcher watcher(options.directories, options.poll);
    Line line(options, &watcher);
    ReportLimits reportLimits;
    reportLimits.longest = std::chrono::milliseconds(options.reportMillis);
    ReportPages reports(
        {options.database, [&line] { return line.Generation(); },
         [&line] {
             std::shared_ptr<const LiveView> view = line.View();
             // No page kept from before says what the database holds now.
             if (view->loading) return std::string("The records are still being loaded.");
             if (!view->databaseProblem.empty())
                 return "The database does not answer: " + view->databaseProblem;
             return std::string();
         }},
        reportLimits,
        [](MadePage page) {
            Headers more;
            if (!page.location.empty()) more.emplace_back("Location", page.location);
            return Page(page.status, std::move(page.body), "text/html; charset=utf-8",
                        kReportPolicy, more);
        },
        refuse);
    LiveAnswers live(line, reports, options.silentSeconds);

    const Answer livePage = Page(200, LivePage(options.silentSeconds), "text/html; charset=utf-8",
                                 kLivePolicy);
    const Answer liveScript =
        Page(200, kLiveScript, "text/javascript; charset=utf-8", kLivePolicy);
    HttpLimits limits;
    limits.connections = ConnectionsAllowed(limits.connections);
    HttpServer server(
        limits,
        [&](const HttpRequest& request) -> Answer {
            if (request.path == "/") return livePage;
            if (request.path == "/live.js") return liveScript;
            if (request.path == "/live.json") return live.Now();
            const std::string kBoard = "/board/";
            if (request.rawPath.compare(0, kBoard.size(), kBoard) == 0) {
                std::string serial;
                if (!DecodedName(request.rawPath.substr(kBoard.size()), &serial))
                    return refusals(400, "The path names no serial number: /board/SERIAL.");
                return reports.Ask(BoardWork(serial), request);
            }
            if (request.path == "/search") {
                std::string asked = request.param("q");
                if (asked.find_first_not_of(' ') == std::string::npos || asked.size() > 256 ||
                    ValidUtf8(asked) != asked)
                    return refusals(400, "Type a serial number or a lot to find.");
                return reports.Ask(SearchWork(asked), request);
            }
            if (request.path != "/report") return refusals(404, "There is no such page here.");
            Selection selection;
            selection.from = request.param("from");
            selection.to = request.param("to");
            selection.station = request.param("station");
            selection.lot = request.param("lot");
            selection.operatorId = request.param("operator");
            selection.serial = request.param("serial");
            selection.failure = request.param("failure");
            for (const std::string* day : {&selection.from, &selection.to})
                if (!day->empty() && !IsDay(*day))
                    return refusals(400, "from and to take a day as YYYY-MM-DD.");
            std::string board = request.param("board");
            if (!board.empty() && !ParseBoardNumber(board, &selection.board))
                return refusals(400, "board takes a board number, 1 to 99999.");
            // A filter of blanks is none.
            for (std::string* text : {&selection.station, &selection.lot, &selection.operatorId,
                                      &selection.serial, &selection.failure})
                if (text->find_first_not_of(' ') == std::string::npos) text->clear();
            return reports.Ask(ReportWork(selection), request);
        },
        refuse);
    for (const std::string& host : options.hosts) server.AllowHost(host);
    std::string shown = options.host.find(':') != std::string::npos ? "[" + options.host + "]"
                                                                    : options.host;
    std::string error;
    if (!server.Listen(options.host, options.port, &error)) {
        std::cerr << "linereport serve: cannot listen on " << shown << ":" << options.port << ": "
                  << error << "\n";
        return 1;
    }
    if (!server.Start(&error)) {
        std::cerr << "linereport serve: " << error << "\n";
        return 1;
    }

    std::atomic<bool> stopping{false};
    std::thread loader([&] { line.Run(stopping); });
    std::cerr << "linereport serve: http://" << shown << ":" << server.Port() << "/" << std::endl;
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGHUP) break;
        line.Reopen();
        reports.Reopen();
    }
    // Ended within two seconds, whatever it was doing: what is not done by
    // then (a file's load, a statement no cancel reaches) is left undone,
    // as a transaction not committed leaves the database as it was.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        _exit(0);
    }).detach();
    stopping = true;
    line.Cancel();
    reports.Stop();
    server.Stop();
    loader.join();
    return 0;
}

}  // namespace linereport
