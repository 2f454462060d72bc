// Hardware reset, device identification and ROM checksum: rows 7 to 9.
#pragma once

int ResetIdTest(int first);
