// Hardware reset, device identification and ROM checksum: rows 7 to 9.
#pragma once

#include "pc/pc.h"

// Reports the sum of the ROM bytes when it reads them.
int ResetIdTest(int first);
