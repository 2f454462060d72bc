#include "chip/midi_loop.h"

#include "chip/dsp.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/key_wait.h"

namespace {
constexpr pc::Word kGamePort = 0x201;
constexpr int kReady = 0xAA;
constexpr int kMidiPassThrough = 0x34;
constexpr int kEarlyExitTicks = 100;
const int kTestBytes[4] = {0xAA, 0x55, 0x00, 0xFF};

bool ChipResets() {
    DspReset();
    return DspRead() == kReady;
}
}  // namespace

void MidiLoopTest() {
    PutText(3, 20, "MIDI PORT IN/OUT LOOP-BACK TEST", 0x5F);
    PutText(24, 20, "PRESS ANY KEY TO RESUME THE TEST", 0x1F);

    if (!ChipResets()) {
        PutText(10, 10, "ZQ410 Device Fail To Reset", 0x47);
        TickDelay(kEarlyExitTicks);
        return;
    }

    // The plug closes every button and lets every axis timer run out at once.
    pc::OutPort(kGamePort, 0xFF);
    TickDelay(2);
    if (pc::InPort(kGamePort) != 0x00) {
        PutText(10, 20, "The Loop-Back Plug Is BAD or Un-plug", 0x47);
        PutText(11, 20, "  *****   Please Correct It   ***** ", 0x47);
        TickDelay(kEarlyExitTicks);
        return;
    }

    PutText(10, 20, "The MIDI PORT Test -- In Progress Now", 0x17);
    DspWrite(kMidiPassThrough);
    bool failed = false;
    for (int sent : kTestBytes) {
        DspWrite(sent);
        if (DspRead() != sent) failed = true;  // go on: every byte is exchanged
    }
    if (failed)
        PutText(10, 20, "The MIDI PORT Test -- Fail             ", 0x47);
    else
        PutText(10, 20, "The MIDI PORT Test -- Pass              ", 0x17);

    // A reset is the only way out of pass-through mode.
    if (!ChipResets()) {
        // The shorter line starts further left: the verdict must not stand beside it.
        ClearLine(10, 10);
        PutText(10, 10, "Chip Fail To Reset", 0x47);
        TickDelay(kEarlyExitTicks);
        return;
    }

    WaitForKey();
}
