// The AT's first 8237 DMA controller: channels 0-3 for 8-bit transfers into
// and out of conventional memory.
//
// Ports: 0x00-0x07 each channel's address (even) and count (odd), two bytes
// each through the shared byte flip-flop, low byte first; 0x08 status (read:
// terminal-count bits 3-0, cleared by the read; request bits 7-4) and command
// (write: bit 2 disables the controller); 0x09 request (ignored: only devices
// request); 0x0A single mask (bits 1-0 channel, bit 2 set masks); 0x0B mode;
// 0x0C clear the flip-flop; 0x0D master clear (all masked, flip-flop, status
// and command cleared); 0x0E clear all masks; 0x0F write all masks. The page
// registers that give address bits 23-16 sit at 0x87, 0x83, 0x81 and 0x82 for
// channels 0 to 3.
//
// A device raises its request with SetRequest; while the request stands and
// its channel is unmasked, the controller makes one transfer after another as
// its mode says: 01 write (device to memory), 10 read (memory to device), 00
// verify (the device is served, memory is not touched); mode 11 (cascade) and
// the illegal transfer type 11 move nothing. The address counts up, or down
// with mode bit 5, within its 64 KB page; the count counts down and its wrap
// from 0 is the terminal count, after which the channel reloads (auto-init,
// mode bit 4) or masks itself. A masked channel leaves the request standing
// until it is unmasked. Addresses beyond the 1 MB of memory reach nothing.
#pragma once

#include <array>
#include <cstdint>

#include "bench/bus.h"
#include "bench/cpu.h"

namespace bench {

constexpr std::uint32_t kMemoryBytes = 1u << 20;

// The side of a device that the controller serves.
class DmaDevice {
   public:
    virtual ~DmaDevice() = default;
    // One transfer cycle: the device puts its byte on the bus (device to memory).
    virtual std::uint8_t DmaReadDevice() = 0;
    // One transfer cycle: the device takes the byte read from memory.
    virtual void DmaWriteDevice(std::uint8_t value) = 0;
};

class Dma8237 : public PortDevice {
   public:
    static constexpr std::uint16_t kStatusCommand = 0x08;
    static constexpr std::uint16_t kRequest = 0x09;
    static constexpr std::uint16_t kSingleMask = 0x0A;
    static constexpr std::uint16_t kMode = 0x0B;
    static constexpr std::uint16_t kClearFlipFlop = 0x0C;
    static constexpr std::uint16_t kMasterClear = 0x0D;
    static constexpr std::uint16_t kClearMasks = 0x0E;
    static constexpr std::uint16_t kAllMasks = 0x0F;
    static constexpr std::array<std::uint16_t, 4> kPagePorts = {0x87, 0x83, 0x81, 0x82};

    struct Channel {
        std::uint16_t baseAddress = 0;
        std::uint16_t baseCount = 0;
        std::uint16_t address = 0;
        std::uint16_t count = 0;
        std::uint8_t mode = 0;
        std::uint8_t page = 0;
        bool masked = true;
        bool request = false;
        DmaDevice* device = nullptr;
    };
    struct State {
        std::array<Channel, 4> channels;
        bool flipFlopHigh = false;
        std::uint8_t status = 0;
        std::uint8_t command = 0;
    };

    explicit Dma8237(Cpu& cpu);
    void Reset();

    // A device raises (or drops) its request on a channel (0..3).
    void SetRequest(int channel, DmaDevice* device, bool active);

    std::uint8_t Read(std::uint16_t port) override;
    void Write(std::uint16_t port, std::uint8_t value) override;

    const State& state() const { return state_; }

   private:
    void Serve(int channel);
    void Transfer(Channel& channel, int number);

    Cpu& cpu_;
    State state_;
    bool serving_ = false;
};

}  // namespace bench
