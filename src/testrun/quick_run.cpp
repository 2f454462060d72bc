/*
 * Takes one board from serial number to board record in a single pass, without the lot counts or a
 * verdict from the operator. QuickTest makes a login from the clock, opens the attempt, then runs
 * the reset and automatic tests. A fault there ends the pass early; otherwise the sound, recording
 * and optional tests follow, and both ways file the record with the same ending.
 */
#include "testrun/quick_run.h"

#include <cstdio>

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
#include "testrun/attempt_record.h"
#include "testrun/serial_prompt.h"
#include "testrun/status_panel.h"

namespace {
using board_record::Ending;
using board_record::OptionalTest;

// Not the lot run's list: rows 14 and 16 say Test where it says Check.
const char* const kTestList[] = {
    "H/W Reset Test",      "Device ID Check",      "ROM Code Checksum Test", "S/W Reset Test",
    "IRQ Channel Check",   "DMA Channel Check",    "FIFO RAM Test",          "Initial Status Test",
    "Speaker On/Off Test", "MIXER Registers Test",
};

void Status(const char* text) {
    PutLine(6, 3, text, 0x70);
}

// A quick test's record has no login: its month is the day's, and it has no
// operator and no lot. It is the one board of its test.
LoginHeader QuickLogin() {
    // Zeroing the struct leaves the operator and lot texts empty, so just the date and time need
    // filling.
    LoginHeader login = {};
    pc::DosDate(login.loginDate);
    pc::DosTime(login.loginTime);
    return login;
}
constexpr std::int16_t kQuickBoard = 1;

}  // namespace

int QuickTest() {
    char serial[kSerialBytes] = "";
    if (gwSerialNumbers != 0) {
        ClearScreen(0);
        // Esc leaves here, before the attempt is opened, so the pass makes no record. With serial
        // numbers off, the empty text goes on to Begin.
        if (!AskSerial(serial, SerialEscape::kBackToTheMenu, false)) return 0;
    }
    LoginHeader login = QuickLogin();
    AttemptRecord attempt(login, Ending::kQuickTest);

    ClearScreen(0);
    PutText(5, 3, " Automatic testing .... Please wait...", 0x70);
    // The bound must match the ten entries of kTestList: index 0 goes to row 7 and index 9 to row
    // 16.
    for (int i = 0; i < 10; ++i) PutText(7 + i, 27, kTestList[i], 0x07);
    ShowSetup();

    attempt.Begin(kQuickBoard, serial);
    attempt.AutoTestsRunning(true);
    int faults = ResetIdTest(0);
    if (faults == 0) faults = RunAutoTests(0);
    // Cleared before the faults are looked at, so that the early return leaves the mark off too.
    attempt.AutoTestsRunning(false);
    if (faults != 0) {
        // The marks stay on screen until the operator has seen them.
        PutText(18, 5, "The board failed auto-test, Press any key to continue", 0x4F);
        WaitForKey();
        attempt.Record(Ending::kQuickTest);
        return 0;
    }

    ClearScreen(0);
    Status(" Interactive Testing ....");
    Status(" Sound Play Test: Playing .... ");
    PlayRaw("test2.raw");
    Status(" Sound Play Test: Done ");

    if (gwFmTest) {
        // Optional tests are marked just before they run, and only when their setting is on; one
        // setting covers both joystick and MIDI.
        attempt.Ran(OptionalTest::kFm);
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
    // Status writes row 6 only, so the prompt on row 12 has to be removed separately.
    ClearLine(12, 6);
    Status(" MIC-In Record And Playback Test: Recording Done.");

    ClearScreen(0);
    Status(" MIC-In Record And Playback Test: Playing...");
    PlayRaw("temp.raw");
    Status(" MIC-In Record And Playback Test: Playing Done.");

    if (gwLineInTest) {
        attempt.Ran(OptionalTest::kLineIn);
        LineInTest();
    }

    if (gwJoyMidiTest) {
        attempt.Ran(OptionalTest::kJoystick);
        attempt.Ran(OptionalTest::kMidi);
        ClearScreen(0);
        JoystickLoopTest();
        ClearScreen(0);
        MidiLoopTest();
    }
    attempt.Record(Ending::kQuickTest);
    return 0;
}
