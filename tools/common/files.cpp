#include "files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace zqtools
