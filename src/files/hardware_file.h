// The hardware information file hardware.zel: the board's settings and the
// test options, six 16-bit little-endian words.
#pragma once

#include "shared/test_setup.h"   // the words it sets

// Reads the file, or creates it with the defaults (console output only; ends
// the program with exit code 1 when it cannot be created).
int ReadHardwareFile();
