/*
 * Turns interrupt lines into calls of the processor's handlers through two chained chips. SetLine
 * latches requests and Write changes masks and in-service bits; both end in Deliver, so an unmask
 * or an end of interrupt releases what was waiting. Handlers run inside Deliver and may come back
 * into it through either method.
 */
#include "bench/pic8259.h"

namespace bench {

Pic8259::Pic8259(Cpu& cpu) : cpu_(cpu) {
    Reset();
}

void Pic8259::Reset() {
    master_ = Chip{};
    // Interrupts have vectors before any initialisation: IRQ 7 gives 0x0F and IRQ 9 gives 0x71.
    master_.vectorBase = 0x08;
    master_.mask = kBiosMasterMask;
    slave_ = Chip{};
    slave_.vectorBase = 0x70;
    slave_.mask = kBiosSlaveMask;
}

void Pic8259::SetLine(int irq, bool level) {
    if (irq < 0 || irq > 15) return;
    Chip& chip = irq < 8 ? master_ : slave_;
    std::uint8_t bit = std::uint8_t(1 << (irq & 7));
    // Only a rise makes a request, so a line held high after its service asks once. A line that
    // falls before delivery takes its request back.
    if (level && !(chip.lines & bit)) chip.request |= bit;
    if (!level) chip.request &= std::uint8_t(~bit);
    chip.lines = level ? chip.lines | bit : chip.lines & std::uint8_t(~bit);
    Deliver();
}

// The line a chip would hand to the CPU now, or -1.
int Pic8259::Next(const Chip& chip, std::uint8_t extraRequests) {
    std::uint8_t pending = std::uint8_t((chip.request | extraRequests) & ~chip.mask);
    for (int line = 0; line < 8; ++line) {
        std::uint8_t bit = std::uint8_t(1 << line);
        if (chip.inService & bit) return -1;  // equal priority in service
        if (pending & bit) return line;
    }
    return -1;
}

void Pic8259::Deliver() {
    while (cpu_.InterruptsEnabled()) {
        int slaveLine = Next(slave_, 0);
        std::uint8_t cascade = slaveLine >= 0 ? std::uint8_t(1 << kCascadeLine) : 0;
        int line = Next(master_, cascade);
        if (line < 0) return;
        // The bits change before the handler is called; otherwise a nested Deliver would hand out
        // the same request again.
        master_.inService |= std::uint8_t(1 << line);
        std::uint8_t vector;
        if (line == kCascadeLine && slaveLine >= 0) {
            // Both chips now have a line in service, so the handler owes each an end of interrupt.
            // Until the master gets its own, the cascade line holds back further slave interrupts.
            slave_.inService |= std::uint8_t(1 << slaveLine);
            slave_.request &= std::uint8_t(~(1 << slaveLine));
            vector = std::uint8_t(slave_.vectorBase + slaveLine);
        } else {
            master_.request &= std::uint8_t(~(1 << line));
            vector = std::uint8_t(master_.vectorBase + line);
        }
        cpu_.Interrupt(vector);
    }
}

std::uint8_t Pic8259::Read(std::uint16_t port) {
    Chip& chip = port == kMasterCommand || port == kMasterData ? master_ : slave_;
    switch (port) {
        case kMasterCommand:
        case kSlaveCommand:
            return chip.readInService ? chip.inService : chip.request;
        case kMasterData:
        case kSlaveData:
            return chip.mask;
    }
    return 0xFF;
}

void Pic8259::Write(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case kMasterCommand:
            WriteCommand(master_, value);
            break;
        case kMasterData:
            WriteData(master_, value);
            break;
        case kSlaveCommand:
            WriteCommand(slave_, value);
            break;
        case kSlaveData:
            WriteData(slave_, value);
            break;
    }
    Deliver();
}

void Pic8259::WriteCommand(Chip& chip, std::uint8_t value) {
    if (value & 0x10) {  // ICW1
        std::uint8_t base = chip.vectorBase;
        // The levels are kept so that a line already high does not pass for a new rise after the
        // restart.
        std::uint8_t lines = chip.lines;
        chip = Chip{};
        chip.vectorBase = base;
        chip.lines = lines;
        chip.single = value & 0x02;
        chip.wantIcw4 = value & 0x01;
        chip.initStep = 2;
        return;
    }
    if (value & 0x08) {  // OCW3
        // Bit 1 guards the choice: 0x0B selects the in-service bits for reading, 0x0A the
        // requests.
        if (value & 0x02) chip.readInService = value & 0x01;
        return;
    }
    switch (value >> 5) {  // OCW2
        case 1:            // non-specific EOI
        case 5:            // the same, rotating
            // The lowest line in service is the one of highest priority, as in Next: with 1 and 5
            // in service, this ends 1.
            for (int line = 0; line < 8; ++line) {
                if (chip.inService & (1 << line)) {
                    chip.inService &= std::uint8_t(~(1 << line));
                    break;
                }
            }
            break;
        case 3:  // specific EOI
        case 7:  // the same, rotating
            chip.inService &= std::uint8_t(~(1 << (value & 7)));
            break;
    }
}

void Pic8259::WriteData(Chip& chip, std::uint8_t value) {
    switch (chip.initStep) {
        case 0:  // OCW1
            chip.mask = value;
            return;
        case 2:
            chip.vectorBase = value & 0xF8;
            // The step names the word expected next, and 0 means the mask. A first command of 0x11
            // leads through steps 2, 3 and 4 back to 0; a single chip skips 3.
            chip.initStep = chip.single ? (chip.wantIcw4 ? 4 : 0) : 3;
            return;
        case 3:
            chip.initStep = chip.wantIcw4 ? 4 : 0;
            return;
        default:
            chip.initStep = 0;
            return;
    }
}

}  // namespace bench
