// Headless Chromium driven through its DevTools protocol on a pipe: a page
// stays open while the test changes what it shows, and the test reads the
// page as the browser has built it.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace linetest {

class Browser {
   public:
    explicit Browser(const std::string& profile);  // starts Chromium
    ~Browser();                                    // ends it
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    const std::string& Problem() const { return problem_; }  // why it is not usable
    // Opens the address in a new page; false (with Problem()) when it cannot.
    bool Open(const std::string& url);
    // The value of a JavaScript expression in the page, which must give a
    // string; empty when the page is not there (Problem() says why).
    std::string Text(const std::string& expression);

    // A picture of the page, width by height pixels, as a PNG file.
    bool Screenshot(const std::string& path, int width, int height);

   private:
    nlohmann::json Call(const std::string& method, const nlohmann::json& params,
                        bool inPage = false);

    pid_t pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    int next_ = 0;
    std::string buffer_, session_, problem_, log_;
};

}  // namespace linetest
