/*
 * Brings the station up, redraws the menu for as long as MainMenu returns 0, then shuts down. The
 * vectors are hooked before the first step that can fail, so FatalStop can put them back.
 */
#include "shell/startup.h"

#include "files/hardware_file.h"
#include "files/station_settings_file.h"
#include "fixture/extender.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shared/fatal_stop.h"
#include "shared/window_numbers.h"
#include "shell/main_menu.h"
#include "shell/vectors.h"
#include "testrun/lot_catch_up.h"

void DefineWindows() {
    OpenWindow(kMenuWindow, "", 1, 1, 23, 78, 0);
    OpenWindow(kLoginWindow, " Test Entry Window ", 1, 1, 23, 79, 1);
    OpenWindow(kStatisticsWindow, " Display Statistics [ESC to exit]", 1, 1, 20, 78, 1);
    OpenWindow(kMessageBox, " Message Box ", 11, 5, 18, 75, 1);
}

void StationMain() {
    HookVectors();
    pc::SetStopHandler(StopFromOutside);
    ReadHardwareFile();
    ReadStationSettings();

    int mode = GetVideoMode();
    if (mode != 2 && mode != 3 && mode != 7) {
        pc::ConsoleWrite("video must be in 80 column test mode");
        FatalStop(1);
    }
    // Mode 7 is monochrome text, which has its own video segment; modes 2 and 3 share the colour
    // one.
    gVideoBase = {mode == 7 ? pc::kMonoVideoSegment : pc::kColorVideoSegment, 0};

    ClearScreen(0);
    SetCursor(0, 0);
    DefineWindows();
    PutLine(13, 5, "Detecting UNIVERSAL PC EXTENDER CARD. Wait... ", 0x17);
    // Comes before DrawMenu, which chooses its lines by gwNoExtender.
    FixtureDetect();
    // The last lot's files, caught up from its records in case a stop came
    // between them and nobody logs into that lot again.
    char note[kCatchUpNoteBytes];
    bool caughtUp = CatchUpAtStart(note);

    DrawMenu();
    // Written after DrawMenu, whose ClearScreen would wipe it; the next redraw removes it.
    if (caughtUp) PutLine(24, 3, note, 0x70);
    while (MainMenu() == 0) DrawMenu();

    ClearScreen(0);
    for (int index = 0; index <= 3; ++index) pc::FreeMemory(owindowTable[index].saveBuf);
    // Also takes its own undo hook off the list.
    UnhookVectors();
    pc::ExitProcess(0);
}
