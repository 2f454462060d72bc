#include "shared/tick_delay.h"

#include <cstdint>

#include "pc/pc.h"

// Counts the ticks that pass rather than waiting for start + ticks, so that a
// wait across midnight, where the count goes back to 0, still ends. The step
// back to 0 counts as one tick whatever the last count of the day was.
void TickDelay(int ticks) {
    std::uint32_t previous = pc::ReadTickCount();
    std::int32_t wanted = std::int16_t(ticks);
    for (std::int32_t passed = 0; passed < wanted;) {
        std::uint32_t now = pc::ReadTickCount();
        passed += std::int32_t(now >= previous ? now - previous : now + 1);
        previous = now;
    }
}
