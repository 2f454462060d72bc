#include "chip/auto_tests.h"

#include <cstdio>

#include "chip/dma_check.h"
#include "chip/dsp.h"
#include "chip/fifo_check.h"
#include "chip/irq_check.h"
#include "chip/test_report.h"
#include "pc/pc.h"
#include "screen/text_screen.h"

pc::Word gwItemFail[10];

namespace {
constexpr int kMarkColumn = 25;
constexpr int kPassMark = 0xFB;  // the check mark of code page 437
constexpr int kPassAttribute = 0x07;
constexpr int kFailMark = 'X';
constexpr int kFailAttribute = 0x47;

constexpr int kListTop = 7;    // the first row of the test list
constexpr int kFirstRow = 10;  // row of the software reset; one row per step below
constexpr int kDetailRow = 20;
constexpr int kDetailColumn = 3;

constexpr int kReady = 0xAA;
constexpr int kSpeakerStatus = 0xD8;
constexpr int kSpeakerOn = 0xD1;
constexpr int kSpeakerIsOn = 0xFF;

bool SoftwareResetStep() {
    DspReset();
    gwDspByte = pc::Word(DspRead());
    return gwDspByte == kReady;
}

bool IrqStep() {
    return IrqTest() == 0;
}

bool DmaStep() {
    int code = DmaTest();
    if (code == 0) return true;
    char line[32];
    std::snprintf(line, sizeof line, "DMA Test Fail = %x", code);
    PutLine(kDetailRow, kDetailColumn, line, kFailAttribute);
    ReportFailureLine(line);
    return false;
}

bool FifoStep() {
    return FifoTest() == 0;
}

bool InitialStatusStep() {
    DspReset();
    // All three are read, so a trace of a failing board shows every value.
    bool good = ReadControllerRegister(0xA4) == 0x00;
    good = ReadControllerRegister(0xA5) == 0xF8 && good;
    good = ReadControllerRegister(0xB4) == 0xFF && good;
    return good;
}

bool SpeakerStep() {
    DspWrite(kSpeakerStatus);
    DspRead();  // whatever it was before: not judged
    DspWrite(kSpeakerOn);
    DspWrite(kSpeakerStatus);
    gwDspByte = pc::Word(DspRead());
    return gwDspByte == kSpeakerIsOn;
}

// A mixer register passes when its value, masked, is one of two accepted values.
struct MixerCheck {
    pc::Byte reg;
    pc::Byte mask;
    pc::Byte accepted;
    pc::Byte alsoAccepted;
};
constexpr MixerCheck kMixerChecks[] = {
    {0x04, 0xFF, 0x99, 0x99}, {0x0A, 0x11, 0x11, 0x11}, {0x0C, 0x11, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11}, {0x22, 0xFF, 0x99, 0x99}, {0x26, 0xFF, 0x99, 0x99},
    {0x28, 0xFF, 0x11, 0x11}, {0x2E, 0xFF, 0x11, 0x11}, {0x14, 0xFF, 0x99, 0x88},
    {0x32, 0xFF, 0x99, 0x88}, {0x36, 0xFF, 0x99, 0x88}, {0x38, 0xFF, 0x11, 0x00},
    {0x3E, 0xFF, 0x11, 0x00},
};

bool MixerStep() {
    pc::Word index = ChipPort(kMixerIndex);
    pc::Word data = ChipPort(kMixerData);
    pc::OutPort(index, 0x00);  // writing 0 to register 0 restores the defaults
    pc::OutPort(data, 0x00);
    bool good = true;
    for (const MixerCheck& check : kMixerChecks) {
        pc::OutPort(index, check.reg);
        int value = pc::InPort(data) & check.mask;
        if (value != check.accepted && value != check.alsoAccepted) good = false;
    }
    return good;
}

using AutoStep = bool (*)();
// In this order; step k marks row kFirstRow + k and owns item flag k.
constexpr AutoStep kSteps[] = {SoftwareResetStep, IrqStep,     DmaStep,  FifoStep,
                               InitialStatusStep, SpeakerStep, MixerStep};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];
}  // namespace

void MarkTestRow(int row, bool passed) {
    ReportRowMark(row - kListTop, passed);
    if (passed) {
        PutCell(row, kMarkColumn, kPassMark, kPassAttribute);
    } else {
        PutCell(row, kMarkColumn, kFailMark, kFailAttribute);
    }
}

int RunAutoTests(int first) {
    gwDspFaults = 0;
    for (pc::Word& flag : gwItemFail) flag = 0;

    for (int k = 0; k < kStepCount; ++k) {
        if (!kSteps[k]()) {
            gwItemFail[k] = 1;
            MarkTestRow(kFirstRow + k, false);
            return pc::Word(1u << (first + k));
        }
        MarkTestRow(kFirstRow + k, true);
    }
    TickDelay(5);  // leaves the full column of marks in view for a moment
    return 0;
}
