#include "progress.h"

#include <cstdio>

#include "audio.h"
#include "console.h"

namespace zqtools {

std::string Seconds(long long samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(samples) / kSampleRate);
    return text;
}

void StatusLine::Show(const std::string& text) {
    last_ = text.substr(0, 78);
    if (!terminal_) return;
    Say("\r" + last_ + "\x1b[K");
    open_ = true;
}

void StatusLine::Finish() {
    if (open_) {
        Say("\n");
    } else if (!last_.empty()) {
        Say(last_ + "\n");
    }
    open_ = false;
    last_.clear();
}

std::string Bar(long long done, long long total, int width) {
    int filled = total > 0 ? int(done * width / total) : 0;
    if (filled > width) filled = width;
    if (filled < 0) filled = 0;
    return "[" + std::string(std::size_t(filled), '#') +
           std::string(std::size_t(width - filled), '-') + "]";
}

}  // namespace zqtools
