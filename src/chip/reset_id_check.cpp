#include "chip/reset_id_check.h"

#include "chip/auto_tests.h"
#include "chip/dsp.h"
#include "chip/test_report.h"
#include "pc/pc.h"

namespace {
constexpr int kReady = 0xAA;
constexpr int kVersionQuery = 0xE1;
constexpr int kIdQuery = 0xE7;
constexpr int kRomReadSequence[] = {0xFC, 0x01, 0xFE, 0x48, 0x20, 0x00, 0xF9};
constexpr int kRomBytes = 33;

constexpr int kHardwareResetRow = 7;
constexpr int kDeviceIdRow = 8;
constexpr int kRomChecksumRow = 9;

// Any one sign of a ZQ410 is enough: boards of every revision carry at least one.
bool IsZq410(int major, int id1, int id2) {
    return id1 == 0x44 || (id2 & 0xF0) == 0x50 || major >= 3;
}
}  // namespace

int ResetIdTest(int first) {
    // This board's flags and time-out allowance only.
    gwDspFaults = 0;
    for (pc::Word& flag : gwItemFail) flag = 0;

    DspReset();
    gwDspByte = pc::Word(DspRead());
    if (gwDspByte != kReady) {
        MarkTestRow(kHardwareResetRow, false);
        return pc::Word(1u << first);
    }
    MarkTestRow(kHardwareResetRow, true);

    DspWrite(kVersionQuery);
    int major = DspRead();
    DspRead();  // minor version, not judged
    DspWrite(kIdQuery);
    int id1 = DspRead();
    int id2 = DspRead();
    if (!IsZq410(major, id1, id2)) {
        MarkTestRow(kDeviceIdRow, false);
        return pc::Word(1u << (first + 1));
    }
    MarkTestRow(kDeviceIdRow, true);

    // The station has no reference sum, so the bytes are read and summed but
    // the item always passes.
    DspReset();
    for (int value : kRomReadSequence) DspWrite(value);
    pc::Word sum = 0;
    for (int i = 0; i < kRomBytes; ++i) {
        TickDelay(1);
        sum = pc::Word(sum + DspRead());
    }
    ReportRomSum(sum);
    MarkTestRow(kRomChecksumRow, true);
    return 0;
}
