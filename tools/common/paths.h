#pragma once

#include <string>

namespace zqtools {

// The last component of a path ("record.com" of "./record.com").
std::string BaseName(const std::string& path);
// The folder part, "." when there is none.
std::string DirectoryOf(const std::string& path);

}  // namespace zqtools
