#include "watcher.h"

#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace linereport {
namespace {

// File systems whose changes made by other hosts inotify never hears of.
bool IsRemote(const std::string& path) {
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<std::uint32_t>(info.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x01021997:  // 9P
        case 0x73757245:  // Coda
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
            return true;
        default:
            return false;
    }
}

// The station's records folder, whatever the case of its name; empty when none.
std::string RecordsFolderOf(const std::string& station) {
    std::string folder;
    if (DIR* dir = opendir(station.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcasecmp(entry->d_name, "records") == 0) folder = station + "/" + entry->d_name;
        closedir(dir);
    }
    return folder;
}

const std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
const std::uint32_t kRecordsEvents = kDirectoryEvents | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

}  // namespace

Watcher::Watcher(std::vector<std::string> directories, bool pollOnly) : pollOnly_(pollOnly) {
    for (std::string& d : directories) watched_.push_back({std::move(d)});
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!pollOnly_) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Rewatch();
}

Watcher::~Watcher() {
    if (inotify_ >= 0) close(inotify_);
    if (wake_ >= 0) close(wake_);
}

bool Watcher::Polled(const Watched& w) const {
    return inotify_ < 0 || w.remote || w.directoryWatch < 0 || w.recordsWatch < 0;
}

std::string Watcher::Mode(const std::string& directory) const {
    for (const Watched& w : watched_)
        if (w.path == directory) return Polled(w) ? "poll" : "inotify";
    return "poll";
}

// Watches what has come (back) since the last look: a directory made again,
// a records folder the station has just made.
void Watcher::Rewatch() {
    if (inotify_ < 0) return;
    for (Watched& w : watched_) {
        if (w.directoryWatch < 0) {
            w.remote = IsRemote(w.path);
            if (w.remote) continue;
            w.directoryWatch = inotify_add_watch(inotify_, w.path.c_str(), kDirectoryEvents);
        }
        if (w.directoryWatch >= 0 && w.recordsWatch < 0) {
            std::string records = RecordsFolderOf(w.path);
            if (!records.empty())
                w.recordsWatch = inotify_add_watch(inotify_, records.c_str(), kRecordsEvents);
        }
    }
}

void Watcher::Wait(std::chrono::milliseconds longest) {
    Rewatch();
    bool polled = std::any_of(watched_.begin(), watched_.end(),
                              [this](const Watched& w) { return Polled(w); });
    if (polled) longest = std::min(longest, kPollPeriod);
    pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    int count = inotify_ >= 0 ? 2 : 1;
    if (poll(fds, nfds_t(count), int(longest.count())) <= 0) return;
    std::uint64_t wakes;
    if (read(wake_, &wakes, sizeof wakes) < 0) {
        // nothing to drain
    }
    if (inotify_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(inotify_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // A folder removed or moved away: watched again once one is at its path.
            if (!(event->mask & (IN_IGNORED | IN_MOVE_SELF))) continue;
            for (Watched& w : watched_) {
                if (w.directoryWatch == event->wd) {
                    // Its records folder went with it.
                    if (event->mask & IN_MOVE_SELF) inotify_rm_watch(inotify_, w.directoryWatch);
                    if (w.recordsWatch >= 0) inotify_rm_watch(inotify_, w.recordsWatch);
                    w.directoryWatch = w.recordsWatch = -1;
                } else if (w.recordsWatch == event->wd) {
                    if (event->mask & IN_MOVE_SELF) inotify_rm_watch(inotify_, w.recordsWatch);
                    w.recordsWatch = -1;
                }
            }
        }
    }
}

void Watcher::Wake() {
    std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // already pending
    }
}

}  // namespace linereport
