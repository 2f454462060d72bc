// Small file and path helpers of the companion programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqtools {

// The last component of a path ("record.com" of "./record.com").
std::string BaseName(const std::string& path);
// The folder part, "." when there is none.
std::string DirectoryOf(const std::string& path);

// Writes all of data, going on after signals; false on an error (errno).
bool WriteAll(int fd, const void* data, std::size_t count);

// Reads at most limit bytes from the start of a file. False with *error set
// when it cannot be opened or read.
bool ReadFileStart(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error);

}  // namespace zqtools
