#include "host/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace host {

namespace {

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t terminating = 0;
volatile sig_atomic_t pending = 0;

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD};

void OnSignal(int number) {
    int saved = errno;
    switch (number) {
        case SIGINT:
            interrupts = interrupts + 1;
            break;
        case SIGWINCH:
            resized = 1;
            break;
        case SIGTERM:
        case SIGHUP:
            if (!terminating) terminating = number;
            break;
        default:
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
    if (wakePipe[0] >= 0) return;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int number : kHandled) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : kHandled) {
        if (number == SIGCHLD) {
            struct sigaction child = action;
            child.sa_flags |= SA_NOCLDSTOP;
            sigaction(number, &child, nullptr);
        } else {
            sigaction(number, &action, nullptr);
        }
    }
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
    sigset_t handled, previous;
    sigemptyset(&handled);
    for (int number : kHandled) sigaddset(&handled, number);
    sigprocmask(SIG_BLOCK, &handled, &previous);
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
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        for (int number : kHandled) sigaction(number, &plain, nullptr);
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

    int forwarded = 0;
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
        int ending = signals::TerminationSignal();
        if (ending && ending != forwarded) {
            kill(child, ending);
            forwarded = ending;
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
