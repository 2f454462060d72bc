#include "chip/irq_check.h"

#include <cstdio>

#include "chip/dsp.h"
#include "chip/test_report.h"
#include "pc/pc.h"
#include "shared/fatal_stop.h"

pc::Word gwIntFlag;
pc::Word gwTestIrq;
pc::Word gwIrqVector;
pc::Word gwEoiWord;

namespace {
constexpr int kIrqSelectRegister = 0xB1;  // line select in bits 3..2
constexpr int kRaiseInterrupt = 0xF2;
constexpr int kInterruptsWanted = 3;
constexpr int kWaitPasses = 1000;

constexpr pc::Word kMasterCommand = 0x20;
constexpr pc::Word kMasterMask = 0x21;
constexpr pc::Word kSlaveCommand = 0xA0;
constexpr pc::Word kSlaveMask = 0xA1;

// One line the chip can be set to: its vector, the specific end-of-interrupt
// commands (master in the low byte, slave in the high byte, 0 none) and the
// mask bits kept open on each controller (0xFF leaves a mask as it was).
struct IrqLine {
    pc::Word irq;
    pc::Word vector;
    pc::Word eoiWord;
    pc::Byte masterKeep;
    pc::Byte slaveKeep;
};
constexpr IrqLine kIrqLines[4] = {
    {9, 0x71, 0x6162, 0xFB, 0xFD},
    {5, 0x0D, 0x0065, 0xDF, 0xFF},
    {7, 0x0F, 0x0067, 0x7F, 0xFF},
    {10, 0x72, 0x6262, 0xFB, 0xFB},
};

pc::InterruptHandler gSavedVector = nullptr;
pc::Byte gSavedMasterMask = 0;
pc::Byte gSavedSlaveMask = 0;

const IrqLine& LineUnderTest() {
    for (const IrqLine& line : kIrqLines)
        if (line.irq == gwTestIrq) return line;
    return kIrqLines[0];
}
}  // namespace

void IrqHandler() {
    ++gwIntFlag;
    pc::InPort(ChipPort(kReadStatus));  // takes back the chip's request
    pc::OutPort(kMasterCommand, pc::Byte(gwEoiWord & 0xFF));
    if ((gwEoiWord >> 8) != 0) pc::OutPort(kSlaveCommand, pc::Byte(gwEoiWord >> 8));
}

void IrqHookInstall() {
    const IrqLine& line = LineUnderTest();
    pc::DisableInterrupts();
    pc::InPort(ChipPort(kReadStatus));  // a request left over from before would count
    gSavedVector = pc::GetVector(gwIrqVector);
    pc::SetVector(gwIrqVector, IrqHandler);
    gSavedMasterMask = pc::InPort(kMasterMask);
    gSavedSlaveMask = pc::InPort(kSlaveMask);
    pc::OutPort(kMasterMask, pc::Byte(gSavedMasterMask & line.masterKeep));
    pc::OutPort(kSlaveMask, pc::Byte(gSavedSlaveMask & line.slaveKeep));
    // A fatal stop from here on puts the vector and masks back too.
    PushUndo(IrqHookRemove);
    pc::EnableInterrupts();
}

void IrqHookRemove() {
    pc::DisableInterrupts();
    pc::SetVector(gwIrqVector, gSavedVector);
    pc::OutPort(kMasterMask, gSavedMasterMask);
    pc::OutPort(kSlaveMask, gSavedSlaveMask);
    pc::EnableInterrupts();
    PopUndo(IrqHookRemove);
}

int IrqTest() {
    const IrqLine& line = kIrqLines[(ReadControllerRegister(kIrqSelectRegister) >> 2) & 3];
    gwTestIrq = line.irq;
    gwIrqVector = line.vector;
    gwEoiWord = line.eoiWord;

    gwIntFlag = 0;
    IrqHookInstall();
    for (int i = 0; i < kInterruptsWanted; ++i) {
        DspWrite(kRaiseInterrupt);  // its status poll gives the last request a tick to arrive
        // Counted, not timed: the third request has only these passes.
        for (int pass = kWaitPasses; pass > 0; --pass) pc::CountDownPass();
    }
    IrqHookRemove();

    if (gwIntFlag == kInterruptsWanted) return 0;
    char count[24];
    std::snprintf(count, sizeof count, "gwIntFlag = %d\n", gwIntFlag);
    pc::ConsoleWrite(count);
    ReportFailureLine(count);
    return 1;
}
