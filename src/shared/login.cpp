/*
 * Defines the login values the station shares, all zero until they are filled.
 */
#include "shared/login.h"

char gLoginDate[9];
char gLoginTime[9];
LoginHeader gLoginHeader;
