// The monthly summary report .\summary\sumMMYY.txt: one line per finished lot.
#pragma once

#include "files/lot_file.h"

void AppendSummary(const char* path, const LoginHeader& header);
