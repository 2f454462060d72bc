#include "formats/station_name.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool Continues(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 character at text, 0 when its bytes are none:
// shortest forms only, no surrogates, nothing above U+10FFFF.
int CharacterLength(const unsigned char* text) {
    unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0) return 0;
    // The second byte's range narrows for the leads that could go astray.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (text[1] < low || text[1] > high) return 0;
    for (int i = 2; i < length; ++i) {
        if (!Continues(text[i])) return 0;
    }
    return length;
}

bool IsControl(const unsigned char* text, int length) {
    if (length == 1) return text[0] < 0x20 || text[0] == 0x7F;
    return length == 2 && text[0] == 0xC2 && text[1] < 0xA0;  // U+0080 to U+009F
}

}  // namespace

void CleanStationName(const char* name, char clean[kStationNameBytes + 1]) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    int out = 0;
    while (*at != '\0') {
        int length = CharacterLength(at);
        const char* bytes = reinterpret_cast<const char*>(at);
        int size = length;
        if (length == 0) {
            bytes = kReplacement;
            size = 3;
        } else if (IsControl(at, length)) {
            bytes = "?";
            size = 1;
        }
        if (out + size > kStationNameBytes) break;
        for (int i = 0; i < size; ++i) clean[out++] = bytes[i];
        at += length == 0 ? 1 : length;
    }
    clean[out] = '\0';
}
