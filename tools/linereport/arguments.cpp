#include "arguments.h"

namespace linereport {

bool TakeValue(int argc, char** argv, int* at, std::string* into, std::string* error) {
    if (*at + 1 >= argc) {
        *error = std::string(argv[*at]) + " needs a value";
        return false;
    }
    *into = argv[++*at];
    return true;
}

bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace linereport
