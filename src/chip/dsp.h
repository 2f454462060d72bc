// Port access to the ZQ410 and the tick delay that paces every exchange.
#pragma once

#include "pc/pc.h"
#include "shared/tick_delay.h"

// Chip ports are B + offset, B = 0x220 + 0x10 * gwBaseIndex.
constexpr pc::Word kMixerIndex = 0x4;
constexpr pc::Word kMixerData = 0x5;
constexpr pc::Word kResetPort = 0x6;
constexpr pc::Word kFmAddress = 0x8;   // read only to pass time
constexpr pc::Word kFmData = 0x9;
constexpr pc::Word kReadData = 0xA;
constexpr pc::Word kWriteData = 0xC;   // read: write status, bit 7 busy, bit 0 FIFO flag
constexpr pc::Word kReadStatus = 0xE;  // bit 7 data waiting; reading acknowledges the IRQ
constexpr pc::Word kFifoData = 0xF;

extern pc::Word gwDspByte;     // the last byte read by the operations below
extern pc::Word gwDspFaults;   // DspWrite time-outs since it was last cleared

pc::Word ChipPort(pc::Word offset);
void DspReset();
void DspWrite(int value);
int DspRead();

// Controller register reg of the chip: 0xC0, reg, then the reply (or the
// status byte when none comes).
int ReadControllerRegister(int reg);
