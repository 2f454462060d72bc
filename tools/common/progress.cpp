#include "progress.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "audio.h"
#include "console.h"

namespace zqtools {

std::string Seconds(long long samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(samples) / kSampleRate);
    return text;
}

void Narration::Show(const std::string& text) {
    if (!terminal_ || text == shown_) return;
    shown_ = text;
    // Short of the last column, so that the line never wraps.
    std::size_t width = 79;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col - 1u;
    // Cursor down stops at the bottom row, where a line feed would scroll.
    Say((started_ ? "\r" : "\x1b[B\r") + text.substr(0, width) + "\x1b[K");
    started_ = true;
}

void Narration::Log(const std::string& text) {
    if (!terminal_) Say(text);
}

void Narration::Hold() {
    if (!terminal_) return;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldMs);
    while (Console::PendingSignal() == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        poll(nullptr, 0, int(left));  // a signal ends the wait early
    }
}

std::string Bar(long long done, long long total, int width) {
    int filled = total > 0 ? int(done * width / total) : 0;
    if (filled > width) filled = width;
    if (filled < 0) filled = 0;
    return "[" + std::string(std::size_t(filled), '#') +
           std::string(std::size_t(width - filled), '-') + "]";
}

}  // namespace zqtools
