// What the bench needs of the PC it sits in. The host PC and the virtual PC
// each provide one; the devices never see more of the PC than this.
#pragma once

#include <cstdint>

namespace bench {

class Cpu {
   public:
    virtual ~Cpu() = default;
    // Machine time in microseconds; every bus access takes one.
    virtual std::uint64_t NowMicros() = 0;
    // The processor's interrupt flag.
    virtual bool InterruptsEnabled() = 0;
    // The processor takes an interrupt: the handler at the vector runs now.
    virtual void Interrupt(std::uint8_t vector) = 0;
    // The 1 MB of conventional memory that DMA transfers read and write.
    virtual std::uint8_t* Memory() = 0;
};

}  // namespace bench
