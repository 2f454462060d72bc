// What the login form took for the lot under way: the header every board's
// files carry, and the date and time the form shows.
#pragma once

// Filled by the login form at each lot start.
struct LoginHeader {
    char loginDate[17];   // MM/DD/YY
    char loginTime[17];   // HH:MM:SS
    char operatorId[17];
    char lotNumber[17];
};

extern char gLoginDate[9];   // MM/DD/YY, taken when the form opens
extern char gLoginTime[9];   // HH:MM:SS
extern LoginHeader gLoginHeader;
