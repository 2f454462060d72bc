#include "serve.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <httplib.h>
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
#include "live_status.h"
#include "records.h"
#include "report.h"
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
    "  --silent MINUTES         a station without a new record for longer is\n"
    "                           marked silent (default: 10)\n"
    "  --poll                   look at the files' sizes every second instead of\n"
    "                           being told of changes (inotify)\n"
    "  -h, --help               show this and end; --version: the version\n"
    "\n"
    "Pages: / the live view, /live.json its figures, /report the line report\n"
    "(?from=YYYY-MM-DD&to=YYYY-MM-DD&station=NAME). SIGTERM or SIGINT ends it\n"
    "with status 0; 1: it could not listen; 2: wrong arguments.\n";

struct ServeOptions {
    std::string database = "linereport.db";
    std::string host = "127.0.0.1";
    int port = 8410;
    long silentSeconds = 600;
    bool poll = false;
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

// The options, each value checked as it comes.
std::vector<command_line::Option> ServeOptionsInto(ServeOptions* o) {
    auto listen = [o](const std::string& v) {
        if (ParseListen(v, &o->host, &o->port)) return std::string();
        return std::string("--listen takes ADDRESS:PORT, such as 127.0.0.1:8410");
    };
    auto silent = [o](const std::string& v) {
        char* end = nullptr;
        double minutes = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(minutes > 0) || minutes > 100000)
            return std::string("--silent takes a number of minutes, such as 10");
        o->silentSeconds = long(minutes * 60 + 0.5);
        return std::string();
    };
    return {command_line::Value("database", &o->database), command_line::Value("listen", listen),
            command_line::Value("silent", silent), command_line::Switch("poll", &o->poll)};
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
        view_ = view;
    }

    void Run(const std::atomic<bool>& stopping) {
        stopping_ = &stopping;
        while (!stopping) {
            Look();
            // A database that does not answer is tried again soon.
            watcher_->Wait(db_ ? std::chrono::milliseconds(5000) : Watcher::kPollPeriod);
        }
    }

    std::shared_ptr<const LiveView> View() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return view_;
    }
    // Counts the looks that loaded something: what a cached report was made from.
    unsigned long Generation() const { return generation_; }

   private:
    struct Directory {
        StationView view;
        std::map<std::string, FileMark> loaded;  // what each file held when it was loaded
        std::map<std::string, FileMark> shown;   // the files when view.last was read
        std::string lastProblem;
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
                s.tested = count->second.tested;
                s.passed = count->second.passed;
            }
            view->stations.push_back(s);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        view_ = view;
    }

    void Connect() {
        try {
            db_ = OpenDatabase(options_.database);
            for (const std::string& note : {CreateSchema(db_.get()), CompleteSummaries(db_.get())})
                if (!note.empty()) std::cerr << "linereport serve: " << note << "\n";
            databaseProblem_.clear();
            // The database may be another one now: its table of files says
            // what it holds.
            for (Directory& d : directories_) d.loaded.clear();
        } catch (const DatabaseError& e) {
            Lost(e);
        }
    }

    // A server that went away says so only when asked.
    void Check() {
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

    void Lost(const DatabaseError& e) {
        db_.reset();
        counted_ = false;
        clashesRead_ = false;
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
        for (const std::string& file : files) {
            if (*stopping_) break;  // a long first load ends between two files
            struct stat info;
            if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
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
                for (const Record& r : load.read.records) touched_.insert(r.station);
            } catch (const DatabaseError& e) {
                d->loaded.erase(file);
                Lost(e);
            }
        }
        if (!d->problems.empty()) v.problem = d->problems.begin()->second;
        // Without files the last attempt known is still the station's last.
        if (marks.empty()) {
            if (v.hasRecord) v.problem = "its record files are gone";
        } else if (marks != d->shown) {
            ShowLast(d, marks);
        }
        if (v.problem.empty()) v.problem = d->lastProblem;
        return loadedAny;
    }

    // The station's last attempt: the last whole record of the most recently
    // written file that holds one.
    void ShowLast(Directory* d, const std::map<std::string, FileMark>& marks) {
        std::vector<std::pair<std::timespec, std::string>> byTime;
        for (const auto& [file, mark] : marks) byTime.push_back({mark.modified, file});
        std::sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) {
            return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                    : a.first.tv_nsec > b.first.tv_nsec;
        });
        d->lastProblem.clear();
        for (const auto& [modified, file] : byTime) {
            Record last;
            std::string error;
            if (LastRecord(file, &last, &error)) {
                d->view.last = last;
                d->view.hasRecord = true;
                d->view.written = modified.tv_sec;
                break;
            }
            if (!error.empty() && d->lastProblem.empty()) d->lastProblem = file + ": " + error;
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
                counts_[station] = report.byStation.empty() ? Yield{} : report.byStation[0];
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
    std::unique_ptr<Database> db_;
    std::string databaseProblem_;
    std::map<std::string, Yield> counts_;
    std::set<std::string> touched_;  // stations with records loaded since the last count
    std::vector<std::string> warnings_;
    bool clashesRead_ = false;
    bool counted_ = false;
    std::string countedDay_;
    std::atomic<unsigned long> generation_{0};

    mutable std::mutex mutex_;
    std::shared_ptr<const LiveView> view_;
};

// The report page, made on request through a connection that cannot write,
// and kept until something new is loaded.
class ReportPages {
   public:
    ReportPages(const std::string& address, const Line& line) : address_(address), line_(line) {}

