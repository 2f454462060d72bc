#include "host/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace host {

namespace {

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t terminating = 0;
volatile sig_atomic_t pending = 0;

// Signals whose default is to end the process (signal(7)): each ends the
// station through its exit path, so that the terminal is put back.
constexpr int kEnding[] = {
    SIGHUP,  SIGTERM,   SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGPROF, SIGVTALRM, SIGIO,   SIGPWR,  SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Signals of a fault in the process itself. Sent by another process they
// end the station as the others do; a real fault cannot be returned to, so
// the terminal is put back from the handler and the fault takes its course.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kNoted[] = {SIGINT, SIGWINCH, SIGCHLD};

struct sigaction previousAction[NSIG];

termios crashMode{};
volatile sig_atomic_t crashModeSet = 0;
char crashBytes[256];
volatile sig_atomic_t crashLength = 0;

bool IsFault(int number) {
    for (int fault : kFaults) {
        if (number == fault) return true;
    }
    return false;
}

template <typename Each>
void ForEachEnding(Each each) {
    for (int number : kEnding) each(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number);
}

// Every signal whose handling the station changes.
template <typename Each>
void ForEachInstalled(Each each) {
    for (int number : kNoted) each(number);
    ForEachEnding(each);
    for (int number : kFaults) each(number);
    each(SIGXFSZ);
}

// The signals the main flow takes, held off while it takes them.
sigset_t NotedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : kNoted) sigaddset(&set, number);
    ForEachEnding([&](int number) { sigaddset(&set, number); });
    return set;
}

void Crash(int number, const siginfo_t* info) {
    if (crashModeSet) tcsetattr(STDIN_FILENO, TCSANOW, &crashMode);
    if (crashLength > 0) (void)!write(STDOUT_FILENO, crashBytes, std::size_t(crashLength));
    sigaction(number, &previousAction[number], nullptr);
    // A fault repeats once the handler returns; a signal the process raised
    // itself (abort) is raised again, to be handled as before.
    if (info == nullptr || info->si_code <= 0) raise(number);
}

void OnSignal(int number, siginfo_t* info, void*) {
    int saved = errno;
    bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
    if (IsFault(number) && !sent) {
        Crash(number, info);
        errno = saved;
        return;
    }
    switch (number) {
        case SIGINT:
            interrupts = interrupts + 1;
            break;
        case SIGWINCH:
            resized = 1;
            break;
        case SIGCHLD:
            break;
        default:
            if (!terminating) terminating = number;
            break;
    }
    if (number != SIGCHLD) pending = 1;
    char byte = char(number);
    if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

namespace signals {

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_mask = NotedSet();
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    auto handle = [&](int number) { sigaction(number, &action, &previousAction[number]); };
    for (int number : kNoted) {
        if (number != SIGCHLD) handle(number);
    }
    struct sigaction child = action;
    child.sa_flags |= SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, &previousAction[SIGCHLD]);
    ForEachEnding(handle);
    for (int number : kFaults) handle(number);
    // A write beyond the file-size limit is a failed write, as on a full disk.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction[SIGXFSZ]);
}

int WakeFd() {
    return wakePipe[0];
}

void Drain() {
    char bytes[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool AnyPending() {
    return pending != 0;
}

// Takes a noted value with the handlers held off, so that none is lost.
template <typename Take>
auto Blocked(Take take) {
    sigset_t held = NotedSet(), previous;
    sigprocmask(SIG_BLOCK, &held, &previous);
    auto value = take();
    pending = interrupts || resized || terminating;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return value;
}

int TakeInterrupts() {
    return Blocked([] {
        int count = interrupts;
        interrupts = 0;
        return count;
    });
}

bool TakeResize() {
    return Blocked([] {
        bool was = resized != 0;
        resized = 0;
        return was;
    });
}

int TerminationSignal() {
    return terminating;
}

void SetCrashRestore(const termios* mode, const std::string& bytes) {
    crashModeSet = 0;
    crashLength = 0;
    if (mode != nullptr) {
        crashMode = *mode;
        crashModeSet = 1;
    }
    std::size_t length = bytes.size() < sizeof crashBytes ? bytes.size() : 0;
    std::memcpy(crashBytes, bytes.data(), length);
    crashLength = sig_atomic_t(length);
}

}  // namespace signals

int RunChild(const std::string& path, const char* const* argv) {
    // The child reports a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return -1;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        // What the station found at its start, which the exec makes the
        // default for every handler.
        ForEachInstalled([](int number) { sigaction(number, &previousAction[number], nullptr); });
        // Ctrl+C and Ctrl+Break do nothing in the station's programs either.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The program gets the terminal, nothing else of the station's.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execve(path.c_str(), const_cast<char* const*>(argv), environ);
        int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    close(status[1]);
    int error = 0;
    ssize_t got;
    do got = read(status[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(status[0]);

    bool forwarded = false;
    int code = 0;
    for (;;) {
        int result = 0;
        pid_t done = waitpid(child, &result, WNOHANG);
        if (done == child) {
            if (got > 0)
                code = -1;  // it never became the program
            else if (WIFEXITED(result))
                code = WEXITSTATUS(result);
            else if (WIFSIGNALED(result))
                code = 128 + WTERMSIG(result);
            else
                code = -1;
            break;
        }
        if (done < 0 && errno != EINTR) {
            code = -1;
            break;
        }
        // The station ends: the program is asked to end first, the way it
        // knows (a hang-up stays a hang-up).
        int ending = signals::TerminationSignal();
        if (ending && !forwarded) {
            kill(child, ending == SIGHUP ? SIGHUP : SIGTERM);
            forwarded = true;
        }
        // Sleep until a signal comes (the child's end among them).
        pollfd wake{signals::WakeFd(), POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, wake.fd >= 0 ? 1000 : 10);
        signals::Drain();
    }
    // Ctrl+C typed at the child was the child's.
    signals::TakeInterrupts();
    return code;
}

}  // namespace host
