/*
 * Finds a print program and feeds it a text through pipes. The caller gets a path and a name from
 * FindSpooler and passes both to Spool, which starts the program, writes the text, gathers what it
 * answers and waits for its end. Failures before the start are told in error; after a start,
 * exitStatus and output tell how it went.
 */
#include "spooler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files.h"

extern char** environ;

namespace zqtools {

namespace {

// The regular file test matters because a folder can pass X_OK too.
bool Executable(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindSpooler(std::string* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // lp is looked for in the whole of PATH before lpr gets a turn.
    for (const char* candidate : {"lp", "lpr"}) {
        std::size_t at = 0;
        while (at <= folders.size()) {
            std::size_t end = folders.find(':', at);
            if (end == std::string::npos) end = folders.size();
            std::string folder = folders.substr(at, end - at);
            at = end + 1;
            // An empty or relative entry would run whatever "lp" lies in the
            // station's own folder.
            if (folder.empty() || folder[0] != '/') continue;
            std::string full = folder + "/" + candidate;
            if (Executable(full)) {
                *name = candidate;
                return full;
            }
        }
    }
    return "";
}

SpoolResult Spool(const std::string& path, const std::string& name, const std::string& title,
                  const std::string& text) {
    SpoolResult result;
    int input[2], output[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // keep it from seeing the end of the text; the dup2 copies do not carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::string argument0 = name, titleOption = name == "lpr" ? "-J" : "-t", titleText = title;
    char* argv[] = {argument0.data(), titleOption.data(), titleText.data(), nullptr};
    pid_t child = -1;
    // The path is absolute, so no search takes place.
    int spawned = posix_spawnp(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // With this copy open, the read loop below would not see the end of the output.
    close(output[1]);
    if (spawned != 0) {
        result.error = std::strerror(spawned);
        close(input[1]);
        close(output[0]);
        return result;
    }
    result.started = true;
    // A spooler reads all its input before it says anything, and says little.
    WriteAll(input[1], text.data(), text.size());
    close(input[1]);
    std::string said;
    char buffer[512];
    for (;;) {
        ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Text past the limit is dropped but still read, so that the child does not block on a
        // full pipe.
        if (said.size() < 4096) said.append(buffer, std::size_t(got));
    }
    close(output[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // As a shell does it: signal 9 gives 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::size_t at = 0;
    // Keeps at most four lines, empty ones not counted.
    while (at < said.size() && result.output.size() < 4) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        if (end > at) result.output.push_back(said.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

}  // namespace zqtools
