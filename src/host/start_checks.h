// What the host settles before the station starts: its arguments, and
// whether this terminal can be the station's screen and keyboard.
#pragma once

namespace host {

// Answers --help and --version (exit code 0) and refuses anything else with
// the usage (exit code 2); -1 when there is nothing to answer and the
// station is to start.
int AnswerArguments(int argc, char** argv);

// Whether standard input and output are a terminal the station can use.
// When not, the station's refusal and the reason are printed: false.
bool TerminalFitsStation();

// A closed standard error is opened on /dev/null, so that no file the
// station opens later takes its place.
void KeepStandardErrorOpen();

}  // namespace host
