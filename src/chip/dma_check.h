// The DMA channel test: the board's DMA request line works.
#pragma once

#include "pc/pc.h"

extern pc::Word gwTestDma;       // 0, 1 or 3; 0xFFFF (-1) when the chip selects none
extern pc::Word gwDmaPagePort;

// 0 pass, 1 no channel or a wrong first answer, 2 a wrong second answer.
int DmaTest();
void DmaProgram(pc::FarPtr buffer, int count, int autoInit, int toDevice);
void DmaStop();
