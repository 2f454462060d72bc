// Terminal key sequences as BIOS key codes, and the raw keyboard.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/terminal.h"

namespace host {

namespace {

constexpr char kEsc = 0x1B;

// Modifier bits of xterm's "1;m" parameter, m - 1.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kControl = 4;

// Scan codes of the cursor block, plain, with Ctrl and with Alt.
struct CursorKey {
    Byte plain, control, alt;
};
constexpr CursorKey kUp{0x48, 0x8D, 0x98};
constexpr CursorKey kDown{0x50, 0x91, 0xA0};
constexpr CursorKey kLeft{0x4B, 0x73, 0x9B};
constexpr CursorKey kRight{0x4D, 0x74, 0x9D};
constexpr CursorKey kHome{0x47, 0x77, 0x97};
constexpr CursorKey kEnd{0x4F, 0x75, 0x9F};
constexpr CursorKey kInsert{0x52, 0x92, 0xA2};
constexpr CursorKey kDeleteKey{0x53, 0x93, 0xA3};
constexpr CursorKey kPageUp{0x49, 0x84, 0x99};
constexpr CursorKey kPageDown{0x51, 0x76, 0xA1};

KeyEvent Cursor(const CursorKey& key, int modifiers) {
    if (modifiers & kControl) return KeyEvent::Key(Word(key.control << 8));
    if (modifiers & kAlt) return KeyEvent::Key(Word(key.alt << 8));
    return KeyEvent::Key(Word(key.plain << 8));
}

// F1..F12 (number 1..12) with their shifted, Ctrl and Alt scan codes.
KeyEvent Function(int number, int modifiers) {
    if (number < 1 || number > 12) return KeyEvent::Ignored();
    int scan;
    if (number <= 10) {
        int base = (modifiers & kControl) ? 0x5E
                   : (modifiers & kAlt)   ? 0x68
                   : (modifiers & kShift) ? 0x54
                                          : 0x3B;
        scan = base + number - 1;
    } else {
        int base = (modifiers & kControl) ? 0x89
                   : (modifiers & kAlt)   ? 0x8B
                   : (modifiers & kShift) ? 0x87
                                          : 0x85;
        scan = base + number - 11;
    }
    return KeyEvent::Key(Word(scan << 8));
}

// The function key numbers of the "CSI n ~" sequences.
int FunctionOfTilde(int n) {
    if (n >= 11 && n <= 15) return n - 10;
    if (n >= 17 && n <= 21) return n - 11;
    if (n == 23 || n == 24) return n - 12;
    return 0;
}

// Kitty's keyboard protocol numbers of the print-screen and pause keys.
constexpr int kKittyPrintScreen = 57361;
constexpr int kKittyPause = 57362;

KeyEvent FromFinal(char final, int first, int modifiers) {
    switch (final) {
        case 'A':
            return Cursor(kUp, modifiers);
        case 'B':
            return Cursor(kDown, modifiers);
        case 'C':
            return Cursor(kRight, modifiers);
        case 'D':
            return Cursor(kLeft, modifiers);
        case 'H':
            return Cursor(kHome, modifiers);
        case 'F':
            return Cursor(kEnd, modifiers);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Function(final - 'P' + 1, modifiers);
        case 'Z':
            return KeyEvent::Key(pc::key::kShiftTab);
        case '~':
            switch (first) {
                case 1:
                case 7:
                    return Cursor(kHome, modifiers);
                case 2:
                    return Cursor(kInsert, modifiers);
                case 3:
                    return Cursor(kDeleteKey, modifiers);
                case 4:
                case 8:
                    return Cursor(kEnd, modifiers);
                case 5:
                    return Cursor(kPageUp, modifiers);
                case 6:
                    return Cursor(kPageDown, modifiers);
                default:
                    return Function(FunctionOfTilde(first), modifiers);
            }
        case 'u':
            if (first == kKittyPrintScreen) return KeyEvent::Interrupt(0x05);
            if (first == kKittyPause && (modifiers & kControl)) return KeyEvent::Interrupt(0x23);
            return KeyEvent::Ignored();
        default:
            return KeyEvent::Ignored();
    }
}

// The keypad in application mode (ESC O p .. ESC O y and friends).
KeyEvent FromKeypad(char final) {
    static const char kKeys[] = "*+,-./0123456789";  // 'j' .. 'y'
    if (final == 'M') return KeyEvent::Key(pc::key::kEnter);
    if (final >= 'j' && final <= 'y') {
        Word code = pc::key::ForChar(kKeys[final - 'j']);
        return code ? KeyEvent::Key(code) : KeyEvent::Ignored();
    }
    return KeyEvent::Ignored();
}

// Sequences longer than this are not keys; they are dropped.
constexpr std::size_t kLongestSequence = 32;

}  // namespace

void KeyDecoder::AddSequence(std::string bytes, KeyEvent event) {
    if (bytes.empty()) return;
    added_.emplace_back(std::move(bytes), event);
}

std::size_t KeyDecoder::Decode(std::string_view input, bool complete, KeyEvent* event) const {
    if (input.empty()) return 0;
    // The terminal's own description comes first: its sequences are certain.
    bool mayGrow = false;
    for (const auto& [bytes, added] : added_) {
        if (input.substr(0, bytes.size()) == bytes) {
            *event = added;
            return bytes.size();
        }
        if (bytes.size() > input.size() && bytes.compare(0, input.size(), input) == 0)
            mayGrow = true;
    }
    if (mayGrow && !complete) return 0;

    auto c = static_cast<unsigned char>(input[0]);
    if (c == kEsc) return DecodeEscape(input, complete, event);
    if (c >= 0x80) return DecodeUtf8(input, complete, event);
    switch (c) {
        case 0x03:
            *event = KeyEvent::Interrupt(0x23);
            return 1;  // Ctrl+C
        case '\r':
        case '\n':
            *event = KeyEvent::Key(pc::key::kEnter);
            return 1;
        case '\t':
            *event = KeyEvent::Key(pc::key::kTab);
            return 1;
        case 0x08:
        case 0x7F:
            *event = KeyEvent::Key(pc::key::kBackspace);
            return 1;
        case 0x00:
            *event = KeyEvent::Key(0x0300);
            return 1;  // Ctrl+2
        case 0x1C:
            *event = KeyEvent::Key(0x2B1C);
            return 1;  // Ctrl+backslash
        case 0x1D:
            *event = KeyEvent::Key(0x1B1D);
            return 1;  // Ctrl+]
        case 0x1E:
            *event = KeyEvent::Key(0x071E);
            return 1;  // Ctrl+6
        case 0x1F:
            *event = KeyEvent::Key(0x0C1F);
            return 1;  // Ctrl+-
        default:
            break;
    }
    if (c < 0x20) {
        // Ctrl+letter: the letter's scan code with the control character.
        Word letter = pc::key::ForChar(char('a' + c - 1));
        *event = KeyEvent::Key(Word((letter & 0xFF00) | c));
        return 1;
    }
    Word code = pc::key::ForChar(char(c));
    *event = code ? KeyEvent::Key(code) : KeyEvent::Ignored();
    return 1;
}

std::size_t KeyDecoder::DecodeEscape(std::string_view input, bool complete, KeyEvent* event) const {
    auto lone = [&]() -> std::size_t {
        if (!complete) return 0;
        *event = KeyEvent::Key(pc::key::kEscape);
        return 1;
    };
    if (input.size() < 2) return lone();
    char introducer = input[1];
    if (introducer != '[' && introducer != 'O') {
        // Esc typed before another key: two keys.
        *event = KeyEvent::Key(pc::key::kEscape);
        return 1;
    }
    if (introducer == '[' && input.size() >= 3 && input[2] == '[') {
        // The Linux console's F1..F5.
        if (input.size() < 4) return lone();
        char letter = input[3];
        *event =
            (letter >= 'A' && letter <= 'E') ? Function(letter - 'A' + 1, 0) : KeyEvent::Ignored();
        return 4;
    }
    // Parameters (digits and ';'), then one final byte.
    int parameters[2] = {0, 0};
    int count = 0;
    bool marked = false;  // private markers and intermediates: replies, not keys
    std::size_t i = 2;
    for (; i < input.size(); ++i) {
        auto b = static_cast<unsigned char>(input[i]);
        if (b >= '0' && b <= '9') {
            if (count < 2 && parameters[count] < 100000)
                parameters[count] = parameters[count] * 10 + (b - '0');
        } else if (b == ';' || b == ':') {
            ++count;
        } else if (b >= 0x20 && b <= 0x3F) {
            marked = true;
        } else {
            break;
        }
        if (i + 1 >= kLongestSequence) {
            *event = KeyEvent::Ignored();
            return i + 1;
        }
    }
    if (i >= input.size()) return lone();
    auto final = static_cast<unsigned char>(input[i]);
    if (final < 0x40 || final > 0x7E) {
        // Not a sequence after all: Esc, then whatever follows.
        *event = KeyEvent::Key(pc::key::kEscape);
        return 1;
    }
    int first = parameters[0] ? parameters[0] : 1;
    int modifiers = parameters[1] > 1 ? parameters[1] - 1 : 0;
    if (introducer == 'O') {
        // SS3: some terminals put the modifier straight after the O.
        if (count == 0 && parameters[0] > 1) modifiers = parameters[0] - 1;
        KeyEvent keypad = FromKeypad(char(final));
        *event =
            keypad.kind != KeyEvent::Kind::kIgnored ? keypad : FromFinal(char(final), 1, modifiers);
        return i + 1;
    }
    *event = marked ? KeyEvent::Ignored() : FromFinal(char(final), first, modifiers);
    return i + 1;
}

std::size_t KeyDecoder::DecodeUtf8(std::string_view input, bool complete, KeyEvent* event) const {
    auto lead = static_cast<unsigned char>(input[0]);
    if (!utf8_) {
        *event = KeyEvent::Ignored();
        return 1;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || lead >= 0xF8) {  // a stray continuation byte
        *event = KeyEvent::Ignored();
        return 1;
    }
    char32_t u = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= input.size()) {
            if (complete) break;
            return 0;
        }
        auto b = static_cast<unsigned char>(input[k]);
        if ((b & 0xC0) != 0x80) {
            *event = KeyEvent::Ignored();
            return k;
        }
        u = (u << 6) | (b & 0x3F);
        if (k + 1 == length) {
            // Typed text: the code page's byte, no scan code, as Alt+keypad gives it.
            Byte byte = Cp437FromUnicode(u);
            *event = byte >= 0x80 ? KeyEvent::Key(byte) : KeyEvent::Ignored();
            return length;
        }
    }
    *event = KeyEvent::Ignored();
    return std::min(length, input.size());
}

