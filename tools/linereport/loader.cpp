#include "loader.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "records.h"
#include "store.h"

namespace linereport {

OrderedOutput::OrderedOutput(std::size_t sources, std::function<void(const std::string&)> say)
    : say_(std::move(say)), waiting_(sources), finished_(sources, 0) {}

void OrderedOutput::Say(std::size_t source, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_[source].push_back(line);
    Flush();
}

void OrderedOutput::Finish(std::size_t source) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_[source] = 1;
    Flush();
}

void OrderedOutput::Flush() {
    while (next_ < waiting_.size()) {
        for (const std::string& line : waiting_[next_]) say_(line);
        waiting_[next_].clear();
        if (!finished_[next_]) return;
        ++next_;
    }
}

namespace {

struct Source {
    std::string path;
    std::vector<std::string> files;
    std::string problem;  // why its files cannot be found
};

using Ahead = std::unique_ptr<ReadAhead>;

// The sources, taken one at a time by the connections that load them; each
// file that the database does not know is read and parsed while the one
// before it on the same connection loads, so that the two take their time
// side by side.
class Loads {
   public:
    Loads(const std::vector<Source>& sources, const KnownFiles& known, OrderedOutput* out)
        : sources_(sources), known_(known), out_(out) {}

    // Loads sources on db until none is left; false when a file failed.
    bool Work(Database* db) {
        bool good = true;
        std::future<Ahead> ahead;
        std::size_t source = Take();
        StartReading(source, 0, &ahead);
        while (source < sources_.size()) {
            const Source& s = sources_[source];
            std::size_t next = source;
            if (!s.problem.empty()) {
                out_->Say(source, "linereport: " + s.path + ": " + s.problem + "\n");
                good = false;
            } else if (s.files.empty()) {
                out_->Say(source, "linereport: " + s.path + ": no record files\n");
            }
            if (s.files.empty()) {
                next = Take();
                StartReading(next, 0, &ahead);
            }
            for (std::size_t f = 0; f < s.files.size(); ++f) {
                Ahead read = ahead.valid() ? ahead.get() : nullptr;
                // The last file of a source: the next source is taken now, so
                // that its first file is read while this one loads.
                if (f + 1 == s.files.size()) next = Take();
                if (f + 1 < s.files.size())
                    StartReading(source, f + 1, &ahead);
                else
                    StartReading(next, 0, &ahead);
                good = LoadOne(db, source, s.files[f], read.get()) && good;
            }
            out_->Finish(source);
            source = next;
        }
        return good;
    }

   private:
    std::size_t Take() { return next_++; }

    void StartReading(std::size_t source, std::size_t file, std::future<Ahead>* ahead) {
        if (source >= sources_.size() || file >= sources_[source].files.size()) return;
        const std::string& path = sources_[source].files[file];
        if (known_.count(path)) return;
        *ahead = std::async(std::launch::async, [path] {
            auto read = std::make_unique<linereport::ReadAhead>();
            if (!ReadWhole(path, read.get())) read.reset();
            return read;
        });
    }

    bool LoadOne(Database* db, std::size_t source, const std::string& file, ReadAhead* read) {
        FileLoad load;
        std::string error;
        try {
            if (!LoadFile(db, file, &load, &error, &known_, read)) {
                out_->Say(source, "linereport: " + file + ": " + error + "\n");
                return false;
            }
        } catch (const DatabaseError& e) {
            out_->Say(source, "linereport: " + file + ": " + e.what() + " (nothing of it loaded)\n");
            return false;
        }
        for (const std::string& problem : load.read.problems)
            out_->Say(source, "linereport: " + file + ":" + problem + " (line left out)\n");
        long unnamed = load.read.leftOut - long(load.read.problems.size());
        if (unnamed > 0)
            out_->Say(source, "linereport: " + file + ": " + std::to_string(unnamed) +
                                  " more lines that are no record left out\n");
        std::ostringstream line;
        line << file << ": " << load.records << " records, " << load.added << " new";
        if (load.read.leftOut > 0)
            line << ", " << load.read.leftOut << (load.read.leftOut == 1 ? " line" : " lines")
                 << " left out";
        if (load.how == FileLoad::How::kUnchanged) line << " (unchanged)";
        if (load.read.unfinished) line << " (the last line is not whole yet)";
        line << "\n";
        out_->Say(source, line.str());
        // Each thread's heap keeps what it freed: given back after every
        // file read, the peak stays that of the files loading at once.
        if (load.how != FileLoad::How::kUnchanged) malloc_trim(0);
        return true;
    }

    const std::vector<Source>& sources_;
    const KnownFiles& known_;
    OrderedOutput* out_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace

bool LoadSources(Database* db, const std::string& address, const std::vector<std::string>& paths,
                 const std::function<void(const std::string&)>& say, std::size_t* connections) {
    // Every source's files first, so that what the database knows of them
    // is read at once.
    std::vector<Source> sources(paths.size());
    std::vector<std::string> all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Source& s = sources[i];
        s.path = paths[i];
        if (!FindRecordFiles(s.path, &s.files, &s.problem)) s.files.clear();
        all.insert(all.end(), s.files.begin(), s.files.end());
    }
    KnownFiles known = ReadKnownFiles(db, all);
    OrderedOutput out(sources.size(), say);
    Loads loads(sources, known, &out);
    // More connections only for more than one source with something to read:
    // a load that finds every file as it was opens none.
    std::size_t changed = 0;
    for (std::size_t i = 0; db->Server() && i < sources.size() && changed < kServerConnections; ++i)
        changed += std::any_of(sources[i].files.begin(), sources[i].files.end(),
                               [&](const std::string& f) { return !Unchanged(known, f); });
    std::vector<std::unique_ptr<Database>> more;
    while (more.size() + 1 < std::min(kServerConnections, changed)) {
        try {
            more.push_back(OpenDatabase(address));
        } catch (const DatabaseError&) {
            break;  // the server takes no more: the load goes on with those it has
        }
    }
    if (connections) *connections = 1 + more.size();
    std::vector<std::thread> threads;
    std::vector<char> goods(more.size(), 1);
    std::vector<std::exception_ptr> failures(more.size());
    for (std::size_t i = 0; i < more.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                goods[i] = loads.Work(more[i].get());
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    bool good;
    try {
        good = loads.Work(db);
    } catch (...) {
        for (std::thread& t : threads) t.join();
        throw;
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < more.size(); ++i) {
        if (failures[i]) std::rethrow_exception(failures[i]);
        good = good && goods[i];
    }
    return good;
}

}  // namespace linereport
