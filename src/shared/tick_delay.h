// The station's one way of waiting: clock ticks of the PC, about 18.2 a second.
#pragma once

void TickDelay(int ticks);
