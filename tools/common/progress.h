#pragma once

#include <string>

namespace zqtools {

// "1.6 s" for a count of samples.
std::string Seconds(long long samples);

// What a sound program tells. On a terminal, which is the station's screen
// while the station runs it, that is one short line on the row below the
// cursor, rewritten in place and never ended: it never scrolls the screen
// and stays readable until the station draws again. Elsewhere (a pipe, a
// file) it is the full account, a line for each thing.
class Narration {
   public:
    explicit Narration(bool terminal) : terminal_(terminal) {}
    bool OnTerminal() const { return terminal_; }
    // The line on the terminal, written only when it changes.
    void Show(const std::string& text);
    // A line of the full account (ended by the caller), not on a terminal.
    void Log(const std::string& text);
    // On a terminal, keeps the line a moment so that it can be read before
    // the program ends without a sound; a stop signal cuts it short.
    void Hold();

    static constexpr int kHoldMs = 1100;  // as long as the station shows a notice

   private:
    bool terminal_;
    bool started_ = false;
    std::string shown_;
};

// "[#####-----]" filled to done/total.
std::string Bar(long long done, long long total, int width);

}  // namespace zqtools
