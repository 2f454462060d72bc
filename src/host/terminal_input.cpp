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
constexpr int kMeta = 8;

// The PC's code for a key (named by its code alone) with these modifiers
// held; nothing where the PC gives nothing.
KeyEvent InState(Word plain, int modifiers) {
    const pc::key::Codes* key = pc::key::KeyGiving(plain);
    if (key == nullptr) return KeyEvent::Ignored();
    Word code = (modifiers & (kAlt | kMeta)) ? key->alt
                : (modifiers & kControl)     ? key->control
                : (modifiers & kShift)       ? key->shift
                                             : key->plain;
    return code ? KeyEvent::Key(code) : KeyEvent::Ignored();
}

// A terminal sends Alt with a key as Esc and then the key; the PC gives Alt's
// own code for it, or nothing.
KeyEvent WithAlt(const KeyEvent& key) {
    if (key.kind != KeyEvent::Kind::kKey) return KeyEvent::Ignored();
    return InState(key.value, kAlt);
}

// F1..F10 (number 1..12) with their modifiers. F11 and F12 the PC's read
// service drops.
KeyEvent Function(int number, int modifiers) {
    if (number < 1 || number > 10) return KeyEvent::Ignored();
    return InState(Word((0x3B + number - 1) << 8), modifiers);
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
            return InState(pc::key::kUp, modifiers);
        case 'B':
            return InState(pc::key::kDown, modifiers);
        case 'C':
            return InState(pc::key::kRight, modifiers);
        case 'D':
            return InState(pc::key::kLeft, modifiers);
        case 'H':
            return InState(pc::key::kHome, modifiers);
        case 'F':
            return InState(pc::key::kEnd, modifiers);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Function(final - 'P' + 1, modifiers);
        case 'Z':
            return InState(pc::key::kTab, kShift);
        case '~':
            switch (first) {
                case 1:
                case 7:
                    return InState(pc::key::kHome, modifiers);
                case 2:
                    return InState(pc::key::kInsert, modifiers);
                case 3:
                    return InState(pc::key::kDelete, modifiers);
                case 4:
                case 8:
                    return InState(pc::key::kEnd, modifiers);
                case 5:
                    return InState(pc::key::kPageUp, modifiers);
                case 6:
                    return InState(pc::key::kPageDown, modifiers);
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

// The keypad in application mode (ESC O j .. ESC O y, ESC O M), the keys of
// the PC's keypad with Num Lock on.
KeyEvent FromKeypad(char final, int modifiers) {
    static const Word kKeypad[] = {
        0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F,  // * + , - . /
        0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,          // 0 .. 4
        0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939,          // 5 .. 9
    };
    if (final == 'M') return InState(pc::key::kEnter, modifiers);
    if (final >= 'j' && final <= 'y') return InState(kKeypad[final - 'j'], modifiers);
    return KeyEvent::Ignored();
}

// The control characters a terminal sends, as the PC's keys with Ctrl: the
// letters, and Ctrl+2, Ctrl+\, Ctrl+], Ctrl+6 and Ctrl+-. Backspace (either
// byte), Tab and Enter are keys of their own; Ctrl+J is Ctrl+J, no Enter.
KeyEvent FromControl(unsigned char c) {
    switch (c) {
        case 0x08:
        case 0x7F:
            return KeyEvent::Key(pc::key::kBackspace);
        case '\t':
            return KeyEvent::Key(pc::key::kTab);
        case '\r':
            return KeyEvent::Key(pc::key::kEnter);
        case 0x00:
            return InState(pc::key::ForChar('2'), kControl);
        case 0x1C:
            return InState(pc::key::ForChar('\\'), kControl);
        case 0x1D:
            return InState(pc::key::ForChar(']'), kControl);
        case 0x1E:
            return InState(pc::key::ForChar('6'), kControl);
        case 0x1F:
            return InState(pc::key::ForChar('-'), kControl);
        default:
            return InState(pc::key::ForChar(char('a' + c - 1)), kControl);
    }
}

// Sequences longer than this are not keys; they are dropped.
constexpr std::size_t kLongestSequence = 32;

}  // namespace

void KeyDecoder::AddSequence(std::string bytes, KeyEvent event) {
    if (bytes.empty()) return;
    added_.emplace_back(std::move(bytes), event);
}

std::size_t KeyDecoder::Decode(std::string_view input, bool complete, KeyEvent* event) const {
    return DecodeKey(input, complete, true, event);
}

std::size_t KeyDecoder::DecodeKey(std::string_view input, bool complete, bool altMayFollow,
                                  KeyEvent* event) const {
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
    if (c == kEsc) return DecodeEscape(input, complete, altMayFollow, event);
    if (c >= 0x80) return DecodeUtf8(input, complete, event);
    if (c == 0x03) {
        *event = KeyEvent::Interrupt(0x23);  // Ctrl+C
    } else if (c < 0x20 || c == 0x7F) {
        *event = FromControl(c);
    } else {
        Word code = pc::key::ForChar(char(c));
        *event = code ? KeyEvent::Key(code) : KeyEvent::Ignored();
    }
    return 1;
}

std::size_t KeyDecoder::DecodeEscape(std::string_view input, bool complete, bool altMayFollow,
                                     KeyEvent* event) const {
    if (input.size() < 2) {
        if (!complete) return 0;  // the start of a key, or Esc
        *event = KeyEvent::Key(pc::key::kEscape);
        return 1;
    }
    std::size_t used = DecodeSequence(input, complete, event);
    if (used != kNoSequence) return used;
    // Esc with what came with it is Alt with that key.
    if (altMayFollow) {
        KeyEvent key;
        used = DecodeKey(input.substr(1), complete, false, &key);
        if (used == 0) return 0;
        *event = WithAlt(key);
        return 1 + used;
    }
    *event = KeyEvent::Key(pc::key::kEscape);
    return 1;
}

std::size_t KeyDecoder::DecodeSequence(std::string_view input, bool complete,
                                       KeyEvent* event) const {
    char introducer = input[1];
    if (introducer != '[' && introducer != 'O') return kNoSequence;
    auto cut = [&]() { return complete ? kNoSequence : 0; };  // short of its last byte
    if (introducer == '[' && input.size() >= 3 && input[2] == '[') {
        // The Linux console's F1..F5.
        if (input.size() < 4) return cut();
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
    if (i >= input.size()) return cut();
    auto final = static_cast<unsigned char>(input[i]);
    if (final < 0x40 || final > 0x7E) return kNoSequence;
    int first = parameters[0] ? parameters[0] : 1;
    int modifiers = parameters[1] > 1 ? parameters[1] - 1 : 0;
    if (introducer == 'O') {
        // SS3: some terminals put the modifier straight after the O.
        if (count == 0 && parameters[0] > 1) modifiers = parameters[0] - 1;
        bool keypad = final == 'M' || (final >= 'j' && final <= 'y');
        *event = keypad ? FromKeypad(char(final), modifiers) : FromFinal(char(final), 1, modifiers);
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
        // Bytes held past their wait are whole as they are: an Esc followed
        // by a key after the delay is Esc and that key, not Alt with it.
        if (!pending_.empty() && nowMicros >= pendingSince_ + kEscapeWaitMicros)
            settled_ = pending_.size();
        pending_.append(bytes, std::size_t(n));
        pendingSince_ = nowMicros;
        if (std::size_t(n) < sizeof bytes) return true;
    }
    return false;
}

bool TerminalInput::Next(std::uint64_t nowMicros, KeyEvent* event) {
    if (pending_.empty()) return false;
    std::size_t used;
    if (settled_ > 0) {
        used = decoder_.Decode(std::string_view(pending_).substr(0, settled_), true, event);
        settled_ -= std::min(used, settled_);
    } else {
        // Nothing more comes once the input closed or the wait for the rest is over.
        bool complete = !open_ || nowMicros >= pendingSince_ + kEscapeWaitMicros;
        used = decoder_.Decode(pending_, complete, event);
        if (used == 0) return false;
    }
    pending_.erase(0, used);
    return true;
}

}  // namespace host
