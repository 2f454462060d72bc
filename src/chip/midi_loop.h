// The MIDI port loop-back test.
#pragma once

void MidiLoopTest();
