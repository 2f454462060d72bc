// The board test cycle of a lot run.
#pragma once

#include "files/lot_file.h"
#include "testrun/lot_counts.h"

// 0 after Next Lot or a stopped run, 1 after End Of Job or "X".
int RunLot(const LoginHeader& header);
