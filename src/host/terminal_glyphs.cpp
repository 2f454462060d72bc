// How the PC's cells look on a terminal: code page 437 glyphs, text
// attributes as curses colours and attributes, and the video mode rule.
#include <algorithm>
#include <string>

#include "host/terminal.h"

namespace host {

namespace {

// Code page 437 as the display adapter draws it: the control bytes too show
// their glyphs, since the cell grid never acts on them.
// clang-format off
constexpr char32_t kUnicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,   // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,   // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,   // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,   // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,   // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,   // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,   // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,   // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,   // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,   // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,   // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,   // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,   // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,   // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,   // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// ASCII stand-ins for the bytes outside 20h..7Eh, in table order from 80h;
// box lines are worked out from their shape instead.
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"                                            // 80
    "EaAooouuyOUcLYPf"                                            // 90
    "aiounNao?--%%!<>"                                            // A0
    "################"                                            // B0 (box lines replaced below)
    "################"                                            // C0
    "################"                                            // D0
    "aBGpSsutFTOdoen8"                                            // E0
    "=+><||/~o..vn2# ";                                           // F0
constexpr char kAsciiLow[] = " oo*****#o#**dd*><|!PS-|^v><L-^v";  // 01..1F at index 1 onward
static_assert(sizeof kAsciiLow == 33 && sizeof kAsciiHigh == 129);

// The letters are those of the VT100 line-drawing set, which has single lines only. Double and
// mixed lines therefore fold into the single shape: 0x2554 gives 'l' just as 0x250C does. A result
// of 0 tells Screen::Start to look for another way to draw the character.
char AcsLetter(char32_t u) {
    // clang-format off
    switch (u) {
        case 0x2500: case 0x2550: return 'q';
        case 0x2502: case 0x2551: return 'x';
        case 0x250C: case 0x2554: case 0x2552: case 0x2553: return 'l';
        case 0x2510: case 0x2557: case 0x2555: case 0x2556: return 'k';
        case 0x2514: case 0x255A: case 0x2558: case 0x2559: return 'm';
        case 0x2518: case 0x255D: case 0x255B: case 0x255C: return 'j';
        case 0x251C: case 0x2560: case 0x255E: case 0x255F: return 't';
        case 0x2524: case 0x2563: case 0x2561: case 0x2562: return 'u';
        case 0x252C: case 0x2566: case 0x2564: case 0x2565: return 'w';
        case 0x2534: case 0x2569: case 0x2567: case 0x2568: return 'v';
        case 0x253C: case 0x256C: case 0x256A: case 0x256B: return 'n';
        // All three shades share the one checkerboard, so they look alike when drawn this way.
        case 0x2591: case 0x2592: case 0x2593: return 'a';
        case 0x2588: return '0';
        case 0x00B0: return 'f';
        case 0x00B1: return 'g';
        case 0x2264: return 'y';
        case 0x2265: return 'z';
        case 0x03C0: return '{';
        case 0x00A3: return '}';
        case 0x2022: case 0x2219: case 0x00B7: return '~';
        case 0x2666: return '`';
        case 0x2191: case 0x25B2: return '-';
        case 0x2193: case 0x25BC: return '.';
        case 0x2192: case 0x25BA: return '+';
        case 0x2190: case 0x25C4: return ',';
        default: return 0;
    }
    // clang-format on
}

// The order of the tests matters: 00h and 7Fh are answered before the tables, and only bytes from
// 80h on may reach the last line, where 80h is subtracted for the index. Byte 18h, the up arrow,
// takes '^' from kAsciiLow.
char AsciiFor(int byte, char32_t u) {
    if (byte >= 0x20 && byte < 0x7F) return char(byte);
    if (byte == 0x00) return ' ';
    if (byte == 0x7F) return '^';
    if (byte < 0x20) return kAsciiLow[byte];
    // Box lines end at 0x256C; shades and blocks lie above and use the table. Byte C9h (0x2554) is
    // a corner and gives '+', while DBh (0x2588) goes on to kAsciiHigh[5Bh], which is '#'.
    if (u >= 0x2500 && u <= 0x256C) {
        if (u == 0x2500 || u == 0x2550) return '-';
        if (u == 0x2502 || u == 0x2551) return '|';
        return '+';
    }
    return kAsciiHigh[byte - 0x80];
}

// Joins the three sources by byte value, so that drawing a cell costs one lookup instead of the
// switch and the range tests.
struct GlyphTable {
    Glyph glyphs[256];
    GlyphTable() {
        for (int i = 0; i < 256; ++i) {
            glyphs[i] = {kUnicode[i], AcsLetter(kUnicode[i]), AsciiFor(i, kUnicode[i])};
        }
    }
};

// Built at the first call and kept until the process exits, so the references that Cp437Glyph
// gives out stay valid.
const GlyphTable& Glyphs() {
    static const GlyphTable table;
    return table;
}

// Curses colour numbers of the PC's eight colours (black, blue, green, cyan,
// red, magenta, brown, light grey).
constexpr short kCursesColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

const Glyph& Cp437Glyph(Byte character) {
    return Glyphs().glyphs[character];
}

// The search starts at 1 because entry 00h is a blank too; a space must give 20h. U+00E9 is found
// at 82h, and U+263A at 01h. Control characters such as a tab are not in the table, whose low
// entries hold pictures, and so give 0.
Byte Cp437FromUnicode(char32_t character) {
    if (character == 0 || character == 0x20) return Byte(character);
    for (int i = 1; i < 256; ++i) {
        if (kUnicode[i] == character) return Byte(i);
    }
    return 0;
}

// Standard input plays no part here; only TerminalRefusal checks it. An unmeasured terminal has 0
// rows and is refused by the size test. Of the usable ones, those with fewer than 8 colours get
// the monochrome mode.
Byte ChooseVideoMode(const TerminalTraits& traits) {
    constexpr Byte kRefused = 1;  // 40 columns: the station does not run in it
    if (!traits.isTerminal || !traits.addressable) return kRefused;
    if (traits.rows < pc::kRows || traits.columns < pc::kColumns) return kRefused;
    return traits.colours >= 8 ? 3 : 7;
}

// The order runs from cause to consequence, so that the first reason found is the one to mend:
// without TERM there is no description, and without a description addressable is false as well.
// Too few colours are no reason to refuse, since mode 7 needs none.
std::string TerminalRefusal(const TerminalTraits& traits) {
    if (!traits.inputIsTerminal)
        return "standard input is not a terminal; the station needs one for its keyboard";
    if (!traits.isTerminal)
        return "standard output is not a terminal; the station needs one for its screen";
    if (traits.name.empty())
        return "TERM is not set; the station needs TERM to name the terminal";
    if (!traits.described)
        return "TERM=" + traits.name +
               " has no terminfo entry here; the station needs a terminal it knows";
    if (!traits.addressable)
        return "TERM=" + traits.name +
               " cannot place the cursor; the station needs a terminal that can";
    if (traits.rows < pc::kRows || traits.columns < pc::kColumns)
        return "the terminal has " + std::to_string(traits.columns) + " x " +
               std::to_string(traits.rows) + " cells; the station needs at least " +
               std::to_string(pc::kColumns) + " x " + std::to_string(pc::kRows);
    return {};
}

std::vector<std::string> SmallScreenNotice(int columns, int rows) {
    std::string text = "the terminal has " + std::to_string(columns) + " x " +
                       std::to_string(rows) + " cells; the station needs " +
                       std::to_string(pc::kColumns) + " x " + std::to_string(pc::kRows);
    std::vector<std::string> lines;
    // At least 1, so that each pass of the loop takes a character and the loop ends even for zero
    // columns.
    std::size_t width = std::size_t(std::max(columns, 1));
    std::size_t at = 0;
    // With 20 columns and 10 rows the text breaks into "the terminal has 20", "x 10 cells; the",
    // "station needs 80 x" and "25". When the rows run out first, the rest is dropped; with no
    // rows the result is empty.
    while (at < text.size() && int(lines.size()) < rows) {
        std::size_t end = std::min(text.size(), at + width);
        // Broken at the last blank that fits, unless a word is wider than the line.
        if (end < text.size() && text[end] != ' ') {
            // The search begins at end itself, one past the width, but a blank there has already
            // been ruled out. A blank must lie beyond at to count; otherwise the word is wider
            // than the line and is cut at the width.
            std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at) end = blank;
        }
        lines.push_back(text.substr(at, end - at));
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return lines;
}

// Agrees with the numbering in StyleForAttribute: 8 backgrounds times 16 foregrounds give pairs 0
// to 127, and times 8 give 0 to 63. A change to either formula must be made in both places.
int ColourPairsNeeded(int colours) {
    if (colours >= 16) return 16 * 8;
    if (colours >= 8) return 8 * 8;
    return 0;
}

// The low four bits are the foreground with its brightness bit, the next three the background.
// Screen::Start sets up pairs from the same function that DrawCell uses, so both must pass the
// same mode and colour count.
CellStyle StyleForAttribute(Byte attribute, Byte videoMode, int colours) {
    CellStyle style;
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    if (videoMode == 7 || colours < 8) {
        // The monochrome display: underline, normal, bright, reverse or nothing.
        int ink = foreground & 0x07;
        // The brightness bit is left out of ink, so 08h is as blank as 00h, and bold is then
        // withheld. 70h is reverse, 01h underlined and 09h underlined and bold. Other
        // combinations, such as 17h, show as normal text whatever their background.
        if (ink == 0 && background == 0) {
            style.blank = true;
        } else if (ink == 0 && background == 7) {
            style.reverse = true;
        } else if (ink == 1 && background == 0) {
            style.underline = true;
        }
        style.bold = (foreground & 0x08) != 0 && !style.blank;
        return style;
    }
    // The PC counts blue as 1 and red as 4, curses the other way round, so both colours go through
    // the table.
    style.background = kCursesColour[background];
    if (colours >= 16) {
        // Bright colours are 8 above their plain ones. Attribute 1Eh, yellow on blue, gives
        // foreground 3 + 8 = 11, background 4 and pair 1 * 16 + (14 ^ 7) = 25.
        style.foreground = short(kCursesColour[foreground & 7] + (foreground & 8));
        // Pair 0 is grey on black, which the terminal is told is its default.
        style.pair = short(background * 16 + (foreground ^ 7));
    } else {
        // With 8 colours brightness becomes bold and stays out of the pair: 1Eh gives foreground 3
        // in bold and pair 1 * 8 + (6 ^ 7) = 9. The exclusive or with 7 maps each foreground to
        // its own number and puts 07h on pair 0.
        style.foreground = kCursesColour[foreground & 7];
        style.bold = (foreground & 0x08) != 0;
        style.pair = short(background * 8 + ((foreground & 7) ^ 7));
    }
    return style;
}

}  // namespace host

namespace host {

// Reads the character bytes only; attributes are ignored, so text that the screen would blank out
// appears here.
std::string ScreenText(const Byte* cells, bool utf8) {
    std::string text;
    std::size_t kept = 0;   // the text up to the last row that holds something
    for (int row = 0; row < pc::kRows; ++row) {
        std::string line;
        for (int column = 0; column < pc::kColumns; ++column) {
            const Glyph& glyph = Cp437Glyph(cells[(row * pc::kColumns + column) * 2]);
            char32_t c = utf8 ? glyph.unicode : char32_t(glyph.ascii);
            if (c < 0x80) {
                line += char(c);
            } else if (c < 0x800) {
                line += char(0xC0 | (c >> 6));
                line += char(0x80 | (c & 0x3F));
            } else {
                line += char(0xE0 | (c >> 12));
                line += char(0x80 | ((c >> 6) & 0x3F));
                line += char(0x80 | (c & 0x3F));
            }
        }
        // For a row of blanks find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
        if (!line.empty()) kept = text.size();
    }
    // Cuts the newlines of the empty rows at the bottom, while empty rows between filled ones
    // stay. A wholly blank screen gives an empty string.
    text.resize(kept);
    return text;
}

}  // namespace host
