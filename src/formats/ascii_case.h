// Comparing the words the station's files hold, whose letters may come in
// either case. Plain C++ with no dependencies, so the tools link it as it is.
#pragma once

#include <string_view>

// Whether a and b are one word when the case of their ASCII letters is
// ignored (bytes past ASCII must be equal).
bool SameLetters(std::string_view a, std::string_view b);
