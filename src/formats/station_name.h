// The station's name as its records hold it and its printouts show it: the
// name the PC gives (a setting, or the host's name) made into text that every
// reader takes. Plain C++ with no dependencies, so the tools link it as it is.
#pragma once

// The most bytes of a station name, less its NUL.
constexpr int kStationNameBytes = 63;

// The name in UTF-8 of at most kStationNameBytes bytes, cut between two
// characters, never inside one. A byte that is not part of a UTF-8
// character is written U+FFFD (the replacement character), and a control
// character (C0, DEL, C1: a line break among them) '?'.
void CleanStationName(const char* name, char clean[kStationNameBytes + 1]);
