// The operator's keyboard and screen for the station's companion programs:
// keys read one at a time without echo, the terminal put back on every way
// out, and the stop signals turned into a flag the main loop looks at.
#pragma once

#include <string>

namespace zqtools {

struct Key {
    enum Kind { kNone, kPressed, kEnded } kind = kNone;
    std::string bytes;  // everything one key press sent (an escape sequence is one key)

    bool IsEscape() const { return kind == kPressed && bytes == "\x1b"; }
};

class Console {
   public:
    // Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT (those
    // not ignored from the start), and ignores SIGPIPE.
    Console();
    // Restores the terminal and the signal handlers.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool InputIsTerminal() const { return inputIsTerminal_; }
    bool OutputIsTerminal() const { return outputIsTerminal_; }

    // Keys without echo and without line editing; Ctrl+C is a key like any
    // other. Does nothing when standard input is not a terminal.
    void EnterRawMode();
    void RestoreTerminal();

    // Waits up to timeoutMs (0: just looks) for a key. A standard input that
    // is not a terminal gives one byte per key; on a terminal an escape
    // sequence or a UTF-8 character is one key. The end of the input is
    // kEnded, and so is a terminal that hung up; after it no more keys come.
    Key ReadKey(int timeoutMs);
    // Waits for a key without a time limit (or until a stop signal).
    Key WaitKey();

    // A file to remove if the process must end while it is half-written.
    static void SetFileToRemoveOnAbort(const std::string& path);

    // The stop signal received, or 0.
    static int PendingSignal();

   private:
    bool inputIsTerminal_ = false;
    bool outputIsTerminal_ = false;
    bool inputEnded_ = false;
    std::string pending_;  // bytes of keys read but not yet handed out
};

// Writes text to standard output and flushes it.
void Say(const std::string& text);

}  // namespace zqtools
