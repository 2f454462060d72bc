// The AT's pair of 8259 interrupt controllers: the master at 0x20/0x21 takes
// IRQ 0-7 (vectors 08h-0Fh), the slave at 0xA0/0xA1 takes IRQ 8-15 (vectors
// 70h-77h) and reaches the CPU through the master's line 2.
//
// Lines are edge-triggered: a rising line sets its request bit, a line that
// drops before it is taken withdraws it. A request is taken when its line is
// unmasked, no line of equal or higher priority is in service (fixed
// priority, line 0 highest, the slave's lines in the place of master line 2)
// and the CPU has interrupts enabled: at once, in the middle of the port
// access that raised it, or at Deliver() when the CPU enables interrupts or
// returns from a handler. Taking it sets the in-service bit, which only an
// end-of-interrupt clears: specific (0x60 + line) or non-specific (0x20, the
// highest-priority line in service). A handler that never sends the right one
// blocks its line and every line below it.
//
// An initialisation sequence (ICW1 with bit 4 set, then ICW2, ICW3 and ICW4
// as ICW1 asks) clears the mask, requests and in-service bits and takes the
// vector base from ICW2; the rest of ICW3 and ICW4 is accepted and ignored.
// OCW3 selects whether the command port reads the request or the in-service
// bits. Rotation and special mask modes are not modelled.
#pragma once

#include <cstdint>

#include "bench/bus.h"
#include "bench/cpu.h"

namespace bench {

class Pic8259 : public PortDevice {
   public:
    static constexpr std::uint16_t kMasterCommand = 0x20;
    static constexpr std::uint16_t kMasterData = 0x21;
    static constexpr std::uint16_t kSlaveCommand = 0xA0;
    static constexpr std::uint16_t kSlaveData = 0xA1;
    static constexpr int kCascadeLine = 2;
    // The masks an AT BIOS leaves: timer, keyboard, cascade, floppy, FPU and
    // disk open; the board's lines 5, 7, 9 and 10 closed.
    static constexpr std::uint8_t kBiosMasterMask = 0xB8;
    static constexpr std::uint8_t kBiosSlaveMask = 0x9F;

    struct Chip {
        std::uint8_t mask = 0;
        std::uint8_t request = 0;
        std::uint8_t inService = 0;
        std::uint8_t lines = 0;  // input levels
        std::uint8_t vectorBase = 0;
        bool readInService = false;
        int initStep = 0;  // 0: ready; 2, 3, 4: the ICW expected next
        bool single = false;
        bool wantIcw4 = false;
    };

    explicit Pic8259(Cpu& cpu);
    void Reset();

    // A device drives its interrupt line (0..15).
    void SetLine(int irq, bool level);
    // Takes what is pending, if the CPU lets it in now.
    void Deliver();

    std::uint8_t Read(std::uint16_t port) override;
    void Write(std::uint16_t port, std::uint8_t value) override;

    const Chip& master() const { return master_; }
    const Chip& slave() const { return slave_; }

   private:
    static int Next(const Chip& chip, std::uint8_t extraRequests);
    void WriteCommand(Chip& chip, std::uint8_t value);
    void WriteData(Chip& chip, std::uint8_t value);

    Cpu& cpu_;
    Chip master_;
    Chip slave_;
};

}  // namespace bench
