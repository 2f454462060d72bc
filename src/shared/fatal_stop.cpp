#include "shared/fatal_stop.h"

#include "pc/pc.h"

namespace {
constexpr int kMaxHooks = 8;
UndoHook gUndoStack[kMaxHooks];
int gUndoCount = 0;
bool gStopping = false;
bool gFromOutside = false;
int gHolds = 0;
int gHeldStop = 0;  // the exit code of a stop from outside that waits for the release
}  // namespace

void PushUndo(UndoHook undo) {
    if (gUndoCount < kMaxHooks) gUndoStack[gUndoCount++] = undo;
}

void PopUndo(UndoHook undo) {
    for (int i = gUndoCount - 1; i >= 0; --i) {
        if (gUndoStack[i] != undo) continue;
        for (int j = i; j + 1 < gUndoCount; ++j) gUndoStack[j] = gUndoStack[j + 1];
        --gUndoCount;
        return;
    }
}

void FatalStop(int exitCode) {
    gStopping = true;
    while (gUndoCount > 0) {
        UndoHook undo = gUndoStack[gUndoCount - 1];
        undo();
        PopUndo(undo);   // in case it did not take itself out
    }
    pc::ExitProcess(exitCode);
}

void StopFromOutside(int exitCode) {
    if (gStopping) return;  // it ends the process itself
    if (gHolds > 0) {
        gHeldStop = exitCode;
        return;
    }
    gFromOutside = true;
    FatalStop(exitCode);
}

bool StoppedFromOutside() {
    return gFromOutside;
}

void HoldStops() {
    ++gHolds;
}

void ReleaseStops() {
    if (gHolds > 0 && --gHolds == 0 && gHeldStop != 0) StopFromOutside(gHeldStop);
}
