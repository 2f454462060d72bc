/*
 * Makes a lot number into a file name stem, and into an upper-case form for comparing lots without
 * regard to case. Outer blanks are dropped, and characters that could change the path become % and
 * two hex digits, so " A/1 " gives "A%2F1". The identity is built from the stem, so both follow
 * the same rules.
 */
#include "formats/lot_identity.h"

namespace {

const char kBlankLotStem[] = "lastfile";

// Characters that, in a file name, would lead somewhere else: a path
// separator, a drive colon, a control byte; and the escape character itself.
bool MovesPath(unsigned char c) {
    // The percent sign is escaped too, so a typed "A%2F1" becomes "A%252F1" and stays apart from
    // "A/1".
    return c == '\\' || c == '/' || c == ':' || c < 32 || c == 127 || c == '%';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool IsBlankLotName(const char* text, int length) {
    if (length != int(sizeof kBlankLotStem) - 1) return false;
    for (int i = 0; i < length; ++i) {
        if (Upper(text[i]) != Upper(kBlankLotStem[i])) return false;
    }
    return true;
}

void PutEscaped(char* out, int* at, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out[(*at)++] = '%';
    out[(*at)++] = kHex[c >> 4];
    out[(*at)++] = kHex[c & 0x0F];
}

}  // namespace

// An escape takes three bytes, so the stem must have room for three per character and the NUL.
void LotFileStem(const char* lotNumber, char stem[kLotStemBytes]) {
    int end = 0;
    while (end < kLotTextMax && lotNumber[end] != '\0') ++end;
    int start = 0;
    while (start < end && lotNumber[start] == ' ') ++start;
    while (end > start && lotNumber[end - 1] == ' ') --end;
    const char* text = lotNumber + start;
    int length = end - start;
    int at = 0;
    if (length == 0) {
        for (const char* p = kBlankLotStem; *p != '\0'; ++p) stem[at++] = *p;
        stem[at] = '\0';
        return;
    }
    // A lot typed as "lastfile" must not share the blank lot's file, so its first letter is
    // escaped, as a capital in either case: "%4Castfile". Escaping "l" as %6C would give
    // "lastfile" and "LASTFILE" different identities.
    bool reserved = IsBlankLotName(text, length);
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (MovesPath(c) || (reserved && i == 0)) {
            PutEscaped(stem, &at, static_cast<unsigned char>(reserved && i == 0 ? Upper(char(c)) : c));
        } else {
            stem[at++] = char(c);
        }
    }
    stem[at] = '\0';
}

void LotIdentity(const char* lotNumber, char identity[kLotStemBytes]) {
    LotFileStem(lotNumber, identity);
    for (char* p = identity; *p != '\0'; ++p) *p = Upper(*p);
}
