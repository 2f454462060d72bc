// The board's serial number, typed or scanned on the status line before the
// board is tested. A barcode scanner types like the keyboard: the text, then
// Enter.
#pragma once

#include "formats/board_record.h"

constexpr int kSerialBytes = board_record::kSerialLength + 1;

// What Esc does where the serial number is asked for, as the note of an
// empty answer tells it.
enum class SerialEscape { kEndsTheLot, kBackToTheMenu };

// Asks on row 6 until an answer of 1 to 32 printable characters, less the
// blanks around them, or Esc: true with the serial, false for Esc. An empty
// answer asks again, a longer one is refused; a note on row 12 says why.
// Only keys typed once the line shows are taken. With the clock, row 4 keeps
// the time while it waits, as at the prompt boxes of a lot.
bool AskSerial(char serial[kSerialBytes], SerialEscape escape, bool clock);
