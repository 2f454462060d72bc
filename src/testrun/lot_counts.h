// The counts of the lot under way: kept by the board cycle, shown by the
// status panel.
#pragma once

#include <cstdint>

constexpr int kBoardLimit = 500;

extern std::int16_t gwBoardCount;   // the board under test: boards counted so far + 1
extern std::int16_t gwPassCount;
extern std::int16_t gwFailCount;
