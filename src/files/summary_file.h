// The monthly summary report .\summary\sumMMYY.txt: one line per finished lot.
#pragma once

#include "files/lot_file.h"

// The month and the two-digit year of a login date MM/DD/YY ("1290"), as
// the monthly files are named.
void LoginMonth(const char* loginDate, char monthYear[5]);

// .\summary\sum + the month and the two-digit year of the login date + .txt.
constexpr int kSummaryPathBytes = 24;
void SummaryFileName(const char* loginDate, char path[kSummaryPathBytes]);

// False, after its message, when the lot's line is not on the disk.
bool AppendSummary(const char* path, const LoginHeader& header);
// Whether the file holds the line that AppendSummary would append now for
// this login, whatever its date column says.
bool SummaryHasLine(const char* path, const LoginHeader& header);
