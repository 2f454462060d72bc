#include "chip/dma_check.h"

#include <cstdint>

#include "chip/dsp.h"
#include "pc/pc.h"

pc::Word gwTestDma;
pc::Word gwDmaPagePort;

namespace {
constexpr int kDmaSelectRegister = 0xB2;  // channel select in bits 3..2
constexpr int kDmaAnswerCommand = 0xE2;
// The argument sent with 0xE2, and the ZQ410's answer to it in its first and
// second exchange since a reset.
constexpr pc::Byte kDmaArgument = 0x96;
constexpr pc::Byte kDmaAnswer1 = 0xC3;
constexpr pc::Byte kDmaAnswer2 = 0x11;
constexpr int kWaitPasses = 1000;

constexpr pc::Word kNoChannel = 0xFFFF;

// The 8237 registers shared by all channels.
constexpr pc::Word kSingleMask = 0x0A;  // channel in bits 1..0, bit 2 masks
constexpr pc::Word kMode = 0x0B;
constexpr pc::Word kClearFlipFlop = 0x0C;
constexpr pc::Byte kMaskBit = 0x04;

constexpr pc::Byte kModeSingle = 0x40;
constexpr pc::Byte kModeAutoInit = 0x10;
constexpr pc::Byte kModeToDevice = 0x08;  // memory to device
constexpr pc::Byte kModeToMemory = 0x04;  // device to memory

// The channel each setting of the chip's select bits names, with its page register.
struct DmaChannel {
    pc::Word channel;
    pc::Word pagePort;
};
constexpr DmaChannel kDmaChannels[4] = {{kNoChannel, 0}, {0, 0x87}, {1, 0x83}, {3, 0x82}};

// Channel c's address and count registers on the first 8237.
pc::Word AddressPort() {
    return pc::Word(gwTestDma * 2);
}
pc::Word CountPort() {
    return pc::Word(gwTestDma * 2 + 1);
}

// One 0xE2 exchange: the byte the chip sent into the buffer, 0 when none came.
pc::Byte DmaExchange(const pc::StackBytes& buffer) {
    DmaProgram(buffer.Address(), 0, 0, 0);
    buffer[0] = 0;
    DspWrite(kDmaAnswerCommand);
    DspWrite(kDmaArgument);
    // The controller writes the byte behind our back: read it afresh every pass.
    for (int pass = kWaitPasses; pass > 0 && buffer[0] == 0; --pass) pc::CountDownPass();
    DmaStop();
    return buffer[0];
}
}  // namespace

void DmaProgram(pc::FarPtr buffer, int count, int autoInit, int toDevice) {
    pc::Byte mode = pc::Byte(gwTestDma | kModeSingle);
    if (autoInit != 0) mode |= kModeAutoInit;
    mode |= toDevice != 0 ? kModeToDevice : kModeToMemory;
    std::uint32_t physical = pc::Linear(buffer);

    // The flip-flop is shared by all channels: nothing may come in between.
    pc::DisableInterrupts();
    pc::OutPort(gwDmaPagePort, pc::Byte(physical >> 16));
    pc::OutPort(kSingleMask, pc::Byte(kMaskBit | gwTestDma));
    pc::OutPort(kClearFlipFlop, 0);
    pc::OutPort(kMode, mode);
    pc::OutPort(AddressPort(), pc::Byte(physical & 0xFF));
    pc::OutPort(AddressPort(), pc::Byte((physical >> 8) & 0xFF));
    pc::OutPort(CountPort(), pc::Byte(count & 0xFF));
    pc::OutPort(CountPort(), pc::Byte((count >> 8) & 0xFF));
    pc::OutPort(kSingleMask, pc::Byte(gwTestDma));
    pc::EnableInterrupts();
}

void DmaStop() {
    pc::OutPort(kSingleMask, pc::Byte(kMaskBit | gwTestDma));
}

int DmaTest() {
    const DmaChannel& selected =
        kDmaChannels[(ReadControllerRegister(kDmaSelectRegister) >> 2) & 3];
    gwTestDma = selected.channel;
    if (gwTestDma == kNoChannel) return 1;
    gwDmaPagePort = selected.pagePort;

    pc::StackBytes buffer(1);
    if (DmaExchange(buffer) != kDmaAnswer1) return 1;
    if (DmaExchange(buffer) != kDmaAnswer2) return 2;
    return 0;
}
