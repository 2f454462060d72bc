/*
 * Splits paths, reads and writes raw bytes, and swaps a new file into the place of an old one. A
 * TemporaryFile is made beside its target, filled through fd(), and then renamed over it by Commit
 * or removed by Discard, which the destructor calls too. Once constructed, it keeps path_
 * non-empty just while there is a temporary file to remove, and Console is given the same name for
 * a stop.
 */
#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"

namespace zqtools {

std::string BaseName(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, std::size_t count) {
    const char* at = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t done = write(fd, at, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        // write may take only part of the data, so the pointer and the count move on by what was
        // accepted.
        at += done;
        count -= std::size_t(done);
    }
    return true;
}

bool ReadFileStart(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->resize(limit);
    std::size_t got = std::fread(bytes->data(), 1, limit, file);
    bool failed = std::ferror(file) != 0;
    // Kept before fclose, which can change errno.
    int readErrno = errno;
    std::fclose(file);
    if (failed) {
        *error = std::strerror(readErrno);
        bytes->clear();
        return false;
    }
    bytes->resize(got);
    return true;
}

TemporaryFile::TemporaryFile(const std::string& target) {
    std::string directory = DirectoryOf(target);
    path_ = (directory == "." && target.find('/') == std::string::npos ? std::string()
                                                                       : directory + "/") +
            "." + BaseName(target) + ".XXXXXX";
    // mkstemp fills in the X's in place, so it needs a writable copy that ends in a null byte.
    std::vector<char> name(path_.begin(), path_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        path_.clear();
        return;
    }
    path_ = name.data();
    Console::SetFileToRemoveOnAbort(path_);
    // mkstemp makes it private; the file it replaces is an ordinary one.
    mode_t mask = umask(0);
    // The mask can be read only by setting one, so it is put back at once; a mask of 022 gives
    // mode 0644.
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

bool TemporaryFile::Commit(const std::string& target) {
    // The data is on disk before the rename makes it visible under the target's name. On a failure
    // path_ stays set, so Discard still removes the file.
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        error_ = std::strerror(errno);
        fd_ = -1;
        return false;
    }
    fd_ = -1;
    if (rename(path_.c_str(), target.c_str()) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    path_.clear();
    Console::SetFileToRemoveOnAbort("");
    return true;
}

void TemporaryFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    Console::SetFileToRemoveOnAbort("");
}

}  // namespace zqtools
