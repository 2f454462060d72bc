/*
 * Defines the three lot counters, all zero at program start.
 */
#include "testrun/lot_counts.h"

std::int16_t gwBoardCount;
std::int16_t gwPassCount;
std::int16_t gwFailCount;
