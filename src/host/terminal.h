// The one place that knows terminals: what the terminal is, how the PC's cells
// look on it (code page 437 glyphs, text attributes), how its key sequences
// become BIOS key codes, and the curses screen that shows the cell grid.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/pc.h"

namespace host {

using pc::Byte;
using pc::Word;

// ---- Code page 437 -------------------------------------------------------------

struct Glyph {
    char32_t unicode;  // the character that shows the byte
    char acs;          // the curses line-drawing letter standing in for it, 0 if none
    char ascii;        // a printable ASCII stand-in when neither can be shown
};

const Glyph& Cp437Glyph(Byte character);
// The text of 80 x 25 cells as lines (trailing blanks and blank rows at the
// bottom left out), in UTF-8 or, without it, ASCII stand-ins.
std::string ScreenText(const Byte* cells, bool utf8);
// The byte whose glyph is this character (typed text); 0 when code page 437 has none.
Byte Cp437FromUnicode(char32_t character);

// ---- Key events -----------------------------------------------------------------

struct KeyEvent {
    enum class Kind { kKey, kInterrupt, kIgnored };
    Kind kind = Kind::kIgnored;
    Word value = 0;  // the BIOS key code, or the interrupt vector

    static KeyEvent Key(Word code) { return {Kind::kKey, code}; }
    static KeyEvent Interrupt(Word vector) { return {Kind::kInterrupt, vector}; }
    static KeyEvent Ignored() { return {}; }
    bool operator==(const KeyEvent&) const = default;
};

// ---- Video mode ------------------------------------------------------------------

struct TerminalTraits {
    bool inputIsTerminal = false;  // standard input is a terminal
    bool isTerminal = false;       // standard output is a terminal
    std::string name;              // TERM
    bool described = false;        // TERM has a terminal description
    bool addressable = false;      // its terminal description can place the cursor
    int rows = 0;
    int columns = 0;
    int colours = 0;    // 0 on a monochrome terminal
    bool utf8 = false;  // the locale's character set
    // Key sequences that the terminal description names (print screen,
    // function keys and others), for KeyDecoder::AddSequence.
    std::vector<std::pair<std::string, KeyEvent>> keySequences;
};

// The BIOS video mode that the terminal stands for: 3 (colour 80 x 25), 7
// (monochrome 80 x 25), or 1 (40 columns) for anything the station cannot use.
Byte ChooseVideoMode(const TerminalTraits& traits);

// Why the station cannot run on this terminal at all, as one line of what
// was found and what is needed; empty when it can.
std::string TerminalRefusal(const TerminalTraits& traits);

// What a terminal shows while it is smaller than the station's screen: the
// one notice of its size, in lines of at most `columns` characters (broken
// between words), no more than `rows` of them.
std::vector<std::string> SmallScreenNotice(int columns, int rows);

// ---- Attributes ------------------------------------------------------------------

// How one attribute byte is drawn. Colours are curses colour numbers.
struct CellStyle {
    short pair = 0;  // colour pair, 0 when drawn without colour
    short foreground = 0;
    short background = 0;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool blank = false;  // the character is not shown
};

// The style of an attribute in a video mode on a terminal with this many colours
// (16 or more, 8, or 0 for monochrome rendering). Bit 7 (blink) is ignored.
CellStyle StyleForAttribute(Byte attribute, Byte videoMode, int colours);
// Colour pairs the styles use, 0 being grey on black.
int ColourPairsNeeded(int colours);

// ---- Keys -----------------------------------------------------------------------

// Turns the bytes a terminal sends into the keys of the station's PC, as its
// BIOS gives them (pc::key::Codes): xterm, VT and Linux console sequences,
// UTF-8 text, and sequences that the terminal description adds. Esc with a
// key in the same burst is Alt with that key; Esc alone is Esc.
class KeyDecoder {
   public:
    explicit KeyDecoder(bool utf8) : utf8_(utf8) {}
    void AddSequence(std::string bytes, KeyEvent event);
    // Decodes the front of input into *event and gives the bytes it took; 0
    // when the bytes may be the start of a longer sequence still on its way.
    // With complete, nothing more is coming: a lone Esc is the Esc key.
    std::size_t Decode(std::string_view input, bool complete, KeyEvent* event) const;

   private:
    // A whole key; with altMayFollow an Esc before it may be Alt held with it.
    std::size_t DecodeKey(std::string_view input, bool complete, bool altMayFollow,
                          KeyEvent* event) const;
    std::size_t DecodeEscape(std::string_view input, bool complete, bool altMayFollow,
                             KeyEvent* event) const;
    // A CSI or SS3 sequence; kNoSequence when the bytes make none.
    std::size_t DecodeSequence(std::string_view input, bool complete, KeyEvent* event) const;
    std::size_t DecodeUtf8(std::string_view input, bool complete, KeyEvent* event) const;

