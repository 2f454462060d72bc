// What linereport serve's live view shows of each station directory: its
// current lot and board and its last attempt, from its newest record (by the
// record's own date and time) in its files; today's boards and yield, from the
// database; how long it has been silent, from when that record's file was last
// written.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "records.h"

namespace linereport {

struct StationView {
    std::string directory;  // as given on the command line
    std::string watch;      // "inotify" or "poll"
    std::string problem;    // the directory or its files cannot be read; empty when fine
    bool hasRecord = false;
    Record last;             // the last attempt, when hasRecord
    std::time_t written = 0; // when the newest record's file was last written; 0: none
    bool counted = false;    // today's figures below are known
    int tested = 0, passed = 0;
    int quickTests = 0;      // today's, in no lot
};

struct LiveView {
    std::string today;             // YYYY-MM-DD, the server's local date
    std::string databaseProblem;   // empty while the database answers
    bool loading = true;           // the first load has not finished yet
    std::vector<std::string> warnings;  // of station names that came from two directories
    std::vector<StationView> stations;
};

// The last whole record of a record file, read from its end. False when the
// file holds none yet (or cannot be read: *error says why).
bool LastRecord(const std::string& path, Record* record, std::string* error);

// The report pages being made and waiting to be, at a moment.
struct ReportsBusy {
    unsigned making = 0, waiting = 0;
    bool operator==(const ReportsBusy&) const = default;
};

// The live view as JSON at the time now; a station whose newest record is
// older than silentSeconds is marked silent.
std::string LiveJson(const LiveView& view, std::time_t now, long silentSeconds,
                     ReportsBusy reports = {});

// The live page and its script, which fetches the JSON every second.
std::string LivePage(long silentSeconds);
extern const char kLiveScript[];

// YYYY-MM-DD of the local date at time t.
std::string LocalDay(std::time_t t);

}  // namespace linereport
