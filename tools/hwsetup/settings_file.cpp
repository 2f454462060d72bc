/*
 * Reads two small settings files into structs and writes them back whole. Both loads go through
 * ReadRegularFile, which hands over raw bytes up to a limit, and decoding starts only after a
 * complete read. Both saves build all the bytes in memory first and pass them to ReplaceFile.
 * Loads and saves use the path exactly as given; matching a name in another case is a separate
 * step, FindIgnoringCase.
 */
#include "settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "board_settings.h"
#include "files.h"

namespace zqtools {

namespace {

// The real file is 12 bytes (more only when CR LF pairs were written).
constexpr std::size_t kReadLimit = 256;

}  // namespace

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
// When several entries differ from the name only in case, the first one readdir gives is taken.
std::string FindIgnoringCase(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) return path;
    std::string folder = DirectoryOf(path);
    std::string name = BaseName(path);
    DIR* entries = opendir(folder.c_str());
    if (!entries) return path;
    std::string found = path;
    while (struct dirent* entry = readdir(entries)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            // The folder part stays as the caller wrote it: "hardware.zel" becomes "HARDWARE.ZEL",
            // without a "./" in front.
            found = path.substr(0, path.size() - name.size()) + entry->d_name;
            break;
        }
    }
    closedir(entries);
    return found;
}

namespace {

// At most limit bytes of a regular file (a pipe or a device at its place is
// refused, never waited on).
Loaded ReadRegularFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* raw,
                       std::string* error) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before fstat can
    // refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Loaded::kMissing;
        *error = std::strerror(errno);
        return Loaded::kFailed;
    }
    struct stat info;
    // Asked of the open descriptor, not of the path, so the file checked is the file read even if
    // the name is replaced in between.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "it is not a regular file";
        close(fd);
        return Loaded::kFailed;
    }
    raw->assign(limit, 0);
    std::size_t got = 0;
    while (got < raw->size()) {
        // read may give fewer bytes than asked, so the loop goes on to the end of the file or a
        // full buffer. Bytes past the limit stay unread, without an error.
        ssize_t done = read(fd, raw->data() + got, raw->size() - got);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            *error = std::strerror(errno);
            close(fd);
            return Loaded::kFailed;
        }
        if (done == 0) break;
        got += std::size_t(done);
    }
    close(fd);
    raw->resize(got);
    return Loaded::kRead;
}

// A new file beside the old one, renamed over it once complete.
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 std::string* error) {
    struct stat info;
    // A path that does not exist passes, and the file is then made new.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *error = "it is not a regular file";
        return false;
    }
    TemporaryFile file(path);
    if (file.fd() < 0) {
        *error = file.error();
        return false;
    }
    if (!WriteAll(file.fd(), bytes.data(), bytes.size())) {
        *error = std::strerror(errno);
        return false;
    }
    if (!file.Commit(path)) {
        *error = file.error();
        return false;
    }
    return true;
}

}  // namespace

Loaded LoadSettings(const std::string& path, HardwareSettings* settings, std::string* error) {
    std::vector<std::uint8_t> raw;
    Loaded loaded = ReadRegularFile(path, kReadLimit, &raw, error);
    // *settings is left alone unless the file was read, so the caller's values survive a missing
    // file.
    if (loaded == Loaded::kRead) *settings = ReadAsStation(raw);
    return loaded;
}

bool SaveSettings(const std::string& path, const HardwareSettings& settings, std::string* error) {
    return ReplaceFile(path, FileBytes(settings), error);
}

std::string StationSettingsPath(const std::string& hardwarePath) {
    bool inAFolder = hardwarePath.find('/') != std::string::npos;
    return FindIgnoringCase(inAFolder ? DirectoryOf(hardwarePath) + "/" + station_settings::kFileName
                                      : station_settings::kFileName);
}

Loaded LoadStationSettings(const std::string& path, station_settings::Settings* settings,
                           std::string* error) {
    std::vector<std::uint8_t> raw;
    // One byte more than the station reads tells a file too long for it.
    Loaded loaded = ReadRegularFile(path, station_settings::kMaxBytes + 1, &raw, error);
    if (loaded != Loaded::kRead) return loaded;
    *settings = {};
    // A longer file fills the buffer to kMaxBytes + 1 and skips the parsing: the settings stay at
    // their defaults, yet the result is still kRead.
    if (raw.size() <= std::size_t(station_settings::kMaxBytes)) {
        std::vector<std::uint8_t> text = DecodeDosText(raw);
        *settings = station_settings::Parse(std::string(text.begin(), text.end()));
    }
    return loaded;
}

bool SaveStationSettings(const std::string& path, const station_settings::Settings& settings,
                         std::string* error) {
    std::vector<std::uint8_t> bytes;
    for (char c : station_settings::Text(settings)) {
        // "A\nB\n", 4 characters, goes out as 6 bytes, with a CR before each LF.
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(std::uint8_t(c));
    }
    return ReplaceFile(path, bytes, error);
}

}  // namespace zqtools
