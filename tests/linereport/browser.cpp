/*
 * Starts Chromium as a child process and drives it with JSON messages over two pipes, each message
 * ended by a null byte. The constructor forks and connects the pipes, Call sends one command and
 * waits for its answer, and the public operations are built on Call. Open has to succeed before
 * Text or Screenshot, which address the page session it stores. A failed Call leaves its reason in
 * problem_, after which the public operations return at once and the destructor no longer asks the
 * browser to close.
 */
#include "browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "commands.h"

namespace linetest {
namespace {

constexpr int kCallSeconds = 60;  // a first page on a busy machine takes a while

}  // namespace

// Does not wait for Chromium to come up: a start that fails after the fork is noticed only by the
// first Call.
Browser::Browser(const std::string& profile) {
    if (ChromiumPath().empty()) {
        problem_ = "no Chromium (Debian: chromium)";
        return;
    }
    std::vector<std::string> args = Chromium(profile);
    // Loopback only, whatever proxy the environment names.
    args.insert(args.end(), {"--remote-debugging-pipe", "--no-proxy-server", "about:blank"});
    // Beside the profile folder, not in it. Call adds this log to its message when the browser
    // stops answering.
    log_ = profile + ".log";
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts; a stray copy of
    // a write end would hide the end of the stream from its reader.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        problem_ = "cannot make a pipe";
        return;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The protocol's pipe is the browser's descriptors 3 (it reads) and 4.
        int reads = fcntl(in[0], F_DUPFD, 10), writes = fcntl(out[1], F_DUPFD, 10);
        int null = open("/dev/null", O_RDONLY);
        int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (reads < 0 || writes < 0 || null < 0 || log < 0) _exit(126);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        // dup2 clears close-on-exec on the new descriptor, so 3 and 4 survive execv. The sources
        // were first copied to 10 or above, so filling 3 cannot destroy the end meant for 4 if a
        // pipe was given those low numbers.
        dup2(reads, 3);
        dup2(writes, 4);
        // A process group of its own lets the destructor's kill reach Chromium's helper processes
        // too.
        setpgid(0, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    // With the parent's copy of this write end closed, read reports end of file once the browser
    // is gone instead of waiting out the deadline.
    close(out[1]);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (pid_ < 0) problem_ = "cannot start Chromium";
}

// Gives the browser about 10 seconds (200 waits of 50 ms) to end by itself before the whole group
// is killed.
Browser::~Browser() {
    if (pid_ <= 0) return;
    if (problem_.empty()) Call("Browser.close", nlohmann::json::object());
    close(toBrowser_);
    close(fromBrowser_);
    int raw;
    for (int i = 0; i < 200 && waitpid(pid_, &raw, WNOHANG) != pid_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-pid_, SIGKILL);
    waitpid(pid_, &raw, WNOHANG);
}

nlohmann::json Browser::Call(const std::string& method, const nlohmann::json& params,
                             bool inPage) {
    nlohmann::json message = {{"id", ++next_}, {"method", method}, {"params", params}};
    // In a flat session this top-level field directs the command to the page; without it the
    // command goes to the browser as a whole.
    if (inPage) message["sessionId"] = session_;
    std::string bytes = message.dump();
    bytes.push_back('\0');
    // A pipe may take only part of a long message, so the rest is sent from where the last write
    // stopped.
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = write(toBrowser_, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            problem_ = "Chromium went away: " + ReadFile(log_);
            return nullptr;
        }
        at += std::size_t(n);
    }
    // Events come between the answers; only this call's answer counts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCallSeconds);
    for (;;) {
        std::size_t end;
        // One read can bring several messages or a piece of one. Only text up to a null byte is
        // taken; an unfinished tail stays in buffer_ for the next read, or even the next Call.
        while ((end = buffer_.find('\0')) != std::string::npos) {
            // Parsing without exceptions turns malformed text into a value that is not an object,
            // which the next check skips.
            nlohmann::json answer = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
            buffer_.erase(0, end + 1);
            if (!answer.is_object() || !answer.contains("id") || answer["id"] != next_) continue;
            if (answer.contains("error")) {
                problem_ = method + ": " + answer["error"].dump();
                return nullptr;
            }
            return answer["result"];
        }
        // Worked out anew each round, so a steady stream of events cannot stretch the wait past
        // the deadline.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        pollfd p = {fromBrowser_, POLLIN, 0};
        char chunk[65536];
        // A passed deadline, a poll without data and the end of the stream all give n <= 0 and end
        // in the same failure.
        ssize_t n = left > 0 && poll(&p, 1, left) > 0 ? read(fromBrowser_, chunk, sizeof chunk) : 0;
        if (n <= 0) {
            problem_ = method + ": no answer from Chromium: " + ReadFile(log_);
            return nullptr;
        }
        buffer_.append(chunk, std::size_t(n));
    }
}

bool Browser::Open(const std::string& url) {
    if (!problem_.empty()) return false;
    nlohmann::json target = Call("Target.createTarget", {{"url", url}});
    if (target.is_null()) return false;
    nlohmann::json attached =
        Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    if (attached.is_null()) return false;
    session_ = attached["sessionId"];
    return true;
}

// A result that is not a string, such as a number, also gives an empty text, but leaves problem_
// unset.
std::string Browser::Text(const std::string& expression) {
    if (!problem_.empty()) return "";
    nlohmann::json result =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true);
    if (result.is_null()) return "";
    const nlohmann::json& value = result["result"];
    return value.contains("value") && value["value"].is_string() ? value["value"].get<std::string>()
                                                                  : "";
}

bool Browser::Screenshot(const std::string& path, int width, int height) {
    if (!problem_.empty()) return false;
    if (Call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
             true)
            .is_null())
        return false;
    nlohmann::json shot = Call("Page.captureScreenshot", {{"format", "png"}}, true);
    if (shot.is_null() || !shot["data"].is_string()) return false;
    // The picture comes in base64.
    std::string text = shot["data"], png;
    // Each character adds 6 bits, and each full 8 leave as a byte: "iVBO" is 34, 21, 1, 14 and
    // gives 89 50 4E in hex, the start of a PNG. Padding and line breaks are skipped.
    int bits = 0, value = 0;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9') digit = c - '0' + 52;
        else if (c == '+') digit = 62;
        else if (c == '/') digit = 63;
        else continue;
        value = (value << 6) | digit;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            png.push_back(char((value >> bits) & 0xFF));
        }
    }
    WriteFile(path, png);
    // A PNG begins with a signature of 8 bytes, so a file no longer than that holds no picture.
    return png.size() > 8;
}

}  // namespace linetest
