// The hardware information file hardware.zel: the board's settings and the
// test options, six 16-bit little-endian words.
#pragma once

#include "pc/pc.h"

extern pc::Word gwIoBase;        // 0x220, 0x230, 0x240 or 0x250
extern pc::Word gwDmaChannel;    // 0, 1 or 3: only shown
extern pc::Word gwIrq;           // 5, 7, 9 or 10: only shown
extern pc::Word gwJoyMidiTest;   // non-zero: joystick and MIDI loop-back tests
extern pc::Word gwLineInTest;    // 1: line-in record and playback test
extern pc::Word gwFmTest;        // 1: FM music play test
extern pc::Word gwBaseIndex;     // 0..3 from gwIoBase; every chip port is formed from it

// Reads the file, or creates it with the defaults (console output only; ends
// the program with exit code 1 when it cannot be created).
int ReadHardwareFile();
