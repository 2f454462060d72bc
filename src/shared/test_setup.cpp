/*
 * Defines the station's shared setup words, all 0 until start-up fills them.
 */
#include "shared/test_setup.h"

pc::Word gwIoBase = 0;
pc::Word gwDmaChannel = 0;
pc::Word gwIrq = 0;
pc::Word gwJoyMidiTest = 0;
pc::Word gwLineInTest = 0;
pc::Word gwFmTest = 0;
pc::Word gwBaseIndex = 0;

pc::Word gwSerialNumbers = 0;

pc::Word gwFixturePort = 0;
pc::Word gwNoExtender = 0;
