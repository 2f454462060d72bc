// One pass of every test over a board plugged directly into the PC.
#pragma once

int QuickTest();
