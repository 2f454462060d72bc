#include "shell/main_menu.h"

#include "fixture/extender.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shared/window_numbers.h"
#include "testrun/login.h"
#include "testrun/quick_run.h"

void DrawMenu() {
    ClearScreen(0);
    ShowWindow(kMenuWindow);
    PutLine(5, 20, "ZQ410 Board Test Program v 1.2 ", 0x5F);
    PutLine(9, 20, " Test Board (Space Bar)", 0x07);
    if (gwNoExtender == 0) {
        PutLine(13, 20, " Print Summary (p)", 0x07);
        PutLine(17, 20, " Quit (q)", 0x07);
        PutLine(22, 20, "Please select the choice. ", 0x70);
    } else {
        PutLine(13, 20, " Quit (q)", 0x07);
        PutLine(17, 20, "Please select the choice. ", 0x70);
    }
}

int MainMenu() {
    for (;;) {
        // Nothing on the menu changes until a key comes: the read waits for
        // it, where a poll would wake at every tick for nothing.
        int key = pc::ConsoleReadChar();
        switch (key) {
            case 0:
                // The second byte of an extended key is its scan code, not a
                // choice: Down would read as "P" and Alt+F10 as "q".
                pc::ConsoleReadChar();
                break;
            case 27:
            case 'q':
            case 'Q':
                return 1;
            case ' ':
                if (gwNoExtender == 0) RunLogin();
                if (gwNoExtender == 1) QuickTest();
                return 0;
            case 'p':
            case 'P':
                PrintSummary();
                return 0;
            default:
                break;
        }
    }
}

void PrintSummary() {
    ClearScreen(0);
    // The null pointer ends the argument list.
    const char* const argv[] = {"sumprint.exe", nullptr};
    pc::RunProgram("sumprint.exe", argv);
}
