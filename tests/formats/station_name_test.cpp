/*
 * Runs CleanStationName over a table of raw names and compares whole results. Valid UTF-8 is kept,
 * each byte of a malformed sequence becomes one replacement character, a control character becomes
 * a question mark, and the cut falls between characters.
 */
#include "formats/station_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// name becomes part of the test's name, so it must be unique and hold only letters and digits.
// given is passed as a C string and would end at a zero byte.
struct NameCase {
    const char* name;
    std::string given;
    std::string clean;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of NameCase. It prints
// the name instead of the raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class StationName : public testing::TestWithParam<NameCase> {};

TEST_P(StationName, IsUtf8TextCutBetweenCharacters) {
    char clean[kStationNameBytes + 1];
    CleanStationName(GetParam().given.c_str(), clean);
    EXPECT_EQ(std::string(clean), GetParam().clean);
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// The replacement character U+FFFD takes three bytes in UTF-8, so one bad byte grows to three and
// counts as three towards the limit.
const std::string kFfd = "\xEF\xBF\xBD";
// One byte short of the 63 that fit: neither a four-byte character nor a three-byte replacement
// can follow, and both are dropped whole.
const std::string k62 = std::string(62, 'S');

// Literals are split after some hex escapes because an escape takes in every hex digit that
// follows, such as the f of fplatz.
INSTANTIATE_TEST_SUITE_P(
    Names, StationName,
    testing::Values(NameCase{"Plain", "LINE1-ST04", "LINE1-ST04"},
                    NameCase{"Utf8Kept",
                             "Pr\xC3\xBC"
                             "fplatz \xE2\x84\x96"
                             "4 \xF0\x9F\x94\x8A",
                             "Pr\xC3\xBC"
                             "fplatz \xE2\x84\x96"
                             "4 \xF0\x9F\x94\x8A"},
                    NameCase{"Latin1",
                             "Pr\xFC"
                             "fplatz",
                             "Pr" + kFfd + "fplatz"},
                    NameCase{"CutSequences",
                             "a\xC3"
                             "b\xE2\x84"
                             "c\xF0\x9F\x94",
                             "a" + kFfd + "b" + kFfd + kFfd + "c" + kFfd + kFfd + kFfd},
                    NameCase{"LoneContinuation", "\x80\xBF", kFfd + kFfd},
                    NameCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", kFfd + kFfd + kFfd + kFfd + kFfd},
                    NameCase{"Surrogate", "\xED\xA0\x80", kFfd + kFfd + kFfd},
                    NameCase{"BeyondUnicode", "\xF4\x90\x80\x80", kFfd + kFfd + kFfd + kFfd},
                    NameCase{"Controls",
                             "A\nB\rC\tD\x7F"
                             "E\xC2\x85"
                             "F",
                             "A?B?C?D?E?F"},
                    NameCase{"AsciiCutAt63", std::string(70, 'S'), std::string(63, 'S')},
                    // 70 bytes of two-byte characters: 31 of them, not 31 and a half.
                    NameCase{"TwoByteCharactersCutWhole", Repeat("\xC3\xA9", 35),
                             Repeat("\xC3\xA9", 31)},
                    NameCase{"FourByteCharacterAtTheCut", k62 + "\xF0\x9F\x94\x8A", k62},
                    NameCase{"ReplacementAtTheCut", k62 + "\xFF", k62}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
