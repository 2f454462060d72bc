// The IRQ channel test: the board's interrupt line reaches the PC.
#pragma once

#include "pc/pc.h"

extern pc::Word gwIntFlag;     // interrupts taken since the test set it to 0
extern pc::Word gwTestIrq;
extern pc::Word gwIrqVector;
extern pc::Word gwEoiWord;     // low byte for the master 8259, high byte for the slave

// 0 when exactly three interrupts arrived, 1 otherwise.
int IrqTest();
void IrqHookInstall();
void IrqHookRemove();
void IrqHandler();