    // The page, or false with *problem while the database does not answer
    // or the first load goes on.
    bool Page(const Selection& selection, std::string* page, std::string* problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        // No page kept from before says what the database holds now.
        std::shared_ptr<const LiveView> view = line_.View();
        if (!view->databaseProblem.empty() || view->loading) {
            *problem = view->loading ? "The records are still being loaded."
                                     : "The database does not answer: " + view->databaseProblem;
            return false;
        }
        unsigned long generation = line_.Generation();
        std::string key = selection.from + "\n" + selection.to + "\n" + selection.station;
        if (!page_.empty() && generation == generation_ && key == key_) {
            *page = page_;
            return true;
        }
        try {
            if (!db_) db_ = OpenReader(address_);
            Report report = ComputeReport(db_.get(), selection, nullptr, ReadNameClashes(db_.get()));
            report.madeAt = ReportTime();
            page_ = HtmlReport(report, "ZQ410 line report");
            generation_ = generation;
            key_ = key;
            *page = page_;
            return true;
        } catch (const DatabaseError& e) {
            db_.reset();
            *problem = std::string("The database does not answer: ") + e.what();
            return false;
        }
    }

   private:
    std::string address_;
    const Line& line_;
    std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::string page_, key_;
    unsigned long generation_ = 0;
};

// The pages have no business with anything but this server.
const char kLivePolicy[] =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const char kReportPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

void Answer(httplib::Response& res, int status, const std::string& body, const char* type,
            const char* policy = kReportPolicy) {
    res.status = status;
    res.set_header("Content-Security-Policy", policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, type);
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
    Answer(res, status,
           "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
               std::to_string(status) + "</title></head><body><p>" + HtmlEscaped(why) +
               "</p><p><a href=\"/\">The live page</a></p></body></html>\n",
           "text/html; charset=utf-8");
}

bool IsMethodToken(const std::string& m) {
    return !m.empty() && m.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-_") == std::string::npos;
}

void Routes(httplib::Server& server, Line& line, ReportPages& reports, long silentSeconds) {
    // Only GET and HEAD: the server changes nothing, whatever it is sent.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Allow", "GET, HEAD");
        res.set_header("Connection", "close");  // its body is not read
        Refuse(res, 405, "This server only answers GET and HEAD.");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/", [silentSeconds](const httplib::Request&, httplib::Response& res) {
        Answer(res, 200, LivePage(silentSeconds), "text/html; charset=utf-8", kLivePolicy);
    });
    server.Get("/live.js", [](const httplib::Request&, httplib::Response& res) {
        Answer(res, 200, kLiveScript, "text/javascript; charset=utf-8", kLivePolicy);
    });
    server.Get("/live.json", [&line, silentSeconds](const httplib::Request&,
                                                    httplib::Response& res) {
        Answer(res, 200, LiveJson(*line.View(), std::time(nullptr), silentSeconds),
               "application/json; charset=utf-8");
    });
    server.Get("/report", [&reports](const httplib::Request& req, httplib::Response& res) {
        Selection selection;
        selection.from = req.get_param_value("from");
        selection.to = req.get_param_value("to");
        selection.station = req.get_param_value("station");
        for (const std::string* day : {&selection.from, &selection.to}) {
            if (!day->empty() && !IsDay(*day)) {
                Refuse(res, 400, "from and to take a day as YYYY-MM-DD.");
                return;
            }
        }
        std::string page, problem;
        if (reports.Page(selection, &page, &problem))
            Answer(res, 200, page, "text/html; charset=utf-8");
        else {
            res.set_header("Retry-After", "5");
            Refuse(res, 503, problem);
        }
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A method the library does not know is still just a method other than GET.
        if (res.status == 400 && IsMethodToken(req.method) && req.method != "GET" &&
            req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
        }
        if (!res.body.empty()) return;
        if (res.status == 404)
            Refuse(res, 404, "There is no such page here.");
        else
            Refuse(res, res.status, "The request could not be answered.");
    });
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
    // The signals that end the server are taken by one thread of its own;
    // every other thread, the library's too, inherits the mask.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer

    httplib::Server server;
    server.set_payload_max_length(64 * 1024);
    // An idle connection holds up the end by as long: the page asks every second.
    server.set_keep_alive_timeout(2);
    // The library's default also sets SO_REUSEPORT, with which a second
    // server on the same port would silently take half the requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = options.port;
    bool bound = port == 0 ? (port = server.bind_to_any_port(options.host)) > 0
                           : server.bind_to_port(options.host, port);
    std::string shown = options.host.find(':') != std::string::npos ? "[" + options.host + "]"
                                                                    : options.host;
    if (!bound) {
        std::cerr << "linereport serve: cannot listen on " << shown << ":" << options.port
                  << ": " << std::strerror(errno) << "\n";
        return 1;
    }

    Watcher watcher(options.directories, options.poll);
    Line line(options, &watcher);
    ReportPages reports(options.database, line);
    Routes(server, line, reports, options.silentSeconds);

    std::atomic<bool> stopping{false}, listened{false};
    std::thread loader([&] { line.Run(stopping); });
    std::thread signals([&] {
        int signal = 0;
        sigwait(&ending, &signal);
        stopping = true;
        watcher.Wake();
        // A stop before the server runs is lost on it: stopped until it ends.
        while (!listened) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::cerr << "linereport serve: http://" << shown << ":" << port << "/" << std::endl;
    server.listen_after_bind();
    bool ended = stopping;
    listened = true;
    if (!ended) {
        std::cerr << "linereport serve: the server ended: " << std::strerror(errno) << "\n";
        pthread_kill(signals.native_handle(), SIGTERM);
    }
    signals.join();
    loader.join();
    return ended ? 0 : 1;
}

}  // namespace linereport