    static constexpr std::size_t kNoSequence = std::size_t(-1);

    bool utf8_;
    std::vector<std::pair<std::string, KeyEvent>> added_;
};

// ---- The terminal ------------------------------------------------------------------

// Looks at standard output and its terminal description without starting curses.
TerminalTraits ProbeTerminal();

// The keyboard side: raw input without curses before the screen starts, and
// the bytes read so far that do not yet make a whole key.
class TerminalInput {
   public:
    TerminalInput(bool utf8, const std::vector<std::pair<std::string, KeyEvent>>& added);
    // Standard input, or -1 once it has ended.
    int Fd() const { return open_ ? 0 : -1; }
    // Takes the terminal out of line mode (no echo, no signal keys).
    void EnterRawMode();
    // Gives the terminal back the mode it had at start.
    void RestoreMode();
    // Puts the mode of start back whoever changed it (after a child or curses).
    void RestoreSavedMode() const;
    // The mode of start for a program the station runs, without the signal
    // keys: Ctrl+C ends nothing while the station runs.
    void EnterChildMode();
    // The mode of start, or nullptr when standard input is no terminal.
    const termios* SavedMode() const { return savedValid_ ? &saved_ : nullptr; }
    bool Raw() const { return raw_; }
    // Reads what is there without waiting; false at the end of the input.
    bool ReadAvailable(std::uint64_t nowMicros);
    // The next whole key; a lone Esc counts once kEscapeWaitMicros passed
    // with nothing after it.
    bool Next(std::uint64_t nowMicros, KeyEvent* event);
    // The bytes read that no key was taken from yet.
    std::size_t Held() const { return pending_.size(); }
    // When the bytes held must be taken as they are (0: nothing held).
    std::uint64_t Deadline() const {
        return pending_.empty() ? 0 : pendingSince_ + kEscapeWaitMicros;
    }

    static constexpr std::uint64_t kEscapeWaitMicros = 25000;

   private:
    bool open_;
    bool raw_ = false;
    bool changed_ = false;  // the mode is not the one of start
    bool savedValid_ = false;
    termios saved_{};
    KeyDecoder decoder_;
    std::string pending_;
    std::uint64_t pendingSince_ = 0;  // when the last of pending_ was read
    std::size_t settled_ = 0;         // the bytes of pending_ whose wait ended before more came
};

// The curses screen showing the 80 x 25 cell grid.
class Screen {
   public:
    // Starts curses for a video mode; false when the terminal cannot be used.
    bool Start(Byte videoMode, bool utf8);
    bool Started() const { return started_; }
    // Draws the cells that changed since the last render, and the cursor;
    // on a terminal smaller than 80 x 25, only the notice of its size.
    void Render(const Byte* cells, int cursorRow, int cursorColumn, bool cursorHidden);
    // The terminal changed size: the whole screen is drawn anew.
    void Resize();
    // The terminal is smaller than the screen, which it does not show.
    bool TooSmall() const;
    // Gives the terminal to another program, which writes inside the
    // station's screen at the cursor, in plain colours, with the cursor shown.
    void HandOver(int cursorRow, int cursorColumn);
    // Takes it back. What the program wrote stays until the station draws
    // again; then the whole screen is drawn anew.
    void TakeBack();
    // Puts the terminal back as it was, cursor visible.
    void End();
    void Beep();
    // The bytes that put the terminal back as End does, for a crash.
    const std::string& RestoreBytes() const { return restoreBytes_; }

   private:
    enum class Draw : Byte { kWide, kAcs, kAscii };
    void DrawCell(int row, int column, Byte character, Byte attribute);
    void ShowSizeNotice();
    void SetCursorStyle(bool underline);
    void Invalidate();

    bool started_ = false;
    Byte mode_ = 3;
    int colours_ = 0;
    std::array<Draw, 256> how_{};
    std::array<Byte, pc::kRows * pc::kColumns * 2> shadow_{};
    bool shadowValid_ = false;
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
    int cursorVisible_ = -1;
    bool programWrote_ = false;  // a program had the terminal since the last render
    int noticeRows_ = 0;         // the size that the notice on the terminal names,
    int noticeColumns_ = 0;      // 0 while the terminal shows the screen
    std::string restoreBytes_;
    std::string underlineCursor_;  // the terminal's cursor-style strings, if any
    std::string normalCursor_;
    void* screen_ = nullptr;  // the curses SCREEN
};

}  // namespace host
