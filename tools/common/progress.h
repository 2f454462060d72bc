#pragma once

#include <string>

namespace zqtools {

// "1.6 s" for a count of samples.
std::string Seconds(long long samples);

// One status line, redrawn in place on a terminal ("\r...") and kept shorter
// than 80 columns; elsewhere only the last one is written, by Finish.
class StatusLine {
   public:
    explicit StatusLine(bool terminal) : terminal_(terminal) {}
    void Show(const std::string& text);
    // Ends the line (with the last text when it was never drawn).
    void Finish();

   private:
    bool terminal_;
    bool open_ = false;
    std::string last_;
};

// "[#####-----]" filled to done/total.
std::string Bar(long long done, long long total, int width);

}  // namespace zqtools
