// The FM music play test: an F-major arpeggio, four times.
#pragma once

void FmPlayTest();
void FmPlayOnce();
void FmSetVoices();
void FmWrite(int reg, int value);
