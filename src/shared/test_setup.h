// The setup every part of the station reads: the board's settings and the
// optional tests from hardware.zel, the station's own settings from
// station.cfg, and the extender card start-up found. The files' readers and
// the card's detection set them; nothing else does.
#pragma once

#include "pc/pc.h"

extern pc::Word gwIoBase;        // 0x220, 0x230, 0x240 or 0x250
extern pc::Word gwDmaChannel;    // 0, 1 or 3: only shown
extern pc::Word gwIrq;           // 5, 7, 9 or 10: only shown
extern pc::Word gwJoyMidiTest;   // non-zero: joystick and MIDI loop-back tests
extern pc::Word gwLineInTest;    // 1: line-in record and playback test
extern pc::Word gwFmTest;        // 1: FM music play test
extern pc::Word gwBaseIndex;     // 0..3 from gwIoBase; every chip port is formed from it

extern pc::Word gwSerialNumbers; // 1: each board's serial number is asked for

extern pc::Word gwFixturePort;   // base port of the card (the last candidate tried)
extern pc::Word gwNoExtender;    // 1 when no card answered
