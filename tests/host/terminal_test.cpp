// The terminal's tables: glyphs, attributes, keys and the video mode rule.
#include "host/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// term.h names its capabilities as macros; these clash with plain words.
#undef columns
#undef lines

namespace host {
namespace {

// ---- code page 437 ----------------------------------------------------------------

struct GlyphCase {
    Byte byte;
    char32_t unicode;
    char acs;  // 0: no line-drawing stand-in
};

std::string Name(const GlyphCase& c) {
    char text[16];
    std::snprintf(text, sizeof text, "Byte%02X", c.byte);
    return text;
}
void PrintTo(const GlyphCase& c, std::ostream* os) {
    *os << Name(c);
}

class GlyphTest : public testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphTest, ByteShowsItsGlyph) {
    const GlyphCase& c = GetParam();
    const Glyph& glyph = Cp437Glyph(c.byte);
    EXPECT_EQ(glyph.unicode, c.unicode);
    EXPECT_EQ(glyph.acs, c.acs);
}

INSTANTIATE_TEST_SUITE_P(
    Cp437, GlyphTest,
    testing::Values(
        // single and double box lines, with the line-drawing letters
        GlyphCase{0xC4, U'─', 'q'}, GlyphCase{0xB3, U'│', 'x'}, GlyphCase{0xDA, U'┌', 'l'},
        GlyphCase{0xBF, U'┐', 'k'}, GlyphCase{0xC0, U'└', 'm'}, GlyphCase{0xD9, U'┘', 'j'},
        GlyphCase{0xC3, U'├', 't'}, GlyphCase{0xB4, U'┤', 'u'}, GlyphCase{0xC2, U'┬', 'w'},
        GlyphCase{0xC1, U'┴', 'v'}, GlyphCase{0xC5, U'┼', 'n'}, GlyphCase{0xCD, U'═', 'q'},
        GlyphCase{0xBA, U'║', 'x'}, GlyphCase{0xC9, U'╔', 'l'}, GlyphCase{0xBB, U'╗', 'k'},
        GlyphCase{0xC8, U'╚', 'm'}, GlyphCase{0xBC, U'╝', 'j'}, GlyphCase{0xCC, U'╠', 't'},
        GlyphCase{0xB9, U'╣', 'u'}, GlyphCase{0xCB, U'╦', 'w'}, GlyphCase{0xCA, U'╩', 'v'},
        GlyphCase{0xCE, U'╬', 'n'}, GlyphCase{0xD5, U'╒', 'l'}, GlyphCase{0xB7, U'╖', 'k'},
        GlyphCase{0xDB, U'█', '0'}, GlyphCase{0xB1, U'▒', 'a'},
        // the check mark of a passed test
        GlyphCase{0xFB, U'√', 0},
        // control bytes are glyphs, never acted on
        GlyphCase{0x00, U' ', 0}, GlyphCase{0x01, U'☺', 0}, GlyphCase{0x07, U'•', '~'},
        GlyphCase{0x08, U'◘', 0}, GlyphCase{0x0A, U'◙', 0}, GlyphCase{0x0D, U'♪', 0},
        GlyphCase{0x1A, U'→', '+'}, GlyphCase{0x1B, U'←', ','}, GlyphCase{0x7F, U'⌂', 0},
        // text and the upper half
        GlyphCase{'A', U'A', 0}, GlyphCase{'~', U'~', 0}, GlyphCase{0x82, U'é', 0},
        GlyphCase{0xE1, U'ß', 0}, GlyphCase{0xF8, U'°', 'f'}, GlyphCase{0xFF, U'\u00A0', 0}),
    [](const auto& info) { return Name(info.param); });

TEST(Cp437, EveryByteHasItsOwnGlyphAndAPrintableStandIn) {
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const Glyph& glyph = Cp437Glyph(Byte(byte));
        EXPECT_TRUE(seen.insert(glyph.unicode).second) << "byte " << byte;
        EXPECT_GE(glyph.ascii, 0x20) << "byte " << byte;
        EXPECT_LT(glyph.ascii, 0x7F) << "byte " << byte;
        // Typed text maps back to the same byte.
        if (byte != 0x20) {
            EXPECT_EQ(Cp437FromUnicode(glyph.unicode), byte);
        }
    }
    EXPECT_EQ(Cp437FromUnicode(U'€'), 0);
}

