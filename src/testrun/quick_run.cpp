#include "testrun/quick_run.h"

#include "chip/auto_tests.h"
#include "chip/fm_play.h"
#include "chip/midi_loop.h"
#include "chip/reset_id_check.h"
#include "fixture/audio_programs.h"
#include "fixture/joystick_loop.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/key_wait.h"
#include "shared/test_setup.h"
#include "testrun/status_panel.h"

namespace {
// Not the lot run's list: rows 14 and 16 say Test where it says Check.
const char* const kTestList[] = {
    "H/W Reset Test",      "Device ID Check",      "ROM Code Checksum Test", "S/W Reset Test",
    "IRQ Channel Check",   "DMA Channel Check",    "FIFO RAM Test",          "Initial Status Test",
    "Speaker On/Off Test", "MIXER Registers Test",
};

void Status(const char* text) {
    PutLine(6, 3, text, 0x70);
}
}  // namespace

int QuickTest() {
    ClearScreen(0);
    PutText(5, 3, " Automatic testing .... Please wait...", 0x70);
    for (int i = 0; i < 10; ++i) PutText(7 + i, 27, kTestList[i], 0x07);
    ShowSetup();

    int faults = ResetIdTest(0);
    if (faults == 0) faults = RunAutoTests(0);
    if (faults != 0) {
        // The marks stay on screen until the operator has seen them.
        PutText(18, 5, "The board failed auto-test, Press any key to continue", 0x4F);
        WaitForKey();
        return 0;
    }

    ClearScreen(0);
    Status(" Interactive Testing ....");
    Status(" Sound Play Test: Playing .... ");
    PlayRaw("test2.raw");
    Status(" Sound Play Test: Done ");

    if (gwFmTest) {
        ClearScreen(0);
        Status(" FM Music Play Test: Playing .... ");
        FmPlayTest();
    }

    ClearScreen(0);
    Status(" Volume Control Test: Try Control Knob");
    PlayRaw("test.raw");

    Status(" MIC-In Record And Playback Test ");
    Status(" MIC-In Record And Playback Test: Recording..");
    PutLine(12, 6, " Press Any Key To Stop Recording ", 0x70);
    RecordMic();
    ClearLine(12, 6);
    Status(" MIC-In Record And Playback Test: Recording Done.");

    ClearScreen(0);
    Status(" MIC-In Record And Playback Test: Playing...");
    PlayRaw("temp.raw");
    Status(" MIC-In Record And Playback Test: Playing Done.");

    if (gwLineInTest) LineInTest();

    if (gwJoyMidiTest) {
        ClearScreen(0);
        JoystickLoopTest();
        ClearScreen(0);
        MidiLoopTest();
    }
    return 0;
}
