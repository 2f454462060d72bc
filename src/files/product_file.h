// The product configuration file .\config\product.men: the login form's
// operator ID and lot number from one login to the next.
#pragma once

#include "pc/pc.h"

void WriteProductFile(int windowIndex);
void ReadProductFile(int windowIndex);
// 0 when a field was read into destination (at most 15 characters and NUL),
// 1 when the file ended first.
int ReadConfigField(pc::DosFile* file, char* destination);
