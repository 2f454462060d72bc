// Loading the record files of station directories (or of record files
// given themselves), each file in a transaction of its own, as linereport
// does before it reports.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "database.h"

namespace linereport {

// On PostgreSQL the sources load on this many connections at once, a source
// on one of them: on one connection the server's work alone (the rows and
// their indexes) took longer than the goal for the whole load, the program
// waiting on it and it on the program. SQLite has one writer at a time.
constexpr std::size_t kServerConnections = 2;

// What the loads of several sources say, line by line, in the order of the
// sources: the lines of the first source not yet done go out as they come,
// a later one's once every source before it is done.
class OrderedOutput {
   public:
    OrderedOutput(std::size_t sources, std::function<void(const std::string&)> say);
    void Say(std::size_t source, const std::string& line);
    void Finish(std::size_t source);

   private:
    void Flush();  // with mutex_ held

    std::mutex mutex_;
    std::function<void(const std::string&)> say_;
    std::vector<std::vector<std::string>> waiting_;
    std::vector<char> finished_;
    std::size_t next_ = 0;  // the first source not yet done
};

// Loads every record file of the sources into db, and on a server into as
// many as kServerConnections connections to address at once (as many as it
// gets, and only while more than one source has a file that changed); false
// when a file could not be read or loaded. Lines that are no record are
// named and left out; they do not fail the file, since they stay in it.
// What the load says goes to say, a line (with its line end) a call, as
// OrderedOutput orders it; *connections, when given, is how many it used.
bool LoadSources(Database* db, const std::string& address, const std::vector<std::string>& sources,
                 const std::function<void(const std::string&)>& say,
                 std::size_t* connections = nullptr);

}  // namespace linereport
