// The terminal itself: what it is, and the curses screen that shows the cells.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// term.h names its capabilities as macros; these clash with plain words.
#undef columns
#undef lines

#include "host/terminal.h"

namespace host {

namespace {

// A size of zero rows or columns counts as no answer, since a terminal line may report 0 x 0. On
// failure the outputs are left untouched, so ProbeTerminal keeps its zeros and turns to the
// terminal description, and Resize keeps the size curses has.
bool TerminalSize(int fd, int* rows, int* columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    *rows = size.ws_row;
    *columns = size.ws_col;
    return true;
}

// tigetstr gives a null pointer for an absent capability and -1 for a name that is no string
// capability; both become an empty string here. It reads the current description, so setupterm or
// newterm must have succeeded first.
std::string Capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

// Keys whose sequences the terminal description knows. Only escape sequences
// are taken: single bytes (Backspace as ^H, say) are decoded anyway.
void AddDescribedKeys(TerminalTraits* traits) {
    struct Described {
        const char* capability;
        KeyEvent event;
    };
    // The function keys are BIOS codes with the scan code in the high byte and no character in the
    // low one: F1 is 3Bh, thus 0x3B00.
    static const Described kKeys[] = {
        {"kprt", KeyEvent::Interrupt(0x05)},
        {"kcuu1", KeyEvent::Key(pc::key::kUp)},
        {"kcud1", KeyEvent::Key(pc::key::kDown)},
        {"kcub1", KeyEvent::Key(pc::key::kLeft)},
        {"kcuf1", KeyEvent::Key(pc::key::kRight)},
        {"khome", KeyEvent::Key(pc::key::kHome)},
        {"kend", KeyEvent::Key(pc::key::kEnd)},
        {"kich1", KeyEvent::Key(pc::key::kInsert)},
        {"kdch1", KeyEvent::Key(pc::key::kDelete)},
        {"kpp", KeyEvent::Key(pc::key::kPageUp)},
        {"knp", KeyEvent::Key(pc::key::kPageDown)},
        {"kcbt", KeyEvent::Key(pc::key::kShiftTab)},
        {"kent", KeyEvent::Key(pc::key::kEnter)},
        {"kf1", KeyEvent::Key(0x3B00)},
        {"kf2", KeyEvent::Key(0x3C00)},
        {"kf3", KeyEvent::Key(0x3D00)},
        {"kf4", KeyEvent::Key(0x3E00)},
        {"kf5", KeyEvent::Key(0x3F00)},
        {"kf6", KeyEvent::Key(0x4000)},
        {"kf7", KeyEvent::Key(0x4100)},
        {"kf8", KeyEvent::Key(0x4200)},
        {"kf9", KeyEvent::Key(0x4300)},
        {"kf10", KeyEvent::Key(0x4400)},
        {"kf11", KeyEvent::Ignored()},  // the PC reads neither: taken whole, they give nothing
        {"kf12", KeyEvent::Ignored()},
    };
    for (const Described& key : kKeys) {
        std::string bytes = Capability(key.capability);
        // A lone Esc byte must not pass as a sequence, or it would take the front of each longer
        // one; hence at least two bytes.
        if (bytes.size() >= 2 && bytes[0] == 0x1B)
            traits->keySequences.emplace_back(bytes, key.event);
    }
}

}  // namespace

TerminalTraits ProbeTerminal() {
    TerminalTraits traits;
    const char* codeset = nl_langinfo(CODESET);
    traits.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    traits.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    traits.isTerminal = isatty(STDOUT_FILENO) == 1;
    const char* name = std::getenv("TERM");
    traits.name = name != nullptr ? name : "";
    bool sized = TerminalSize(STDOUT_FILENO, &traits.rows, &traits.columns);
    int error = 0;
    // With a place for the error code, setupterm returns on failure; with a null pointer there it
    // would print a message and end the process. Leaving early keeps described, addressable and
    // colours at their defaults.
    if (traits.name.empty() || setupterm(nullptr, STDOUT_FILENO, &error) != OK) return traits;
    traits.described = true;
    traits.addressable = !Capability("cup").empty();
    int colours = tigetnum(const_cast<char*>("colors"));
    // A colour count is worth nothing without a string that sets a colour, so either one missing
    // makes the terminal monochrome. tigetnum gives a negative number when the count is absent.
    bool settable = !Capability("setaf").empty() || !Capability("setf").empty();
    traits.colours = settable && colours > 0 ? colours : 0;
    // The size in the description is a fixed figure, so it serves only when the kernel knows none.
    // An absent number is negative and becomes 0, which ChooseVideoMode and TerminalRefusal then
    // treat as too small.
    if (!sized) {
        traits.rows = std::max(0, tigetnum(const_cast<char*>("lines")));
        traits.columns = std::max(0, tigetnum(const_cast<char*>("cols")));
    }
    AddDescribedKeys(&traits);
    // Frees what setupterm loaded. After this Capability has no description to read until
    // Screen::Start loads one again through newterm.
    del_curterm(cur_term);
    return traits;
}

// ---- the screen -------------------------------------------------------------------

bool Screen::Start(Byte videoMode, bool utf8) {
    if (started_) return true;
    // newterm reports failure with a null pointer, where initscr would end the process.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return false;
    screen_ = screen;
    set_term(screen);
    started_ = true;
    mode_ = videoMode;
    // Raw mode hands over Ctrl+C, Ctrl+Z and Ctrl+S as plain bytes instead of signals or flow
    // control, and noecho keeps typed keys off the cell grid.
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    typeahead(-1);  // never break off an update because a key is waiting

    colours_ = 0;
    // Mode 7 leaves colours_ at 0, so DrawCell gets the monochrome styles even on a terminal that
    // has colours.
    if (videoMode != 7 && has_colors() && start_color() == OK) {
        // Pair 0 then is the PC's grey on black, whatever the terminal's own default.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        colours_ = (COLORS >= 16 && COLOR_PAIRS > 16 * 8)  ? 16
                   : (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) ? 8
                                                           : 0;
        // Attributes stop at 7Fh because the blink bit does not change the style. Several
        // attributes can share a pair: with 8 colours, 07h and 0Fh differ only in bold. Pair 0
        // cannot be set with init_pair; the default colours above cover it.
        for (int attribute = 0; attribute < 0x80 && colours_; ++attribute) {
            CellStyle style = StyleForAttribute(Byte(attribute), mode_, colours_);
            if (style.pair > 0) init_pair(style.pair, style.foreground, style.background);
        }
    }

    // How each byte is drawn is settled once here, so that DrawCell only looks it up. In UTF-8
    // every glyph goes out as a wide character; otherwise line-drawing letters come first, then
    // ASCII, then what the locale can encode.
    for (int byte = 0; byte < 256; ++byte) {
        const Glyph& glyph = Cp437Glyph(Byte(byte));
        if (utf8) {
            how_[byte] = Draw::kWide;
        } else if (glyph.acs) {
            how_[byte] = Draw::kAcs;
        } else if (glyph.unicode < 0x80) {
            how_[byte] = Draw::kAscii;
        } else {
            // An 8-bit locale may still have the character (Latin-1 letters).
            char bytes[MB_LEN_MAX];
            std::mbstate_t state{};
            how_[byte] = std::wcrtomb(bytes, wchar_t(glyph.unicode), &state) == std::size_t(-1)
                             ? Draw::kAscii
                             : Draw::kWide;
        }
    }

    // Ss and Se are extended capabilities that many descriptions lack. Without Ss both strings
    // stay empty and SetCursorStyle sends nothing.
    std::string style = Capability("Ss");
    if (!style.empty()) {
        underlineCursor_ = tiparm(style.c_str(), 3);  // blinking underline, as the PC's
        normalCursor_ = Capability("Se");
    }
    // Built in advance so that restoring the terminal after a crash needs no curses call. Leaving
    // the alternate screen comes last, after colours and cursor are back.
    restoreBytes_ = Capability("sgr0") + Capability("cnorm") + normalCursor_ + Capability("rmcup");
    SetCursorStyle(true);
    Invalidate();
    return true;
}

// With the shadow invalid the next Render draws every cell, and -1 equals no real position or
// visibility, so the cursor is set again too.
void Screen::Invalidate() {
    shadowValid_ = false;
    cursorRow_ = cursorColumn_ = cursorVisible_ = -1;
}

// This writes to stdout beside curses, which does not track the cursor's shape; the flush sends it
// at once.
void Screen::SetCursorStyle(bool underline) {
    const std::string& text = underline ? underlineCursor_ : normalCursor_;
    if (text.empty()) return;
    putp(text.c_str());
    std::fflush(stdout);
}

// Changes only the curses window; nothing reaches the terminal before the refresh at the end of
// Render. A blank style replaces the character by a space before the glyph is looked up.
void Screen::DrawCell(int row, int column, Byte character, Byte attribute) {
    CellStyle style = StyleForAttribute(attribute, mode_, colours_);
    if (style.blank) character = ' ';
    const Glyph& glyph = Cp437Glyph(character);
    attr_t look = A_NORMAL;
    if (style.bold) look |= A_BOLD;
    if (style.underline) look |= A_UNDERLINE;
    if (style.reverse) look |= A_REVERSE;
    switch (how_[character]) {
        case Draw::kWide: {
            wchar_t text[2] = {wchar_t(glyph.unicode), 0};
            cchar_t cell;
            setcchar(&cell, text, look, style.pair, nullptr);
            mvadd_wch(row, column, &cell);
            break;
        }
        case Draw::kAcs:
            mvaddch(row, column, NCURSES_ACS(glyph.acs) | look | COLOR_PAIR(style.pair));
            break;
        case Draw::kAscii:
            mvaddch(row, column, chtype(Byte(glyph.ascii)) | look | COLOR_PAIR(style.pair));
            break;
    }
}

// LINES and COLS mean something only once curses runs, so the answer is false before Start.
bool Screen::TooSmall() const {
    return started_ && (LINES < pc::kRows || COLS < pc::kColumns);
}

void Screen::ShowSizeNotice() {
    if (noticeRows_ == LINES && noticeColumns_ == COLS) return;  // it stands already
    erase();
    std::vector<std::string> lines = SmallScreenNotice(COLS, LINES);
    for (std::size_t row = 0; row < lines.size(); ++row)
        mvaddnstr(int(row), 0, lines[row].c_str(), COLS);
    // Hidden behind the back of cursorVisible_; the Invalidate below resets that to -1, so the
    // next Render sets the visibility again.
    curs_set(0);
    refresh();
    noticeRows_ = LINES;
    noticeColumns_ = COLS;
    // The screen is drawn whole once it fits again.
    Invalidate();
}

// Compares the cells with the shadow copy and redraws the differences. It returns without a
// refresh when neither cells nor visible cursor changed, so calling it often is cheap.
void Screen::Render(const Byte* cells, int cursorRow, int cursorColumn, bool cursorHidden) {
    if (!started_) return;
    if (TooSmall()) {
        ShowSizeNotice();
        return;
    }
    // Nonzero means the notice is still displayed. ShowSizeNotice has already invalidated the
    // shadow, so erasing it here is followed by a full drawing.
    if (noticeRows_ != 0) {
        erase();
        noticeRows_ = noticeColumns_ = 0;
    }
    int visible = cursorHidden ? 0 : 1;
    if (programWrote_) {
        // The program's last words stay readable until the station draws.
        bool same = shadowValid_ && std::memcmp(cells, shadow_.data(), shadow_.size()) == 0 &&
                    visible == cursorVisible_ &&
                    (!visible || (cursorRow == cursorRow_ && cursorColumn == cursorColumn_));
        if (same) return;
        programWrote_ = false;
        // Curses does not know what the program wrote, so its own record of the terminal is wrong;
        // this makes the next refresh clear and repaint everything.
        clearok(curscr, TRUE);
        Invalidate();
    }
    bool changed = false;
    int rows = std::min(LINES, pc::kRows);
    int columns = std::min(COLS, pc::kColumns);
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            // Two bytes per cell, character then attribute: on 80 columns, row 2, column 5 is at
            // (2 * 80 + 5) * 2 = 330, its attribute at 331.
            int at = (row * pc::kColumns + column) * 2;
            if (shadowValid_ && cells[at] == shadow_[at] && cells[at + 1] == shadow_[at + 1])
                continue;
            shadow_[at] = cells[at];
            shadow_[at + 1] = cells[at + 1];
            if (row < rows && column < columns) {
                DrawCell(row, column, cells[at], cells[at + 1]);
                changed = true;
            }
        }
    }
    if (!shadowValid_) changed = true;
    shadowValid_ = true;

    if (visible != cursorVisible_) {
        curs_set(visible);
        cursorVisible_ = visible;
        changed = true;
    }
    // A hidden cursor may wander without a byte sent for it.
    if (visible && (cursorRow != cursorRow_ || cursorColumn != cursorColumn_)) changed = true;
    if (!changed) return;
    cursorRow_ = cursorRow;
    cursorColumn_ = cursorColumn;
    // Drawing cells moves the curses cursor, so it must be placed after them. A position outside
    // the grid is parked in the last cell.
    if (cursorRow >= 0 && cursorRow < rows && cursorColumn >= 0 && cursorColumn < columns)
        move(cursorRow, cursorColumn);
    else
        move(rows - 1, columns - 1);
    refresh();
}

