/*
 * Keeps a stack of up to eight undo functions and runs them newest first before the process ends.
 */
#include "shell/fatal_stop.h"

#include "pc/pc.h"

namespace {
constexpr int kMaxHooks = 8;
UndoHook gUndoStack[kMaxHooks];
int gUndoCount = 0;
}  // namespace

void PushUndo(UndoHook undo) {
    if (gUndoCount < kMaxHooks) gUndoStack[gUndoCount++] = undo;
}

void PopUndo(UndoHook undo) {
    // Searching from the top removes the newest of equal entries. Closing the gap keeps the others
    // in order, and an unknown hook changes nothing.
    for (int i = gUndoCount - 1; i >= 0; --i) {
        if (gUndoStack[i] != undo) continue;
        for (int j = i; j + 1 < gUndoCount; ++j) gUndoStack[j] = gUndoStack[j + 1];
        --gUndoCount;
        return;
    }
}

void FatalStop(int exitCode) {
    while (gUndoCount > 0) {
        UndoHook undo = gUndoStack[gUndoCount - 1];
        undo();
        PopUndo(undo);   // in case it did not take itself out
    }
    pc::ExitProcess(exitCode);
}
