// What can stand where a data file belongs and is no regular file: a named
// pipe, a device, a directory.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace vpc {

enum class NonRegularFile { kNamedPipe, kDevice, kDirectory };

inline const char* NonRegularFileName(NonRegularFile kind) {
    switch (kind) {
        case NonRegularFile::kNamedPipe:
            return "NamedPipe";
        case NonRegularFile::kDevice:
            return "Device";
        case NonRegularFile::kDirectory:
            return "Directory";
    }
    return "";
}

inline void PrintTo(NonRegularFile kind, std::ostream* os) { *os << NonRegularFileName(kind); }

// Puts one at the path; a device is reached through a link to /dev/zero, as
// only the superuser makes device nodes. False when it cannot be made.
inline bool MakeNonRegularFile(NonRegularFile kind, const std::string& path) {
    std::error_code error;
    switch (kind) {
        case NonRegularFile::kNamedPipe:
            return mkfifo(path.c_str(), 0666) == 0;
        case NonRegularFile::kDevice:
            std::filesystem::create_symlink("/dev/zero", path, error);
            return !error;
        case NonRegularFile::kDirectory:
            return std::filesystem::create_directory(path, error);
    }
    return false;
}

}  // namespace vpc
