#include "chip/dsp.h"

#include <cstdint>

namespace {
constexpr std::uint32_t kTicksPerDay = 0x1800B0;   // where the BIOS count goes back to 0
}  // namespace

// Counts the ticks that pass rather than waiting for start + ticks, so that a
// wait across midnight, where the count goes back to 0, still ends.
void TickDelay(int ticks) {
    std::uint32_t previous = pc::ReadTickCount();
    std::int32_t wanted = std::int16_t(ticks);
    for (std::int32_t passed = 0; passed < wanted;) {
        std::uint32_t now = pc::ReadTickCount();
        passed += std::int32_t(now >= previous ? now - previous : now + kTicksPerDay - previous);
        previous = now;
    }
}
