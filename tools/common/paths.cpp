/*
 * Splits a path at its last slash: "a/b.zel" gives "a" and "b.zel", "/b.zel" gives "/" and
 * "b.zel".
 */
#include "paths.h"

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

}  // namespace zqtools
