// A test that would block for good fails instead: while a Watchdog lives, a
// wait longer than its seconds ends the test process with a message.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace vpc {

class Watchdog {
   public:
    explicit Watchdog(unsigned seconds) {
        struct sigaction action {};
        action.sa_handler = Bark;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

   private:
    static void Bark(int) {
        const char message[] = "\nblocked: the test waited past its watchdog\n";
        (void)!write(2, message, std::strlen(message));
        _exit(99);
    }
    struct sigaction previous_ {};
};

}  // namespace vpc
