#include "console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace zqtools {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t gPendingSignal = 0;
volatile std::sig_atomic_t gTerminalSaved = 0;
struct termios gSavedTermios;
// Plain storage: the signal handler may read it.
char gAbortFile[4096] = "";
struct sigaction gOldActions[sizeof kStopSignals / sizeof kStopSignals[0]];
struct sigaction gOldPipeAction;

// The first stop signal asks the main loop to end cleanly. A second one means
// the loop is stuck (a hung device): clean up here and go.
void OnStopSignal(int signal) {
    if (gPendingSignal == 0) {
        gPendingSignal = signal;
        return;
    }
    if (gTerminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    if (gAbortFile[0] != '\0') unlink(gAbortFile);
    _exit(128 + signal);
}

}  // namespace

Console::Console() {
    inputIsTerminal_ = isatty(STDIN_FILENO) == 1;
    outputIsTerminal_ = isatty(STDOUT_FILENO) == 1;
    gPendingSignal = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked wait must see the signal
    for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
        sigaction(kStopSignals[i], nullptr, &gOldActions[i]);
        // A signal ignored by whoever started the program stays ignored: the
        // station's programs inherit its ignored Ctrl+C.
        if (gOldActions[i].sa_handler == SIG_IGN) continue;
        sigaction(kStopSignals[i], &action, nullptr);
    }
    // A closed output must not end the program with the terminal still raw.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &gOldPipeAction);
}

Console::~Console() {
    RestoreTerminal();
    for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
        sigaction(kStopSignals[i], &gOldActions[i], nullptr);
    }
    sigaction(SIGPIPE, &gOldPipeAction, nullptr);
}

void Console::EnterRawMode() {
    if (!inputIsTerminal_ || gTerminalSaved) return;
    struct termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    gSavedTermios = saved;
    gTerminalSaved = 1;
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void Console::RestoreTerminal() {
    if (!gTerminalSaved) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    gTerminalSaved = 0;
}

namespace {

// The length of the first key in bytes: an escape sequence, a UTF-8
// character or a single byte.
std::size_t FirstKeyLength(const std::string& bytes) {
    unsigned char first = (unsigned char)bytes[0];
    if (first == 0x1B) {
        if (bytes.size() == 1) return 1;
        if (bytes[1] == '[') {
            for (std::size_t i = 2; i < bytes.size(); ++i) {
                unsigned char c = (unsigned char)bytes[i];
                if (c >= 0x40 && c <= 0x7E) return i + 1;
            }
            return bytes.size();
        }
        if (bytes[1] == 'O') return std::min<std::size_t>(3, bytes.size());
        return 2;
    }
    std::size_t length = 1;
    if (first >= 0xC0) {
        while (length < bytes.size() && length < 4 &&
               ((unsigned char)bytes[length] & 0xC0) == 0x80) {
            ++length;
        }
    }
    return length;
}

}  // namespace

Key Console::ReadKey(int timeoutMs) {
    Key key;
    if (pending_.empty()) {
        if (inputEnded_) return key;
        struct pollfd watch = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&watch, 1, timeoutMs);
        if (ready <= 0) return key;  // nothing yet, or a signal
        if ((watch.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return key;
        char buffer[64];
        // A terminal delivers a whole escape sequence at once; a pipe or a
        // file is read a byte a key.
        ssize_t got = read(STDIN_FILENO, buffer, inputIsTerminal_ ? sizeof buffer : 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return key;
        if (got <= 0) {
            inputEnded_ = true;
            key.kind = Key::kEnded;
            return key;
        }
        pending_.assign(buffer, std::size_t(got));
    }
    std::size_t length = inputIsTerminal_ ? FirstKeyLength(pending_) : 1;
    key.kind = Key::kPressed;
    key.bytes = pending_.substr(0, length);
    pending_.erase(0, length);
    return key;
}

Key Console::WaitKey() {
    for (;;) {
        if (PendingSignal() != 0) return Key{};
        Key key = ReadKey(200);
        if (key.kind != Key::kNone) return key;
        if (inputEnded_) return Key{Key::kEnded, ""};
    }
}

void Console::SetFileToRemoveOnAbort(const std::string& path) {
    if (path.size() >= sizeof gAbortFile) {
        gAbortFile[0] = '\0';
        return;
    }
    // The first byte goes in last, so the handler never sees half a name.
    gAbortFile[0] = '\0';
    if (path.empty()) return;
    std::memcpy(gAbortFile + 1, path.c_str() + 1, path.size());
    gAbortFile[0] = path[0];
}

int Console::PendingSignal() {
    return gPendingSignal;
}

void Say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zqtools
