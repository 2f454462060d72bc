// What is plugged into the board's 15-pin game and MIDI connector: the
// loop-back plug or nothing.
//
// The loop-back plug closes all four buttons, loads each axis input so that
// its timer runs for a set time (426, 430, 428 and 432 us by default: well
// inside the 999 one-microsecond reads of a timing loop, over long before two
// ticks, and close enough together for the position check), and wires MIDI
// OUT back to MIDI IN. Its faults open buttons (from the start or from a
// machine time), change an axis load (or remove it: the timer never ends),
// or lose bits on the MIDI loop, or the bytes themselves from one on. With no plug every button is open, no axis
// timer ends and nothing comes back on MIDI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bench/bench_config.h"

namespace bench {

class Plug {
   public:
    void Configure(PlugType type, const PlugFaults& faults);
    PlugType Type() const { return type_; }

    // The open buttons at machine time now: bit 0 joystick 1 button 1, bit 1
    // joystick 1 button 2, bit 2 joystick 2 button 1, bit 3 joystick 2 button 2.
    std::uint8_t OpenButtons(std::uint64_t now) const;
    // How long an axis timer (0 joystick 1 X, 1 Y, 2 joystick 2 X, 3 Y) runs
    // after it is started; nullopt when it never ends.
    std::optional<std::uint64_t> AxisMicros(int axis) const;
    // What comes back at MIDI IN for byte number (1 = the first since
    // power-up) sent out of MIDI OUT.
    std::optional<std::uint8_t> MidiLoop(std::uint8_t value, Setting number) const;

   private:
    PlugType type_ = PlugType::kLoopback;
    std::uint8_t openButtons_ = 0;
    std::uint64_t openFrom_ = 0;
    std::array<Setting, 4> axisMicros_{};
    std::uint8_t midiLostBits_ = 0;
    Setting midiLostFrom_ = 0;
};

}  // namespace bench
