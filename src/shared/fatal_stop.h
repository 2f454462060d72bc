// What the station has hooked at this moment (interrupt vectors, interrupt
// controller masks, the board attempt under way) and how to undo it, in one
// place, so that every fatal stop, and a stop from outside, puts the PC back
// the same way.
#pragma once

using UndoHook = void (*)();

// Called right after a hook is installed: undo is how to put it back.
void PushUndo(UndoHook undo);
// Called by undo itself when the hook is taken out in the ordinary way.
void PopUndo(UndoHook undo);
// Undoes every hook still in place, newest first, and ends the process.
[[noreturn]] void FatalStop(int exitCode);

// The PC's stop handler: a stop from outside (a signal) ends the station as
// a fatal stop does, unless one is under way already, or stops are held off.
void StopFromOutside(int exitCode);
// Whether the stop under way came from outside rather than from a fault.
bool StoppedFromOutside();
// Between these the station finishes what it is saving before a stop from
// outside takes it; the stop comes at the release.
void HoldStops();
void ReleaseStops();
