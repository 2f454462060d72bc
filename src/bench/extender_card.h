// The PC extender card: an ISA card at one of 14 ports whose own slot carries
// the board under test and can be switched on and off.
//
// Registers (card port P):
//   P+0 w  slot switch, bit 0: 1 on, 0 off. Switching on powers the board
//          afresh; a slot whose supply does not come up stays dark, one whose
//          supply does not go down keeps the board running.
//   P+0 r  bit 4 status: the echo bit while the slot's supply follows the
//          switch, else the supply itself (0 switched on without power, 1
//          switched off with power); bit 0 the slot switch; bit 1 the
//          enable; other bits 0
//   P+1 w  echo register, bit 0
//   P+2 w  enable, bit 0: P+0 and P+1 take writes only while it is 1 (0 at
//          power-up), so every sequence writes 1 here first
// P+1 and P+2 read 0xFF (write-only).
#pragma once

#include <cstdint>
#include <functional>

#include "bench/bench_config.h"
#include "bench/bus.h"

namespace bench {

class ExtenderCard : public PortDevice {
   public:
    static constexpr std::uint16_t kSlotSwitch = 0;
    static constexpr std::uint16_t kEcho = 1;
    static constexpr std::uint16_t kEnable = 2;
    static constexpr int kPorts = 3;
    static constexpr std::uint8_t kStatusBit = 0x10;

    // Called as the slot is switched on, before its supply comes up: the
    // bench's setup may change then, these faults with it (SetFaults).
    using SwitchingOn = std::function<void()>;
    // Called when the slot's supply comes up (the board powers afresh) or
    // goes down (the board stops).
    using SupplyChanged = std::function<void(bool powered)>;

    struct State {
        std::uint16_t port = 0x300;
        bool enabled = false;
        bool slotOn = false;   // the switch
        bool powered = false;  // the slot's supply
        bool echo = false;
    };

    ExtenderCard(SwitchingOn switchingOn, SupplyChanged supplyChanged);
    void Reset(std::uint16_t port, const FixtureFaults& faults);
    void SetFaults(const FixtureFaults& faults) { faults_ = faults; }

    std::uint8_t Read(std::uint16_t port) override;
    void Write(std::uint16_t port, std::uint8_t value) override;

    const State& state() const { return state_; }
    std::uint16_t Port() const { return state_.port; }

   private:
    SwitchingOn switchingOn_;
    SupplyChanged supplyChanged_;
    FixtureFaults faults_;
    State state_;
};

}  // namespace bench
