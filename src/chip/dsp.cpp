#include "chip/dsp.h"

#include <cstdint>

#include "chip/test_report.h"
#include "screen/text_screen.h"
#include "shared/fatal_stop.h"
#include "shared/test_setup.h"

namespace {
constexpr pc::Word kChipBase = 0x220;
constexpr pc::Byte kBusy = 0x80;         // write status: the chip cannot take a byte
constexpr pc::Byte kDataWaiting = 0x80;  // read status: a reply byte is waiting
constexpr int kWritePolls = 10;
constexpr int kFaultLimit = 4;  // time-outs tolerated before the stop
constexpr int kReadRegister = 0xC0;
const char kWriteAborted[] = " Test Aborted! Chip's not ready for write.";
}  // namespace

pc::Word gwDspByte = 0;
pc::Word gwDspFaults = 0;

pc::Word ChipPort(pc::Word offset) {
    return pc::Word(kChipBase + 0x10 * gwBaseIndex + offset);
}

// The chip needs the reset line held for a few ticks; the caller's DspRead of
// the ready byte supplies the wait after the release.
void DspReset() {
    pc::OutPort(ChipPort(kResetPort), 1);
    TickDelay(4);
    pc::OutPort(ChipPort(kResetPort), 0);
}

// The tick after every status read paces each byte, ready chip or not. A byte
// the chip never takes is dropped; the tests see it in the replies, and too
// many of them mean the board cannot be tested at all.
void DspWrite(int value) {
    for (int polls = 0; polls < kWritePolls;) {
        gwDspByte = pc::InPort(ChipPort(kWriteData));
        TickDelay(1);
        ++polls;
        if ((gwDspByte & kBusy) == 0) {
            pc::OutPort(ChipPort(kWriteData), pc::Byte(value));
            return;
        }
    }
    gwDspFaults = pc::Word(gwDspFaults + 1);
    if (std::int16_t(gwDspFaults) > kFaultLimit) {
        PutLine(12, 3, kWriteAborted, 0x4F);
        ReportFailureLine(kWriteAborted);
        FatalStop(1);
    }
}

// One look at the read status: with no reply waiting the status byte itself
// comes back, which never matches a reply of 0x80 or more.
int DspRead() {
    TickDelay(1);
    gwDspByte = pc::InPort(ChipPort(kReadStatus));
    if (gwDspByte & kDataWaiting) {
        gwDspByte = pc::InPort(ChipPort(kReadData));
        return gwDspByte;
    }
    TickDelay(1);
    return gwDspByte;
}

int ReadControllerRegister(int reg) {
    DspWrite(kReadRegister);
    DspWrite(reg);
    return DspRead();
}
