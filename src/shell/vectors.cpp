#include "shell/vectors.h"

#include "pc/pc.h"
#include "shared/fatal_stop.h"

namespace {
pc::InterruptHandler gSavedPrintScreen = nullptr;
pc::InterruptHandler gSavedCtrlBreak = nullptr;
}  // namespace

// Touches no data of the program: print screen prints nothing and Ctrl-Break
// never ends the station through DOS.
void IgnoreInterrupt() {}

void HookVectors() {
    gSavedPrintScreen = pc::GetVector(0x05);
    gSavedCtrlBreak = pc::GetVector(0x23);
    pc::DisableInterrupts();
    pc::SetVector(0x05, IgnoreInterrupt);
    pc::SetVector(0x23, IgnoreInterrupt);
    pc::EnableInterrupts();
    PushUndo(UnhookVectors);
}

void UnhookVectors() {
    pc::DisableInterrupts();
    pc::SetVector(0x05, gSavedPrintScreen);
    pc::SetVector(0x23, gSavedCtrlBreak);
    pc::EnableInterrupts();
    PopUndo(UnhookVectors);
}
