// The FIFO RAM test: the chip's 256-byte FIFO and its flag.
#pragma once

// 0 when every check passed, 1 at the first failed check.
int FifoTest();
