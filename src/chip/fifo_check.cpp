#include "chip/fifo_check.h"

#include "chip/dsp.h"
#include "chip/test_report.h"
#include "pc/pc.h"
#include "screen/text_screen.h"

namespace {
constexpr int kFifoBytes = 256;
constexpr int kFifoFlag = 0x01;  // in the write status
constexpr int kGroupEnd = 0x00;

constexpr int kDetailRow = 20;
constexpr int kDetailColumn = 3;
constexpr int kFailAttribute = 0x47;

// The FIFO control settings before each fill and drain.
constexpr int kGroupA[] = {0xC6, 0xB8, 0x05};
constexpr int kGroupB[] = {0xB8, 0x04, 0xB8, 0x07};
constexpr int kGroupC[] = {0xB8, 0x04, 0xB8, 0x05};
constexpr int kGroupD[] = {0xB8, 0x04, 0xB8, 0x06, 0xB8, 0x07};

template <int N>
void SendGroup(const int (&bytes)[N]) {
    for (int value : bytes) DspWrite(value);
    DspWrite(kGroupEnd);
    DspRead();  // the chip's answer to the closing byte is not judged
}

bool FlagSet() {
    return (pc::InPort(ChipPort(kWriteData)) & kFifoFlag) != 0;
}

// Byte i of a fill: ascending 0x00..0xFF, or descending 0xFF..0x00.
pc::Byte Pattern(int i, bool descending) {
    return pc::Byte(descending ? 0xFF - i : i);
}

void Fill(bool descending) {
    pc::Word port = ChipPort(kFifoData);
    for (int i = 0; i < kFifoBytes; ++i) pc::OutPort(port, Pattern(i, descending));
}

// Stops at the first byte that is not the one written in its place.
bool Drain(bool descending) {
    pc::Word port = ChipPort(kFifoData);
    for (int i = 0; i < kFifoBytes; ++i) {
        if (pc::InPort(port) != Pattern(i, descending)) return false;
    }
    return true;
}

int Fail(const char* message) {
    PutLine(kDetailRow, kDetailColumn, message, kFailAttribute);
    ReportFailureLine(message);
    return 1;
}
}  // namespace

int FifoTest() {
    DspReset();
    SendGroup(kGroupA);
    if (FlagSet()) return Fail("FIFO Flag for Empty -- Fail");

    Fill(false);
    if (FlagSet()) return Fail("FIFO Flag for Full -- Fail");
    SendGroup(kGroupB);
    if (!Drain(false)) return Fail("FIFO RAM Read Test -- Fail");
    if (FlagSet()) return Fail("FIFO Flag Should Be Empty After Read Test -- Fail");

    SendGroup(kGroupC);
    Fill(true);
    if (FlagSet()) return Fail("FIFO Flag for Full (2) -- Fail");
    SendGroup(kGroupD);
    if (!Drain(true)) return Fail("FIFO Flag Should Be Empty After Read Test (2)-- Fail");

    DspReset();
    return 0;
}
