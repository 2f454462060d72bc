// Hardware reset, device identification and ROM checksum: rows 7 to 9.
#pragma once

#include "pc/pc.h"

// The sum of the ROM bytes read from the board under test, for its record;
// gwRomSumRead is 1 once they were read.
extern pc::Word gwRomSum;
extern pc::Word gwRomSumRead;

int ResetIdTest(int first);
