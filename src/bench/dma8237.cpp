/*
 * Moves bytes between devices and memory as the programmed channels direct. SetRequest and writes
 * to the control ports both lead to Serve, which calls Transfer for one byte at a time until no
 * channel can go on. The transfers run inside the call that released them, so a device's DMA
 * methods can be entered while its own SetRequest is still under way.
 */
#include "bench/dma8237.h"

namespace bench {

namespace {
constexpr std::uint8_t kCommandDisable = 0x04;
constexpr std::uint8_t kModeCascade = 0xC0;
constexpr std::uint8_t kModeAutoInit = 0x10;
constexpr std::uint8_t kModeDecrement = 0x20;
}  // namespace

Dma8237::Dma8237(Cpu& cpu) : cpu_(cpu) {
    Reset();
}

void Dma8237::Reset() {
    state_ = State{};
}

void Dma8237::SetRequest(int channel, DmaDevice* device, bool active) {
    if (channel < 0 || channel > 3) return;
    Channel& c = state_.channels[channel];
    c.request = active;
    if (active) c.device = device;
    if (active) Serve(channel);
}

void Dma8237::Serve(int number) {
    if (serving_) return;  // the loop below picks up a request raised inside it
    serving_ = true;
    // Passes repeat until one moves nothing, because a device may raise a request on a channel the
    // pass has already left. With number 2 a pass goes 2, 3, 0, 1.
    for (bool moved = true; moved;) {
        moved = false;
        for (int i = 0; i < 4; ++i) {
            Channel& c = state_.channels[(number + i) & 3];
            // Tested afresh for each byte: the device may drop its request during Transfer, and
            // the terminal count may mask the channel. With auto-init it does not, so the device
            // has to end the loop.
            while (c.request && !c.masked && !(state_.command & kCommandDisable) &&
                   (c.mode & kModeCascade) != kModeCascade && c.device) {
                Transfer(c, (number + i) & 3);
                moved = true;
            }
        }
    }
    serving_ = false;
}

void Dma8237::Transfer(Channel& c, int number) {
    // The page takes no carry: page 0x01 with address 0xFFFF gives 0x1FFFF, and the next byte
    // upwards goes to 0x10000.
    std::uint32_t physical = (std::uint32_t(c.page) << 16) | c.address;
    std::uint8_t* memory = physical < kMemoryBytes ? cpu_.Memory() + physical : nullptr;
    switch ((c.mode >> 2) & 3) {
        case 1: {  // write: device to memory
            std::uint8_t value = c.device->DmaReadDevice();
            if (memory) *memory = value;
            break;
        }
        case 2:  // read: memory to device
            c.device->DmaWriteDevice(memory ? *memory : 0xFF);
            break;
        default:  // verify, or the illegal type: no memory cycle
            c.device->DmaReadDevice();
            break;
    }
    c.address = std::uint16_t(c.mode & kModeDecrement ? c.address - 1 : c.address + 1);
    // Tested before the decrement, so a count of 2 moves three bytes and is left at 0xFFFF unless
    // reloaded.
    if (c.count-- == 0) {  // terminal count
        state_.status |= std::uint8_t(1 << number);
        if (c.mode & kModeAutoInit) {
            c.address = c.baseAddress;
            c.count = c.baseCount;
        } else {
            c.masked = true;
        }
    }
}

std::uint8_t Dma8237::Read(std::uint16_t port) {
    if (port < 0x08) {
        const Channel& c = state_.channels[port >> 1];
        // Reads and writes of all channels share the flip-flop, so a lone access swaps the halves
        // of the next one. A count of 0x1234 reads as 0x34, then 0x12.
        std::uint16_t word = port & 1 ? c.count : c.address;
        bool high = state_.flipFlopHigh;
        state_.flipFlopHigh = !high;
        return std::uint8_t(high ? word >> 8 : word);
    }
    for (int i = 0; i < 4; ++i)
        if (port == kPagePorts[i]) return state_.channels[i].page;
    switch (port) {
        case kStatusCommand: {
            std::uint8_t value = state_.status & 0x0F;
            for (int i = 0; i < 4; ++i)
                if (state_.channels[i].request) value |= std::uint8_t(0x10 << i);
            state_.status = 0;
            return value;
        }
        case kAllMasks: {
            std::uint8_t value = 0xF0;
            for (int i = 0; i < 4; ++i)
                if (state_.channels[i].masked) value |= std::uint8_t(1 << i);
            return value;
        }
    }
    return 0xFF;
}

void Dma8237::Write(std::uint16_t port, std::uint8_t value) {
    if (port < 0x08) {
        Channel& c = state_.channels[port >> 1];
        std::uint16_t& base = port & 1 ? c.baseCount : c.baseAddress;
        std::uint16_t& current = port & 1 ? c.count : c.address;
        if (state_.flipFlopHigh)
            base = std::uint16_t((base & 0x00FF) | (value << 8));
        else
            base = std::uint16_t((base & 0xFF00) | value);
        // Either half restarts the current value from the whole base. The return below skips
        // Serve, so loading a register starts no transfer.
        current = base;
        state_.flipFlopHigh = !state_.flipFlopHigh;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (port == kPagePorts[i]) {
            state_.channels[i].page = value;
            return;
        }
    }
    switch (port) {
        case kStatusCommand:
            state_.command = value;
            break;
        case kSingleMask:
            state_.channels[value & 3].masked = value & 0x04;
            break;
        case kMode:
            state_.channels[value & 3].mode = value;
            break;
        case kClearFlipFlop:
            state_.flipFlopHigh = false;
            break;
        case kMasterClear:
            state_.command = 0;
            state_.status = 0;
            state_.flipFlopHigh = false;
            // Standing requests, addresses, counts, modes and pages survive; the requests wait for
            // an unmask.
            for (Channel& c : state_.channels) c.masked = true;
            break;
        case kClearMasks:
            for (Channel& c : state_.channels) c.masked = false;
            break;
        case kAllMasks:
            for (int i = 0; i < 4; ++i) state_.channels[i].masked = value & (1 << i);
            break;
        default:
            return;
    }
    // An unmasked or re-enabled channel serves a request that was waiting.
    for (int i = 0; i < 4; ++i)
        if (state_.channels[i].request) Serve(i);
}

}  // namespace bench
