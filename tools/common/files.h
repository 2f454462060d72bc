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

// A new file beside a target (".NAME.XXXXXX", created exclusively) that takes
// the target's place only when it is complete, so that a failure or a signal
// leaves the old file as it was. Until then a stop signal removes it.
class TemporaryFile {
   public:
    explicit TemporaryFile(const std::string& target);
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // -1 when the file could not be made (error() says why).
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

    // Makes the file complete on disk and renames it over the target.
    bool Commit(const std::string& target);
    void Discard();

   private:
    std::string path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace zqtools
