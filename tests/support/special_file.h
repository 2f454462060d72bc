// What can stand where a data file belongs and is no regular file: a named
// pipe, a device, a directory.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace vpc {

enum class SpecialFile { kNamedPipe, kDevice, kDirectory };

inline const char* SpecialFileName(SpecialFile kind) {
    switch (kind) {
        case SpecialFile::kNamedPipe:
            return "NamedPipe";
        case SpecialFile::kDevice:
            return "Device";
        case SpecialFile::kDirectory:
            return "Directory";
    }
    return "";
}

inline void PrintTo(SpecialFile kind, std::ostream* os) { *os << SpecialFileName(kind); }

// Puts one at the path; a device is reached through a link to /dev/zero, as
// only the superuser makes device nodes. False when it cannot be made.
inline bool MakeSpecialFile(SpecialFile kind, const std::string& path) {
    std::error_code error;
    switch (kind) {
        case SpecialFile::kNamedPipe:
            return mkfifo(path.c_str(), 0666) == 0;
        case SpecialFile::kDevice:
            std::filesystem::create_symlink("/dev/zero", path, error);
            return !error;
        case SpecialFile::kDirectory:
            return std::filesystem::create_directory(path, error);
    }
    return false;
}

}  // namespace vpc
