// DOS files on the host's file system: DOS paths, text mode, and files that
// are replaced only once they are written whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The entry of dir whose name matches name whatever the case, or name itself.
// A folder on the way to a file is a folder: an entry of that name that is
// none does not hide one that is.
std::string FindEntry(const fs::path& dir, const std::string& name, bool folder) {
    std::error_code error;
    auto fits = [&](const fs::path& path) {
        return folder ? fs::is_directory(path, error) : fs::exists(path, error);
    };
    if (fits(dir / name)) return name;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, error), end;
         !error && it != end; it.increment(error)) {
        std::string entry = it->path().filename().string();
        if (SameNameIgnoringCase(entry, name) && fits(it->path())) return entry;
    }
    return name;
}

std::string HostPathOf(const char* dosPath, bool folder) {
    std::string text(dosPath);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    bool absolute = !text.empty() && text[0] == '/';
    fs::path result = absolute ? fs::path("/") : fs::path();
    std::size_t start = absolute ? 1 : 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            if (part == "." || part == "..")
                result /= part;
            else
                result /= FindEntry(
                    result, part, folder || text.find_first_not_of('/', end) != std::string::npos);
        }
        start = end + 1;
    }
    std::string path = result.string();
    return path.empty() ? std::string(".") : path;
}

// A temporary file is named after its target and this process:
// "<target>.<pid>.$$$", then "<target>.<pid>-2.$$$" and on while a name is
// taken (by a killed run of an earlier process with this pid, or by anyone).
constexpr char kTemporaryEnd[] = ".$$$";
constexpr int kTemporaryNames = 9;

std::string TemporaryName(const std::string& target, int attempt) {
    std::string name = target + "." + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return name + kTemporaryEnd;
}

bool IsTemporaryName(const std::string& name) {
    std::size_t end = sizeof kTemporaryEnd - 1;
    return name.size() > end && name.compare(name.size() - end, end, kTemporaryEnd) == 0;
}

// Why the last open, write or close failed: an errno value.
int gFileError = 0;

void Failed(int error) {
    gFileError = error;
}

// A new file beside target that nobody else can have opened: created here
// and now, never through a name already there, link or file.
int CreateTemporary(const std::string& target, std::string* name) {
    for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
        std::string candidate = TemporaryName(target, attempt);
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            Failed(errno);
            return -1;
        }
        *name = candidate;
        return fd;
    }
    Failed(EEXIST);
    return -1;
}

// An existing regular file, opened without waiting: a pipe, a device or a
// directory holds no data, and opening one must not block. missing tells
// that nothing is at the path. A file written in place must be the path's
// own (the rule of the temporary files): neither a symlink nor one with
// another hard link, either of which would carry the writes somewhere else.
int OpenRegular(const std::string& path, int flags, bool* missing, std::uintmax_t* size) {
    *missing = false;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    int fd = open(path.c_str(),
                  flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (writing ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *missing = errno == ENOENT;
        Failed(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && info.st_nlink != 1)) {
        Failed(S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? EMLINK : ENXIO);
        close(fd);
        return -1;
    }
    *size = std::uintmax_t(info.st_size);
    return fd;
}

// The folder that holds path, for the flush that makes a new name in it last.
std::string FolderOf(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::string Machine::HostPath(const char* dosPath) {
    return HostPathOf(dosPath, false);
}

std::string Machine::HostFolderPath(const char* dosPath) {
    return HostPathOf(dosPath, true);
}

struct DosFile {
    std::FILE* stream = nullptr;  // read
    int fd = -1;                  // written: through a buffer of our own, flushed at the close
    bool text = true;
    bool replacing = false;   // opened with "w": written beside the old file
    bool appending = false;   // opened with "a": cut back to its old end on failure
    bool created = false;     // ... and did not exist before
    std::uintmax_t oldSize = 0;
    bool failed = false;
    bool ended = false;
    std::string path;
    std::string tempPath;
    std::string pending;  // bytes not yet handed to the system

    static constexpr std::size_t kBufferBytes = 4096;

    // Every step that changes the disk, as the system calls go, for the
    // virtual PC's faults; on the host none of them does anything.
    static int Step(const char* step, const std::string& target) {
        return Machine::Current().FileStep(step, target);
    }
    const std::string& Target() const { return replacing ? tempPath : path; }

    bool Put(const char* data, std::size_t count) {
        if (failed) return false;
        if (!Machine::Current().DiskAccepts(count)) {
            failed = true;
            Failed(ENOSPC);
            return false;
        }
        pending.append(data, count);
        return pending.size() < kBufferBytes || Flush();
    }

    bool Flush() {
        if (failed) return false;
        std::size_t at = 0;
        while (at < pending.size()) {
            Step("write", Target());
            ssize_t n = write(fd, pending.data() + at, pending.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                Failed(n < 0 ? errno : ENOSPC);
                return false;
            }
            at += std::size_t(n);
        }
        pending.clear();
        return true;
    }

    // The data, then the name: each on the disk before the close returns.
    bool Sync() {
        int error = Step("fsync", Target());
        if (error == 0 && fsync(fd) != 0) error = errno;
        if (error != 0) Failed(error);
        return error == 0;
    }
};

bool SyncFolder(const std::string& path) {
    std::string folder = FolderOf(path);
    int error = DosFile::Step("fsync dir", folder);
    int fd = error != 0 ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (error == 0 && fd < 0) error = errno;
    if (fd >= 0 && fsync(fd) != 0) error = errno;
    if (fd >= 0) close(fd);
    if (error != 0) Failed(error);
    return error == 0;
}

DosFile* OpenFile(const char* dosPath, const char* mode) {
    char kind = mode[0];
    bool text = true;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == 'b') text = false;
    }
    auto* file = new DosFile;
    file->text = text;
    file->path = Machine::HostPath(dosPath);
    bool missing = false;
    bool opened = false;
    switch (kind) {
        case 'r': {
            std::uintmax_t size = 0;
            int fd = OpenRegular(file->path, O_RDONLY, &missing, &size);
            if (fd >= 0) {
                file->stream = fdopen(fd, "rb");
                if (!file->stream) {
                    Failed(errno);
                    close(fd);
                }
            }
            opened = file->stream != nullptr;
            break;
        }
        case 'w':
            file->replacing = true;
            DosFile::Step("create", file->path);
            file->fd = CreateTemporary(file->path, &file->tempPath);
            opened = file->fd >= 0;
            break;
        case 'a': {
            file->appending = true;
            DosFile::Step("create", file->path);
            file->fd = OpenRegular(file->path, O_WRONLY | O_APPEND, &missing, &file->oldSize);
            if (file->fd < 0 && missing) {
                // A new file appears whole or not at all, as with "w": a
                // stop between its open and its close must not leave an
                // empty or headless file for the next append to run on from.
                file->created = true;
                file->replacing = true;
                file->fd = CreateTemporary(file->path, &file->tempPath);
            }
            opened = file->fd >= 0;
            break;
        }
        default:
            Failed(EINVAL);
            break;
    }
    if (!opened) {
        delete file;
        return nullptr;
    }
    return file;
}

