// The station's "press any key": one whole key, whatever it is.
#pragma once

// Waits for a key and takes it, the scan code of an extended key too, so
// that it cannot answer the next reader (Down would reach the main menu as
// "P"). The PC sleeps until the key comes.
void WaitForKey();