// Without resizeterm LINES and COLS would keep the old size and TooSmall would judge by it.
// Clearing programWrote_ lets the next Render repaint at once instead of preserving a program's
// output.
void Screen::Resize() {
    if (!started_) return;
    int rows, columns;
    if (TerminalSize(STDOUT_FILENO, &rows, &columns)) resizeterm(rows, columns);
    clearok(curscr, TRUE);
    Invalidate();
    programWrote_ = false;
}

// The refresh comes first, so that pending cells and the cursor position arrive before the
// attributes and cursor shape are changed for the program.
void Screen::HandOver(int cursorRow, int cursorColumn) {
    if (!started_) return;
    // The screen stays the station's (no leaving the alternate screen): the
    // program writes into it, as a DOS program on the PC's text screen.
    int rows = std::min(LINES, pc::kRows);
    int columns = std::min(COLS, pc::kColumns);
    move(std::clamp(cursorRow, 0, rows - 1), std::clamp(cursorColumn, 0, columns - 1));
    refresh();
    vidattr(A_NORMAL);
    SetCursorStyle(false);
    curs_set(1);  // last: it sends what curses holds
    std::fflush(stdout);
}

// reset_prog_mode brings back the terminal modes curses uses, which the program may have changed.
// Nothing is redrawn here: programWrote_ leaves that to the first Render with different contents.
void Screen::TakeBack() {
    if (!started_) return;
    // Whatever colours the program left, curses must find the plain ones it set.
    putp(Capability("sgr0").c_str());
    reset_prog_mode();
    SetCursorStyle(true);
    curs_set(cursorVisible_ == 0 ? 0 : 1);
    std::fflush(stdout);
    programWrote_ = true;
}

// The cursor is shown and its shape reset while curses still owns the terminal; endwin then
// restores the modes. Clearing started_ makes later calls do nothing until another Start.
void Screen::End() {
    if (!started_) return;
    curs_set(1);
    refresh();
    SetCursorStyle(false);
    endwin();
    started_ = false;
}

void Screen::Beep() {
    if (started_) beep();
}

}  // namespace host
