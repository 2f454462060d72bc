// The one place that knows processes and signals: signals turned into events
// that the main flow takes at its next poll, and child programs run and waited for.
#pragma once

#include <termios.h>

#include <string>

namespace host {

// Signal handlers only note what came and write a byte to a pipe, so that a
// sleeping poll wakes; everything else happens in the main flow.
namespace signals {

// Installs the handlers: interrupt, resize, child ended, and every signal
// that would end the process. A write beyond the file-size limit fails with
// EFBIG instead of ending the process.
void Install();
// The read end of the wake-up pipe, for poll().
int WakeFd();
// Empties the wake-up pipe.
void Drain();
// Whether anything is noted that the main flow has not taken yet.
bool AnyPending();
// Each gives what was noted and forgets it.
int TakeInterrupts();     // SIGINT count
bool TakeResize();        // SIGWINCH
int TerminationSignal();  // the first signal that ends the process, 0 when none (not forgotten)

// What puts the terminal back when a fault (a crash) ends the process at
// once, from inside its signal handler: these line settings and these bytes
// to standard output. Nothing is done while unset.
void SetCrashRestore(const termios* mode, const std::string& bytes);

}  // namespace signals

// Runs the program at path (no search, no shell) with argv and the current
// environment, and waits for it. Its exit status, 128 + the signal that ended
// it, or -1 when it could not be started. The child starts with Ctrl+C
// ignored, as the station has it. A signal that ends the station meanwhile
// ends the child first; Ctrl+C meant for the child is not kept for the station.
int RunChild(const std::string& path, const char* const* argv);

}  // namespace host
