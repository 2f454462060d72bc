/*
 * Answers the command line, tests the terminal and repairs a closed standard error, in three
 * functions that share no state. The first two print their own messages and hand back a result,
 * leaving the exit to the caller. The repair has to come before other files are opened, since one
 * of them could get descriptor 2 and receive the error messages.
 */
#include "host/start_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "command_line/options.h"
#include "host/terminal.h"

namespace host {

namespace {

constexpr const char kUsage[] =
    "Usage: zq410test [-h | --help | --version]\n"
    "Runs the ZQ410 board test station in this terminal (at least 80 x 25),\n"
    "in the station directory: the current directory.\n"
    "Exit status: 0 after Quit, 1 when the station stops or cannot start,\n"
    "2 for a wrong argument, 128+N after signal N.\n";

}  // namespace

int AnswerArguments(int argc, char** argv) {
    if (argc <= 1) return -1;
    command_line::Program program{
        "zq410test", [] { std::fputs(kUsage, stdout); }, [] { std::fputs(kUsage, stderr); }, {}};
    // An unknown option is named whatever else is given; then the station
    // takes one argument at most, and only --help or --version.
    command_line::Parsed parsed = command_line::Parse(argc, argv, {});
    if (parsed.answer == command_line::Parsed::Answer::kWrong)
        return command_line::Refuse(program, parsed.refusal);
    if (argc > 2) return command_line::Refuse(program, "too many arguments");
    if (parsed.answer == command_line::Parsed::Answer::kHelp) {
        program.help();
        return 0;
    }
    if (parsed.answer == command_line::Parsed::Answer::kVersion) {
        command_line::PrintVersion(program.name);
        return 0;
    }
    // Reached with one argument that Parse neither refused nor answered.
    return command_line::Refuse(program, std::string("unknown argument: ") + argv[1]);
}

bool TerminalFitsStation() {
    std::string reason = TerminalRefusal(ProbeTerminal());
    if (reason.empty()) return true;
    // The station's own words, then what was found and what it needs.
    std::fputs("video must be in 80 column test mode\n", stdout);
    // Flushed so that buffered standard output comes before the reason on standard error.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", reason.c_str());
    return false;
}

void KeepStandardErrorOpen() {
    if (fcntl(STDERR_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    int fd = open("/dev/null", O_WRONLY);
    // open gives the lowest free number: with 0 and 1 open that is 2 already, and closing it would
    // undo the repair. With 0 closed too, it is 0, copied to 2 and closed.
    if (fd >= 0 && fd != STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

}  // namespace host
