/*
 * Checks an argument's characters before converting it, so std::stoi never gets a text it would
 * throw on.
 */
#include "arguments.h"

namespace linereport {

bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
        day = std::stoi(text.substr(8, 2));
    if (month < 1 || month > 12) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2028 is a leap year, so February has 28 + 1 days; 1900 divides by 100 but not by 400 and
    // keeps 28.
    return day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ParseBoardNumber(const std::string& text, int* board) {
    // Five digits always fit an int. "00000" passes here and fails the test for more than 0.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *board = std::stoi(text);
    return *board > 0;
}

}  // namespace linereport
