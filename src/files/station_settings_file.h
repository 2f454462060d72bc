// station.cfg beside hardware.zel: the station's own settings (whether each
// board's serial number is asked for). Off unless the file says on.
#pragma once

#include "shared/test_setup.h"   // gwSerialNumbers, which it sets

// Reads the file once at start. A missing, unreadable or damaged file leaves
// every setting off, without a word: the station then works as without it.
void ReadStationSettings();
