/*
 * Decides from the arguments and the terminal whether a run goes on, before main creates the host
 * PC. main asks about the arguments first, so --help answers even where the terminal would be
 * refused. Standard error is secured last, ahead of the station directory's files.
 */
#include "host/start_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/terminal.h"

namespace host {

namespace {

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

// Adjacent literals are joined here, so a build that defines ZQ_VERSION must give a quoted string.
constexpr const char kVersion[] = "zq410test " ZQ_VERSION "\n";

constexpr const char kUsage[] =
    "Usage: zq410test [--help | --version]\n"
    "Runs the ZQ410 board test station in this terminal (at least 80 x 25),\n"
    "in the station directory: the current directory.\n"
    "Exit status: 0 after Quit, 1 when the station stops or cannot start,\n"
    "2 for a wrong argument, 128+N after signal N.\n";

}  // namespace

int AnswerArguments(int argc, char** argv) {
    if (argc <= 1) return -1;
    // An unknown option is named whatever else is given.
    for (int i = 1; i < argc; ++i) {
        // "--help -x" names -x and returns 2; a lone "-" counts as an option too.
        if (argv[i][0] == '-' && std::strcmp(argv[i], "--help") != 0 &&
            std::strcmp(argv[i], "--version") != 0) {
            std::fprintf(stderr, "zq410test: unknown option: %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(kVersion, stdout);
        return 0;
    }
    // "--help --version" passes the loop and ends here, with argc 3.
    if (argc > 2)
        std::fprintf(stderr, "zq410test: too many arguments\n%s", kUsage);
    else
        std::fprintf(stderr, "zq410test: unknown argument: %s\n%s", argv[1], kUsage);
    return 2;
}

bool TerminalFitsStation() {
    std::string reason = TerminalRefusal(ProbeTerminal());
    if (reason.empty()) return true;
    // The station's own words, then what was found and what it needs.
    std::fputs("video must be in 80 column test mode\n", stdout);
    // Flushed so the refusal precedes the reason on unbuffered stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", reason.c_str());
    return false;
}

void KeepStandardErrorOpen() {
    if (fcntl(STDERR_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    int fd = open("/dev/null", O_WRONLY);
    // open takes the lowest free descriptor: if that is already 2, closing it would undo the work.
    if (fd >= 0 && fd != STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

}  // namespace host