TEST(ScreenText, KeepsTheRowsUpToTheLastThatHoldsSomething) {
    std::vector<Byte> cells(80 * 25 * 2);
    for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ';
    cells[0] = 'A';
    cells[2] = 'B';
    cells[(2 * 80 + 1) * 2] = 0xFB;
    std::string ascii(1, Cp437Glyph(0xFB).ascii);
    EXPECT_EQ(ScreenText(cells.data(), true), "AB\n\n \u221A\n");
    EXPECT_EQ(ScreenText(cells.data(), false), "AB\n\n " + ascii + "\n");
}

TEST(Cp437, EveryBoxLineHasALineDrawingStandIn) {
    // Without UTF-8 the frames of the windows must still be lines.
    for (int byte = 0xB3; byte <= 0xDA; ++byte) {
        const Glyph& glyph = Cp437Glyph(Byte(byte));
        EXPECT_NE(glyph.acs, 0) << "byte " << std::hex << byte;
        EXPECT_TRUE(glyph.ascii == '-' || glyph.ascii == '|' || glyph.ascii == '+')
            << "byte " << std::hex << byte;
    }
    for (int byte = 0x20; byte < 0x7F; ++byte) EXPECT_EQ(Cp437Glyph(Byte(byte)).acs, 0);
}

// ---- attributes ----------------------------------------------------------------------

struct StyleCase {
    Byte attribute;
    Byte mode;
    int colours;
    short foreground, background;
    bool bold, underline, reverse, blank;
};

std::string Name(const StyleCase& c) {
    char text[48];
    std::snprintf(text, sizeof text, "Attribute%02XMode%dColours%d", c.attribute, c.mode,
                  c.colours);
    return text;
}
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << Name(c);
}

class StyleTest : public testing::TestWithParam<StyleCase> {};

TEST_P(StyleTest, AttributeBecomesCursesStyle) {
    const StyleCase& c = GetParam();
    CellStyle style = StyleForAttribute(c.attribute, c.mode, c.colours);
    if (c.mode == 3 && c.colours >= 8) {
        EXPECT_EQ(style.foreground, c.foreground);
        EXPECT_EQ(style.background, c.background);
        // Only grey on black is pair 0, the terminal's default.
        if (c.attribute == 0x07)
            EXPECT_EQ(style.pair, 0);
        else
            EXPECT_GT(style.pair, 0);
    } else {
        EXPECT_EQ(style.pair, 0);
    }
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.underline, c.underline);
    EXPECT_EQ(style.reverse, c.reverse);
    EXPECT_EQ(style.blank, c.blank);
}

// Curses colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
INSTANTIATE_TEST_SUITE_P(
    Attributes, StyleTest,
    testing::Values(
        // the station's attributes on a 16-colour terminal
        StyleCase{0x07, 3, 256, 7, 0, false, false, false, false},
        StyleCase{0x17, 3, 256, 7, 4, false, false, false, false},
        StyleCase{0x1F, 3, 256, 15, 4, false, false, false, false},
        StyleCase{0x2F, 3, 256, 15, 2, false, false, false, false},
        StyleCase{0x47, 3, 256, 7, 1, false, false, false, false},
        StyleCase{0x4F, 3, 256, 15, 1, false, false, false, false},
        StyleCase{0x5F, 3, 256, 15, 5, false, false, false, false},
        StyleCase{0x70, 3, 256, 0, 7, false, false, false, false},
        StyleCase{0x71, 3, 256, 4, 7, false, false, false, false},
        StyleCase{0x36, 3, 16, 3, 6, false, false, false, false},  // brown on cyan
        StyleCase{0xC7, 3, 16, 7, 1, false, false, false, false},  // blink bit ignored
        // 8 colours: bright through bold
        StyleCase{0x5F, 3, 8, 7, 5, true, false, false, false},
        StyleCase{0x08, 3, 8, 0, 0, true, false, false, false},
        StyleCase{0x47, 3, 8, 7, 1, false, false, false, false},
        // the monochrome display
        StyleCase{0x07, 7, 0, 0, 0, false, false, false, false},
        StyleCase{0x0F, 7, 0, 0, 0, true, false, false, false},
        StyleCase{0x70, 7, 0, 0, 0, false, false, true, false},
        StyleCase{0x01, 7, 0, 0, 0, false, true, false, false},
        StyleCase{0x09, 7, 0, 0, 0, true, true, false, false},
        StyleCase{0x00, 7, 0, 0, 0, false, false, false, true},
        StyleCase{0x5F, 7, 256, 0, 0, true, false, false, false},  // mode 7 ignores colours
        StyleCase{0x47, 7, 0, 0, 0, false, false, false, false},
        // too few colours for the pairs: drawn as on the monochrome display
        StyleCase{0x70, 3, 0, 0, 0, false, false, true, false}),
    [](const auto& info) { return Name(info.param); });

