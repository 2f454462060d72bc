// The board test cycle of a lot run.
#pragma once

#include <cstdint>

#include "files/lot_file.h"

constexpr int kBoardLimit = 500;

extern std::int16_t gwBoardCount;   // the board under test: boards counted so far + 1
extern std::int16_t gwPassCount;
extern std::int16_t gwFailCount;

// 0 after Next Lot or a stopped run, 1 after End Of Job or "X".
int RunLot(const LoginHeader& header);
