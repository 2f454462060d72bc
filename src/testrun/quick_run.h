// One pass of every test over a board plugged directly into the PC, with a
// board record of what it showed (in no lot, with no operator).
#pragma once

int QuickTest();
