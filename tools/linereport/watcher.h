// Wakes linereport serve's loader when a station directory may have changed:
// through inotify where the directory's file system reports changes to it,
// otherwise (a network file system, a directory that is not there yet, or
// --poll) by waking every second for a look at the files' sizes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace linereport {

class Watcher {
   public:
    Watcher(std::vector<std::string> directories, bool pollOnly);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Returns when a watched directory may have changed, when longest has
    // passed (at most a second for a polled directory), or on Wake().
    void Wait(std::chrono::milliseconds longest);
    // From any thread: ends the Wait under way, or the next one.
    void Wake();
    // How the directory is watched at the moment: "inotify" or "poll".
    std::string Mode(const std::string& directory) const;

    static constexpr std::chrono::milliseconds kPollPeriod{1000};

   private:
    struct Watched {
        std::string path;
        int directoryWatch = -1, recordsWatch = -1;
        bool remote = false;  // its file system does not tell this host of changes
    };
    void Rewatch();
    bool Polled(const Watched& w) const;

    std::vector<Watched> watched_;
    bool pollOnly_;
    int inotify_ = -1;
    int wake_ = -1;  // an eventfd
};

}  // namespace linereport
