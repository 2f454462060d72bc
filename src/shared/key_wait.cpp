/*
 * Reads one console key, and a second byte when the first is 0.
 */
#include "shared/key_wait.h"

#include "pc/pc.h"

void WaitForKey() {
    if (pc::ConsoleReadChar() == 0) pc::ConsoleReadChar();
}
