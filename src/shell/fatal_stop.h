// What the station has hooked at this moment (interrupt vectors, interrupt
// controller masks) and how to undo it, in one place, so that every fatal stop
// puts the PC back the same way.
#pragma once

using UndoHook = void (*)();

// Called right after a hook is installed: undo is how to put it back.
void PushUndo(UndoHook undo);
// Called by undo itself when the hook is taken out in the ordinary way.
void PopUndo(UndoHook undo);
// Undoes every hook still in place, newest first, and ends the process.
[[noreturn]] void FatalStop(int exitCode);