int ReadByte(DosFile* file) {
    if (file->ended || !file->stream) return -1;
    int c = std::fgetc(file->stream);
    if (c == EOF) {
        file->ended = true;
        return -1;
    }
    if (!file->text) return c;
    if (c == 0x1A) {
        file->ended = true;
        return -1;
    }
    if (c == '\r') {
        int next = std::fgetc(file->stream);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file->stream);
    }
    return c;
}

long SeekFile(DosFile* file, long offset, int origin) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!file->stream || origin < 0 || origin > 2) return -1;
    if (std::fseek(file->stream, offset, kWhence[origin]) != 0) return -1;
    file->ended = false;
    return std::ftell(file->stream);
}

bool WriteBytes(DosFile* file, const void* data, std::size_t count) {
    if (file->fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    if (!file->text) return file->Put(bytes, count);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') continue;
        if (!file->Put(bytes + start, i - start) || !file->Put("\r\n", 2)) return false;
        start = i + 1;
    }
    return file->Put(bytes + start, count - start);
}

bool WriteText(DosFile* file, const char* text) {
    return WriteBytes(file, text, std::char_traits<char>::length(text));
}

bool CloseFile(DosFile* file) {
    if (file->stream) {
        std::fclose(file->stream);
        delete file;
        return true;
    }
    // What is written is on the disk before it counts: the data flushed
    // before the name that makes it the file's, and the name flushed too.
    bool ok = file->Flush() && file->Sync();
    DosFile::Step("close", file->Target());
    if (close(file->fd) != 0 && ok) {
        Failed(errno);
        ok = false;
    }
    if (file->replacing) {
        if (ok) {
            DosFile::Step("rename", file->path);
            ok = rename(file->tempPath.c_str(), file->path.c_str()) == 0;
            if (!ok) Failed(errno);
        }
        if (ok) {
            ok = SyncFolder(file->path);
            // The save failed: a new file goes again, so that trying once
            // more appends its first lines to nothing rather than twice.
            if (!ok && file->created) unlink(file->path.c_str());
        } else {
            unlink(file->tempPath.c_str());
        }
    }
    // An append that did not reach the disk whole takes nothing with it:
    // no half line for the next append to run on from.
    if (file->appending && !file->created && !ok) {
        std::error_code error;
        fs::resize_file(file->path, file->oldSize, error);
    }
    delete file;
    return ok;
}

const char* FileError() {
    return gFileError == 0 ? "" : std::strerror(gFileError);
}

void Machine::RemoveTemporaryFiles(const std::string& dir) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (!IsTemporaryName(it->path().filename().string())) continue;
        // Only the name goes: a link left there takes nothing of what it points at.
        std::error_code kind;
        if (!fs::is_directory(it->symlink_status(kind))) fs::remove(it->path(), kind);
    }
}

}  // namespace pc
