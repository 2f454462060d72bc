// The print-screen (05h) and Ctrl-C/Ctrl-Break (23h) vectors, which do nothing
// while the station runs.
#pragma once

void HookVectors();
void UnhookVectors();
void IgnoreInterrupt();