TEST(Attributes, EveryColourCombinationHasAPairOfItsOwn) {
    for (int colours : {8, 256}) {
        std::set<std::pair<short, short>> colourPairs;
        std::vector<int> owner(ColourPairsNeeded(colours), -1);
        for (int attribute = 0; attribute < 0x80; ++attribute) {
            CellStyle style = StyleForAttribute(Byte(attribute), 3, colours);
            ASSERT_GE(style.pair, 0);
            ASSERT_LT(style.pair, ColourPairsNeeded(colours));
            std::pair<short, short> ink{style.foreground, style.background};
            // One pair per colour combination, the same pair for the same colours.
            if (owner[style.pair] == -1) {
                owner[style.pair] = attribute;
                EXPECT_TRUE(colourPairs.insert(ink).second) << "attribute " << attribute;
            } else {
                CellStyle first = StyleForAttribute(Byte(owner[style.pair]), 3, colours);
                EXPECT_EQ(first.foreground, style.foreground) << "attribute " << attribute;
                EXPECT_EQ(first.background, style.background) << "attribute " << attribute;
            }
        }
        EXPECT_EQ(StyleForAttribute(0x07, 3, colours).pair, 0);
    }
}

// ---- video mode ----------------------------------------------------------------------

struct ModeCase {
    bool isTerminal, addressable;
    int rows, columns, colours;
    Byte mode;
};

std::string Name(const ModeCase& c) {
    std::string name = !c.isTerminal ? "NotATerminal" : !c.addressable ? "NotAddressable" : "";
    return name + std::to_string(c.columns) + "x" + std::to_string(c.rows) + "Colours" +
           std::to_string(c.colours);
}
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << Name(c);
}

class VideoModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(VideoModeTest, TerminalGivesMode) {
    const ModeCase& c = GetParam();
    TerminalTraits traits;
    traits.isTerminal = c.isTerminal;
    traits.addressable = c.addressable;
    traits.rows = c.rows;
    traits.columns = c.columns;
    traits.colours = c.colours;
    EXPECT_EQ(ChooseVideoMode(traits), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, VideoModeTest,
    testing::Values(ModeCase{true, true, 25, 80, 256, 3}, ModeCase{true, true, 25, 80, 8, 3},
                    ModeCase{true, true, 50, 132, 16, 3}, ModeCase{true, true, 25, 80, 0, 7},
                    ModeCase{true, true, 25, 80, 2, 7}, ModeCase{true, true, 24, 80, 256, 1},
                    ModeCase{true, true, 25, 79, 256, 1}, ModeCase{true, true, 20, 60, 0, 1},
                    ModeCase{false, true, 25, 80, 256, 1}, ModeCase{true, false, 25, 80, 256, 1}),
    [](const auto& info) { return Name(info.param); });

// Why the station cannot run at all: the first thing it lacks, found and needed.
struct RefusalCase {
    const char* name;
    TerminalTraits traits;
    std::string refusal;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

TerminalTraits Traits(bool input, bool output, const char* name, bool described, bool addressable,
                      int rows, int columns) {
    TerminalTraits traits;
    traits.inputIsTerminal = input;
    traits.isTerminal = output;
    traits.name = name;
    traits.described = described;
    traits.addressable = addressable;
    traits.rows = rows;
    traits.columns = columns;
    return traits;
}

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, SaysWhatWasFoundAndWhatIsNeeded) {
    EXPECT_EQ(TerminalRefusal(GetParam().traits), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RefusalTest,
    testing::Values(
        RefusalCase{"Fits", Traits(true, true, "xterm", true, true, 25, 80), ""},
        RefusalCase{"Larger", Traits(true, true, "xterm", true, true, 50, 132), ""},
        RefusalCase{"OneRowShort", Traits(true, true, "xterm", true, true, 24, 80),
                    "the terminal has 80 x 24 cells; the station needs at least 80 x 25"},
        RefusalCase{"OneColumnShort", Traits(true, true, "xterm", true, true, 25, 79),
                    "the terminal has 79 x 25 cells; the station needs at least 80 x 25"},
        RefusalCase{"InputRedirected", Traits(false, true, "xterm", true, true, 25, 80),
                    "standard input is not a terminal; the station needs one for its keyboard"},
        RefusalCase{"OutputRedirected", Traits(true, false, "xterm", true, true, 25, 80),
                    "standard output is not a terminal; the station needs one for its screen"},
        RefusalCase{"NoTerm", Traits(true, true, "", false, false, 25, 80),
                    "TERM is not set; the station needs TERM to name the terminal"},
        RefusalCase{"UnknownTerm", Traits(true, true, "nosuch", false, false, 25, 80),
                    "TERM=nosuch has no terminfo entry here; the station needs a terminal it "
                    "knows"},
        RefusalCase{"Dumb", Traits(true, true, "dumb", true, false, 25, 80),
                    "TERM=dumb cannot place the cursor; the station needs a terminal that can"},
        // The input comes first: a pipe in and a small window is refused for the pipe.
        RefusalCase{"InputBeforeSize", Traits(false, true, "xterm", true, true, 20, 60),
                    "standard input is not a terminal; the station needs one for its keyboard"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The notice of a terminal that shrank under the station: what fits of it.
TEST(SmallScreenNotice, FitsTheTerminalBrokenBetweenWords) {
    struct Case {
        int columns, rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {79, 25, {"the terminal has 79 x 25 cells; the station needs 80 x 25"}},
        {57, 3, {"the terminal has 57 x 3 cells; the station needs 80 x 25"}},
        {30, 24, {"the terminal has 30 x 24", "cells; the station needs 80 x", "25"}},
        {30, 2, {"the terminal has 30 x 2 cells;", "the station needs 80 x 25"}},
        {29, 1, {"the terminal has 29 x 1"}},
        // A word wider than the terminal is cut where the terminal ends.
        {6, 2, {"the", "termin"}},
        {1, 1, {"t"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmallScreenNotice(c.columns, c.rows), c.lines) << c.columns << " x " << c.rows;
}

// ---- keys ------------------------------------------------------------------------------

KeyEvent K(Word code) {
    return KeyEvent::Key(code);
}
KeyEvent I(Word vector) {
    return KeyEvent::Interrupt(vector);
}

// All the events in bytes, nothing more coming after them.
std::vector<KeyEvent> DecodeAll(const KeyDecoder& decoder, std::string bytes) {
    std::vector<KeyEvent> events;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        KeyEvent event;
        std::size_t used = decoder.Decode(rest, true, &event);
        if (used == 0) {
            ADD_FAILURE() << "no progress on complete input";
            break;
        }
        if (event.kind != KeyEvent::Kind::kIgnored) events.push_back(event);
        rest.remove_prefix(used);
    }
    return events;
}

// The key table: what a terminal sends for a key, and what the station's PC
// gives for it. A key the PC gives nothing for is followed by a mark, which
// shows that its bytes were taken whole.
struct KeyCase {
    std::string name;
    std::string bytes;
    std::vector<KeyEvent> events;
    // Terminals whose description names these bytes as another key.
    std::vector<std::pair<std::string, std::vector<KeyEvent>>> described = {};
};

// Ctrl+A after a key: no byte of a sequence can take it.
const KeyEvent kMark = K(0x1E01);

std::vector<KeyCase> KeyTable() {
    std::vector<KeyCase> table;
    // The letters by the rows of the US keyboard, scan codes from the row's first.
    const std::pair<std::string, int> rows[] = {
        {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    for (const auto& [letters, first] : rows) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            char letter = letters[i];
            int scan = first + int(i);
            char control = char(letter - 'a' + 1);
            std::string name(1, letter);
            // Alt, also with Shift: the scan code and no character.
            table.push_back({"alt_" + name, {'\x1b', letter}, {K(Word(scan << 8))}});
            table.push_back(
                {"alt_shift_" + name, {'\x1b', char(letter - 32)}, {K(Word(scan << 8))}});
            // Ctrl: the control character with the letter's scan code, but for
            // the four that a terminal sends for keys of their own.
            std::vector<KeyEvent> ctrl = {K(Word(scan << 8 | control))};
            if (letter == 'c') ctrl = {I(0x23)};
            if (letter == 'h') ctrl = {K(pc::key::kBackspace)};
            if (letter == 'i') ctrl = {K(pc::key::kTab)};
            if (letter == 'm') ctrl = {K(pc::key::kEnter)};
            table.push_back({"ctrl_" + name, std::string(1, control), ctrl});
        }
    }
    // Alt with the digit row, also shifted: 78h for 1 up to 83h for =.
    const std::string digits = "1234567890-=", shifted = "!@#$%^&*()_+";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        Word code = Word((0x78 + i) << 8);
        table.push_back({std::string("alt_") + digits[i], {'\x1b', digits[i]}, {K(code)}});
        table.push_back({std::string("alt_") + shifted[i], {'\x1b', shifted[i]}, {K(code)}});
    }
    // Alt with the keys for which the PC's read service gives nothing.
    const char* const dropped[] = {"\x1b", "\r",       "\x7f",   "[",      "]",        "{",
                                   ";",    "'",        "`",      "\\",     ",",        ".",
                                   "/",    "\xc3\xa9", "\x1b[A", "\x1bOA", "\x1b[24~", "\x03"};
    for (std::size_t i = 0; i < std::size(dropped); ++i)
        table.push_back({"alt_gives_nothing_" + std::to_string(i),
                         std::string("\x1b") + dropped[i] + "\x01",
                         {kMark}});
    // Alt+Tab, which the Linux console's description names Shift+Tab.
    table.push_back(
        {"alt_tab", "\x1b\t\x01", {kMark}, {{"linux", {K(pc::key::kShiftTab), kMark}}}});

    std::vector<KeyCase> fixed = {
        {"esc_alone", "\x1b", {K(0x011B)}},
        {"esc_and_a_broken_sequence", "\x1b[1\x01", {K(0x0231), K(0x1E01)}},
        {"alt_space_is_space", "\x1b ", {K(0x3920)}},
        {"alt_ctrl_letter_is_alt_letter", "\x1b\x01\x1b\n", {K(0x1E00), K(0x2400)}},
        {"alt_as_csi_modifier", "\x1b[1;3P\x1b[21;3~\x1b[1;9Q", {K(0x6800), K(0x7100), K(0x6900)}},
        {"alt_function_key", "\x1b\x1bOP\x1b\x1b[21~", {K(0x6800), K(0x7100)}},
        {"alt_cursor_keys_give_nothing", "\x1b[1;3A\x1b[3;3~\x1b[1;3H\x01", {kMark}},

        {"enter_is_cr", "\r", {K(0x1C0D)}},
        {"line_feed_is_ctrl_j", "\n", {K(0x240A)}},
        {"tab", "\t", {K(0x0F09)}},
        {"back_tab", "\x1b[Z", {K(0x0F00)}},
        {"backspace", "\x7f\x08", {K(0x0E08), K(0x0E08)}},
        {"ctrl_punctuation",
         std::string("\x00\x1c\x1d\x1e\x1f", 5),
         {K(0x0300), K(0x2B1C), K(0x1B1D), K(0x071E), K(0x0C1F)}},
        {"letters", "qQ a", {K(0x1071), K(0x1051), K(0x3920), K(0x1E61)}},
        {"digits_punctuation", "1!-/", {K(0x0231), K(0x0221), K(0x0C2D), K(0x352F)}},

        {"function_keys_ss3",
         "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {K(0x3B00), K(0x3C00), K(0x3D00), K(0x3E00)}},
        {"function_keys_csi",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {K(0x3B00), K(0x3C00), K(0x3D00), K(0x3E00), K(0x3F00), K(0x4000), K(0x4100), K(0x4200),
          K(0x4300), K(0x4400)}},
        {"linux_console_f1_to_f5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {K(0x3B00), K(0x3C00), K(0x3D00), K(0x3E00), K(0x3F00)}},
        {"f11_f12_give_nothing", "\x1b[23~\x1b[24~\x1b[24;2~\x1b[23;5~\x01", {kMark}},
        {"shift_ctrl_function_keys",
         "\x1b[1;2P\x1bO2Q\x1b[21;2~\x1b[15;5~\x1b[1;6P",
         {K(0x5400), K(0x5500), K(0x5D00), K(0x6200), K(0x5E00)}},

        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {K(0x4800), K(0x5000), K(0x4D00), K(0x4B00)}},
        {"arrows_application",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {K(0x4800), K(0x5000), K(0x4D00), K(0x4B00)}},
        {"shift_arrow_is_arrow", "\x1b[1;2A", {K(0x4800)}},
        {"editing",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1bOH\x1bOF",
         {K(0x5200), K(0x5300), K(0x4900), K(0x5100), K(0x4700), K(0x4F00), K(0x4700), K(0x4F00)}},
        {"home_end_vt",
         "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {K(0x4700), K(0x4F00), K(0x4700), K(0x4F00)}},
        {"ctrl_cursor_keys",
         "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
         {K(0x7300), K(0x7400), K(0x7700), K(0x7500), K(0x8400), K(0x7600)}},
        {"ctrl_cursor_keys_the_pc_drops", "\x1b[1;5A\x1b[1;5B\x1b[2;5~\x1b[3;5~\x01", {kMark}},

        {"keypad_enter", "\x1bOM", {K(0x1C0D)}},
        {"keypad_operators",
         "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo",
         {K(0x372A), K(0x4E2B), K(0x4A2D), K(0x532E), K(0x352F)}},
        {"keypad_0_to_3", "\x1bOp\x1bOq\x1bOr\x1bOs", {K(0x5230), K(0x4F31), K(0x5032), K(0x5133)}},
        // The VT100's description names keypad keys as F5 to F10.
        {"keypad_4_to_6",
         "\x1bOt\x1bOu\x1bOv",
         {K(0x4B34), K(0x4C35), K(0x4D36)},
         {{"vt100", {K(0x3F00), K(0x4000), K(0x4100)}}}},
        {"keypad_7_to_9",
         "\x1bOw\x1bOx\x1bOy",
         {K(0x4737), K(0x4838), K(0x4939)},
         {{"vt100", {K(0x4300), K(0x4400), K(0x4939)}}}},
        {"keypad_comma", "\x1bOl", {K(0x332C)}, {{"vt100", {K(0x4200)}}}},

        {"ctrl_c_raises_interrupt_23h", "\x03", {I(0x23)}},
        {"kitty_print_screen", "\x1b[57361u", {I(0x05)}},
        {"kitty_ctrl_break", "\x1b[57362;5u", {I(0x23)}},
        {"unknown_sequences_dropped", "\x1b[200~x\x1b[?1;2c\x1b[?5A", {K(0x2D78)}},
        {"utf8_text", "\xc3\xa9\xc3\x9f", {K(0x0082), K(0x00E1)}},
        {"utf8_without_glyph",
         "\xe2\x82\xac"
         "a",
         {K(0x1E61)}},
        {"overlong_parameters", "\x1b[99999999999999999999~a", {K(0x1E61)}},
    };
    table.insert(table.end(), fixed.begin(), fixed.end());
    return table;
}

// The decoder for a terminal: with the key sequences its description names,
// as the station finds them; none for "".
bool DecoderFor(const std::string& term, KeyDecoder* decoder) {
    if (term.empty()) return true;
    const char* before = std::getenv("TERM");
    std::string saved = before ? before : "";
    setenv("TERM", term.c_str(), 1);
    TerminalTraits traits = ProbeTerminal();
    if (before)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
    for (const auto& [bytes, event] : traits.keySequences) decoder->AddSequence(bytes, event);
    return traits.described;
}

std::string EventsText(const std::vector<KeyEvent>& events) {
    std::string text;
    for (const KeyEvent& event : events) {
        char item[16];
        std::snprintf(item, sizeof item, " %c%04X",
                      event.kind == KeyEvent::Kind::kInterrupt ? 'i' : 'k', event.value);
        text += item;
    }
    return text;
}

// The terminals whose keys the table is read under; "" stands for one whose
// description names no keys.
const char* const kTerminals[] = {"", "tmux-256color", "xterm-256color", "linux", "vt100"};

std::string TerminalName(const testing::TestParamInfo<const char*>& info) {
    std::string name = *info.param ? info.param : "undescribed";
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class KeyTableTest : public testing::TestWithParam<const char*> {};

TEST_P(KeyTableTest, TerminalInputBecomesThePcsKeys) {
    KeyDecoder decoder(true);
    if (!DecoderFor(GetParam(), &decoder)) GTEST_SKIP() << "no terminal description " << GetParam();
    for (const KeyCase& c : KeyTable()) {
        std::vector<KeyEvent> want = c.events;
        for (const auto& [term, events] : c.described)
            if (term == GetParam()) want = events;
        EXPECT_EQ(EventsText(DecodeAll(decoder, c.bytes)), EventsText(want)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, testing::ValuesIn(kTerminals), TerminalName);

// The keys as each terminal's description says it sends them, alone and with Alt.
class DescribedKeysTest : public testing::TestWithParam<const char*> {};

TEST_P(DescribedKeysTest, TheDescriptionsKeysAreThePcsKeys) {
    KeyDecoder decoder(true);
    if (!DecoderFor(GetParam(), &decoder)) GTEST_SKIP() << "no terminal description " << GetParam();
    struct Described {
        const char* capability;
        Word plain, alt;  // 0: nothing
    } keys[] = {
        {"kcuu1", 0x4800, 0},     {"kcud1", 0x5000, 0},    {"kcub1", 0x4B00, 0},
        {"kcuf1", 0x4D00, 0},     {"khome", 0x4700, 0},    {"kend", 0x4F00, 0},
        {"kich1", 0x5200, 0},     {"kdch1", 0x5300, 0},    {"kpp", 0x4900, 0},
        {"knp", 0x5100, 0},       {"kcbt", 0x0F00, 0},     {"kent", 0x1C0D, 0},
        {"kf1", 0x3B00, 0x6800},  {"kf2", 0x3C00, 0x6900}, {"kf3", 0x3D00, 0x6A00},
        {"kf4", 0x3E00, 0x6B00},  {"kf5", 0x3F00, 0x6C00}, {"kf6", 0x4000, 0x6D00},
        {"kf7", 0x4100, 0x6E00},  {"kf8", 0x4200, 0x6F00}, {"kf9", 0x4300, 0x7000},
        {"kf10", 0x4400, 0x7100}, {"kf11", 0, 0},          {"kf12", 0, 0},
    };
    int error = 0;
    ASSERT_EQ(setupterm(GetParam(), STDOUT_FILENO, &error), OK);
    int found = 0;
    for (const Described& key : keys) {
        char* value = tigetstr(const_cast<char*>(key.capability));
        if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
        ++found;
        std::string bytes = value;
        std::vector<KeyEvent> plain, alt;
        if (key.plain) plain.push_back(K(key.plain));
        if (key.alt) alt.push_back(K(key.alt));
        plain.push_back(kMark);
        alt.push_back(kMark);
        EXPECT_EQ(EventsText(DecodeAll(decoder, bytes + "\x01")), EventsText(plain))
            << key.capability;
        EXPECT_EQ(EventsText(DecodeAll(decoder, "\x1b" + bytes + "\x01")), EventsText(alt))
            << "Alt+" << key.capability;
    }
    del_curterm(cur_term);
    EXPECT_GE(found, 8);  // arrows and function keys at least
}

INSTANTIATE_TEST_SUITE_P(Keys, DescribedKeysTest,
                         testing::ValuesIn(std::begin(kTerminals) + 1, std::end(kTerminals)),
                         TerminalName);

TEST(Keys, PartialSequencesWaitForTheirRest) {
    KeyDecoder decoder(true);
    for (std::string partial :
         {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\xc3", "\xe2\x82"}) {
        KeyEvent event;
        EXPECT_EQ(decoder.Decode(partial, false, &event), 0u) << testing::PrintToString(partial);
        // Once nothing more comes, it is taken as it is and the input moves on.
        EXPECT_GT(decoder.Decode(partial, true, &event), 0u) << testing::PrintToString(partial);
    }
    // Esc with a cut sequence is Alt with its first byte (nothing), then the rest.
    EXPECT_EQ(EventsText(DecodeAll(decoder, "\x1b[1;5")),
              EventsText({K(0x0231), K(0x273B), K(0x0635)}));
}

TEST(Keys, SequencesOfTheTerminalDescriptionComeFirst) {
    KeyDecoder decoder(true);
    decoder.AddSequence("\x1b[i", I(0x05));    // a print key
    decoder.AddSequence("\x1bOP", K(0x4400));  // a terminal whose F1 is reported differently
    KeyEvent event;
    EXPECT_EQ(decoder.Decode("\x1b[i", true, &event), 3u);
    EXPECT_EQ(event, I(0x05));
    EXPECT_EQ(decoder.Decode("\x1bOP", true, &event), 3u);
    EXPECT_EQ(event, K(0x4400));
    // A prefix of a described sequence waits for the rest.
    EXPECT_EQ(decoder.Decode("\x1b[", false, &event), 0u);
}

TEST(Keys, EightBitLocaleDropsHighBytes) {
    KeyDecoder decoder(false);
    std::vector<KeyEvent> events = DecodeAll(decoder, "\xc3\xa9z");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], K(0x2C7A));
}

// The raw keyboard on a pipe standing in for the terminal.
class TerminalInputTest : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(pipe(pipe_), 0);
        savedStdin_ = dup(0);
        ASSERT_GE(dup2(pipe_[0], 0), 0);
    }
    void TearDown() override {
        dup2(savedStdin_, 0);
        close(savedStdin_);
        close(pipe_[0]);
        if (pipe_[1] >= 0) close(pipe_[1]);
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int pipe_[2] = {-1, -1};
    int savedStdin_ = -1;
};

TEST_F(TerminalInputTest, LoneEscWaitsBrieflyAndSplitSequencesJoin) {
    TerminalInput input(true, {});
    KeyEvent event;
    const std::uint64_t wait = TerminalInput::kEscapeWaitMicros;

    Send("\x1b");
    ASSERT_TRUE(input.ReadAvailable(1000));
    EXPECT_FALSE(input.Next(1000 + wait - 1, &event));  // it may be the start of a key
    EXPECT_EQ(input.Deadline(), 1000 + wait);
    ASSERT_TRUE(input.Next(1000 + wait, &event));
    EXPECT_EQ(event, K(pc::key::kEscape));
    EXPECT_EQ(input.Deadline(), 0u);

    // An arrow whose bytes arrive in two reads is one key.
    Send("\x1b[");
    ASSERT_TRUE(input.ReadAvailable(50000));
    EXPECT_FALSE(input.Next(50010, &event));
    Send("B");
    ASSERT_TRUE(input.ReadAvailable(50020));
    ASSERT_TRUE(input.Next(50030, &event));
    EXPECT_EQ(event, K(pc::key::kDown));
    EXPECT_FALSE(input.Next(50040, &event));
}

// Esc, then q read this much later, with no look at the keys in between (the
// station busy): Alt+q within the escape delay, Esc and q after it.
TEST_F(TerminalInputTest, AKeyWithinTheEscapeDelayIsAltWithItAndAfterItAKeyOfItsOwn) {
    const std::uint64_t wait = TerminalInput::kEscapeWaitMicros;
    struct Case {
        std::uint64_t later;
        std::vector<KeyEvent> keys;
    } cases[] = {{0, {K(0x1000)}},
                 {wait - 1, {K(0x1000)}},
                 {wait, {K(pc::key::kEscape), K(0x1071)}},
                 {10 * wait, {K(pc::key::kEscape), K(0x1071)}}};
    for (const Case& c : cases) {
        TerminalInput input(true, {});
        Send("\x1b");
        ASSERT_TRUE(input.ReadAvailable(1000));
        Send("q");
        ASSERT_TRUE(input.ReadAvailable(1000 + c.later));
        std::vector<KeyEvent> keys;
        KeyEvent event;
        while (input.Next(1000 + c.later, &event)) keys.push_back(event);
        EXPECT_EQ(EventsText(keys), EventsText(c.keys)) << c.later;
        EXPECT_EQ(input.Deadline(), 0u) << c.later;
    }
}

TEST_F(TerminalInputTest, EndOfInputStopsReadingAndTakesWhatIsLeft) {
    TerminalInput input(true, {});
    Send("x\x1b");
    close(pipe_[1]);
    pipe_[1] = -1;
    input.ReadAvailable(0);
    EXPECT_FALSE(input.ReadAvailable(0));
    EXPECT_EQ(input.Fd(), -1);  // no more polling of a closed input
    KeyEvent event;
    ASSERT_TRUE(input.Next(0, &event));
    EXPECT_EQ(event, K(0x2D78));
    ASSERT_TRUE(input.Next(0, &event));  // nothing can follow the Esc now
    EXPECT_EQ(event, K(pc::key::kEscape));
}

}  // namespace
}  // namespace host
