// The login form that starts lot runs.
#pragma once

#include "files/lot_file.h"

extern char gLoginDate[9];   // MM/DD/YY, taken when the form opens
extern char gLoginTime[9];   // HH:MM:SS
extern LoginHeader gLoginHeader;

int RunLogin();
