/*
 * Answers the card's ports and turns a change of the slot switch into callbacks that let the board
 * side follow. Reset has to set the port first, since registers are decoded relative to it.
 */
#include "bench/extender_card.h"

namespace bench {

ExtenderCard::ExtenderCard(SwitchingOn switchingOn, SupplyChanged supplyChanged)
    : switchingOn_(std::move(switchingOn)), supplyChanged_(std::move(supplyChanged)) {}

void ExtenderCard::Reset(std::uint16_t port, const FixtureFaults& faults) {
    state_ = State{};
    state_.port = port;
    faults_ = faults;
}

std::uint8_t ExtenderCard::Read(std::uint16_t port) {
    switch (port - state_.port) {
        case kSlotSwitch: {
            // Switched on, enabled and with echo 1 the port reads 0x13; if the supply stayed down
            // it reads 0x03 whatever the echo.
            bool status = state_.slotOn == state_.powered ? state_.echo : state_.powered;
            return std::uint8_t((status ? kStatusBit : 0) | (state_.enabled ? 0x02 : 0) |
                                (state_.slotOn ? 0x01 : 0));
        }
    }
    return 0xFF;
}

void ExtenderCard::Write(std::uint16_t port, std::uint8_t value) {
    bool bit = value & 1;
    switch (port - state_.port) {
        case kSlotSwitch:
            if (!state_.enabled || bit == state_.slotOn) break;
            // The card's state changes only once the board side has followed.
            {
                // Must run before the faults are read on the next line, as the callback may
                // replace them through SetFaults.
                if (bit && switchingOn_) switchingOn_();
                bool followed = !(bit ? faults_.slotNoPower : faults_.slotStaysPowered);
                if (followed && supplyChanged_) supplyChanged_(bit);
                state_.powered = followed ? bit : !bit;
                state_.slotOn = bit;
            }
            break;
        case kEcho:
            if (state_.enabled) state_.echo = bit;
            break;
        case kEnable:
            state_.enabled = bit;
            break;
    }
}

}  // namespace bench
