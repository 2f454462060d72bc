#include "shell/startup.h"

#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shell/fatal_stop.h"
#include "shell/main_menu.h"
#include "shell/vectors.h"

void StationMain() {
    HookVectors();

    int mode = GetVideoMode();
    if (mode != 2 && mode != 3 && mode != 7) {
        pc::ConsoleWrite("video must be in 80 column test mode");
        FatalStop(1);
    }
    gVideoBase = {mode == 7 ? pc::kMonoVideoSegment : pc::kColorVideoSegment, 0};

    ClearScreen(0);
    SetCursor(0, 0);
    PutLine(13, 5, "Detecting UNIVERSAL PC EXTENDER CARD. Wait... ", 0x17);

    do DrawMenu();
    while (MainMenu() == 0);

    ClearScreen(0);
    UnhookVectors();
    pc::ExitProcess(0);
}
