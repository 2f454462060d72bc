#include "host/station_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/machine.h"

namespace host {

namespace {

// Stays open for the life of the process: closing it would drop the lock.
int heldLock = -1;

std::string CannotHold(const std::string& reason) {
    return std::string("This station directory cannot be held: ") + kLockFile + ": " + reason;
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

bool HoldStationDirectory(std::string* error) {
    int fd = open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = CannotHold(fd < 0 ? Reason() : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    // A record lock: no child program inherits it, and it ends with the
    // process however the process ends.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0) {
        heldLock = fd;
        return true;
    }
    if (errno == EACCES || errno == EAGAIN) {
        struct flock holder = lock;
        std::string who;
        if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
            who = " (process " + std::to_string(holder.l_pid) + ")";
        *error = "Another station" + who + " is running in this station directory.";
    } else {
        *error = CannotHold(Reason());
    }
    close(fd);
    return false;
}

bool MakeStationFolders(std::string* error) {
    for (const char* folder : kStationFolders) {
        // A folder of the name in another case is the folder, as on DOS:
        // the station finds it, so a twin would only hide what it holds.
        struct stat found {};
        if (stat(pc::Machine::HostFolderPath(folder).c_str(), &found) == 0 && S_ISDIR(found.st_mode))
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
