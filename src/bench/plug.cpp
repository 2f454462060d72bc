/*
 * Answers the board's questions about its connector from the settings Configure last copied in;
 * the queries change nothing, and the missing plug is tested first, so faults count only with a
 * plug in.
 */
#include "bench/plug.h"

namespace bench {

void Plug::Configure(PlugType type, const PlugFaults& faults) {
    type_ = type;
    openButtons_ = std::uint8_t(faults.buttonsOpen & 0x0F);
    openFrom_ = std::uint64_t(faults.buttonsOpenFrom);
    axisMicros_ = {faults.joy1XMicros, faults.joy1YMicros, faults.joy2XMicros, faults.joy2YMicros};
    midiLostBits_ = std::uint8_t(faults.midiLostBits);
    midiLostFrom_ = faults.midiLostFrom;
}

std::uint8_t Plug::OpenButtons(std::uint64_t now) const {
    if (type_ == PlugType::kNone) return 0x0F;
    return now >= openFrom_ ? openButtons_ : 0;
}

std::optional<std::uint64_t> Plug::AxisMicros(int axis) const {
    if (type_ == PlugType::kNone || axis < 0 || axis > 3 || axisMicros_[axis] < 0)
        return std::nullopt;
    return std::uint64_t(axisMicros_[axis]);
}

// Bytes are numbered from 1 and midiLostFrom_ 0 turns that fault off: 3 lets two bytes back and
// loses the rest.
std::optional<std::uint8_t> Plug::MidiLoop(std::uint8_t value, Setting number) const {
    if (type_ == PlugType::kNone) return std::nullopt;
    if (midiLostFrom_ > 0 && number >= midiLostFrom_) return std::nullopt;
    return std::uint8_t(value & ~midiLostBits_);
}

}  // namespace bench
