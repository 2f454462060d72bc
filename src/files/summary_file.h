// The monthly summary report .\summary\sumMMYY.txt: one line per finished lot.
#pragma once

#include "files/lot_file.h"

// .\summary\sum + the month and the two-digit year of the login date + .txt.
constexpr int kSummaryPathBytes = 24;
void SummaryFileName(const char* loginDate, char path[kSummaryPathBytes]);

void AppendSummary(const char* path, const LoginHeader& header);
