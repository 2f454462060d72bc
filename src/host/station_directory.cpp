#include "host/station_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/machine.h"

namespace host {

namespace {

// Both stay open for the life of the process: closing either would drop its lock.
int heldDirectory = -1;
int heldLock = -1;

std::string CannotHold(const std::string& what, const std::string& reason) {
    return "This station directory cannot be held: " + what + ": " + reason;
}

std::string Reason() { return std::strerror(errno); }

std::string AnotherStation(pid_t holder) {
    std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
    return "Another station" + who + " is running in this station directory.";
}

// The process whose record lock is on station.lck, 0 when none is.
pid_t LockFileHolder() {
    int fd = open(kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    pid_t pid = fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK ? holder.l_pid : 0;
    close(fd);
    return pid;
}

// The process that holds the directory's own lock, as the kernel lists it
// ("1: FLOCK  ADVISORY  WRITE 4711 fe:01:1234 0 EOF"), 0 when not found.
pid_t DirectoryHolder(int directory) {
    struct stat info {};
    if (fstat(directory, &info) != 0) return 0;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return 0;
    pid_t found = 0;
    char line[256];
    while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %15s %ld %x:%x:%llu", kind, access, &pid, &major,
                        &minor, &inode) == 6 &&
            std::strcmp(kind, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0 &&
            major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && inode == info.st_ino)
            found = pid_t(pid);
    }
    std::fclose(locks);
    return found;
}

}  // namespace

bool HoldStationDirectory(std::string* error) {
    // The hold is on the directory itself, so that no name in it, removed or
    // replaced, lets a second station in. An flock: it ends with the last
    // descriptor of this open, and every program the station runs closes its
    // copy at exec, so it ends with the station however the station ends.
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (directory < 0) {
        *error = CannotHold(".", Reason());
        return false;
    }
    if (flock(directory, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            pid_t holder = LockFileHolder();
            *error = AnotherStation(holder > 0 ? holder : DirectoryHolder(directory));
        } else {
            *error = CannotHold(".", Reason());
        }
        close(directory);
        return false;
    }
    // station.lck tells the next station who holds the directory, which the
    // flock does not, and keeps out an older station, which holds only it.
    int fd = open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = CannotHold(kLockFile, fd < 0 ? Reason() : "not a regular file");
        if (fd >= 0) close(fd);
        close(directory);
        return false;
    }
    // A record lock: the kernel names its holder to whoever asks.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        *error = errno == EACCES || errno == EAGAIN ? AnotherStation(LockFileHolder())
                                                    : CannotHold(kLockFile, Reason());
        close(fd);
        close(directory);
        return false;
    }
    heldDirectory = directory;
    heldLock = fd;
    return true;
}

bool MakeStationFolders(std::string* error) {
    for (const char* folder : kStationFolders) {
        // A folder of the name in another case is the folder, as on DOS:
        // the station finds it, so a twin would only hide what it holds.
        struct stat found {};
        if (stat(pc::Machine::HostFolderPath(folder).c_str(), &found) == 0 &&
            S_ISDIR(found.st_mode))
            continue;
        if (mkdir(folder, 0777) == 0) continue;
        int made = errno;
        struct stat info {};
        if (made == EEXIST && stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) continue;
        *error = std::string("The folder ") + folder + " cannot be made: " +
                 (made == EEXIST ? "something else has its name" : std::strerror(made));
        return false;
    }
    return true;
}

void RemoveStaleTemporaryFiles() {
    // hardware.zel is saved in the directory itself, the rest in its folders.
    pc::Machine::RemoveTemporaryFiles(".");
    for (const char* folder : kStationFolders)
        pc::Machine::RemoveTemporaryFiles(pc::Machine::HostFolderPath(folder));
}

}  // namespace host