// ---- the raw keyboard -------------------------------------------------------------

TerminalInput::TerminalInput(bool utf8, const std::vector<std::pair<std::string, KeyEvent>>& added)
    : open_(fcntl(0, F_GETFD) != -1), decoder_(utf8) {
    savedValid_ = isatty(0) == 1 && tcgetattr(0, &saved_) == 0;
    for (const auto& [bytes, event] : added) decoder_.AddSequence(bytes, event);
}

void TerminalInput::EnterRawMode() {
    if (!savedValid_ || raw_) return;
    termios mode = saved_;
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Output stays as it is, so that line feeds still start a new line.
    if (tcsetattr(0, TCSADRAIN, &mode) == 0) raw_ = changed_ = true;
}

void TerminalInput::RestoreMode() {
    if (!changed_) return;
    tcsetattr(0, TCSADRAIN, &saved_);
    raw_ = changed_ = false;
}

void TerminalInput::RestoreSavedMode() const {
    if (savedValid_) tcsetattr(0, TCSADRAIN, &saved_);
}

void TerminalInput::EnterChildMode() {
    raw_ = false;
    if (!savedValid_) return;
    termios mode = saved_;
    mode.c_lflag &= ~ISIG;
    if (tcsetattr(0, TCSADRAIN, &mode) == 0) changed_ = true;
}

bool TerminalInput::ReadAvailable(std::uint64_t nowMicros) {
    while (open_) {
        pollfd fd{0, POLLIN, 0};
        int ready = poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return true;
        if (!(fd.revents & POLLIN)) {  // hung up or closed with nothing left to read
            open_ = false;
            break;
        }
        char bytes[256];
        ssize_t n = read(0, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            open_ = false;
            break;
        }
        pending_.append(bytes, std::size_t(n));
        pendingSince_ = nowMicros;
        if (std::size_t(n) < sizeof bytes) return true;
    }
    return false;
}

bool TerminalInput::Next(std::uint64_t nowMicros, KeyEvent* event) {
    if (pending_.empty()) return false;
    // Nothing more comes once the input closed or the wait for the rest is over.
    bool complete = !open_ || nowMicros >= pendingSince_ + kEscapeWaitMicros;
    std::size_t used = decoder_.Decode(pending_, complete, event);
    if (used == 0) return false;
    pending_.erase(0, used);
    return true;
}

}  // namespace host
