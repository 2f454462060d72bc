// Lot numbers as an operator may type them, and the lot each one is: the
// table the station, sumprint and linereport are all held to.
#pragma once

struct LotIdentityCase {
    const char* typed;     // as the login form holds it
    const char* identity;  // the lot it is
    const char* stem;      // the name of its file in tmp, less .bak
};

inline constexpr LotIdentityCase kLotIdentities[] = {
    {"L0042", "L0042", "L0042"},
    {"l0042", "L0042", "l0042"},
    {"L0042   ", "L0042", "L0042"},
    {" L0042", "L0042", "L0042"},
    {"L0 042", "L0 042", "L0 042"},
    {"A/B", "A%2FB", "A%2FB"},
    {"A:B", "A%3AB", "A%3AB"},
    {"A_B", "A_B", "A_B"},
    {"", "LASTFILE", "lastfile"},
    {"        ", "LASTFILE", "lastfile"},
    {"LASTFILE", "%4CASTFILE", "%4CASTFILE"},
    {"lastfile", "%4CASTFILE", "%4Castfile"},
};
