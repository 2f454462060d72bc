/*
 * Turns the text of a bench file into a BenchConfig and gives access to its fault settings by
 * name. LoadBenchFile reads the file, ParseBench splits it into sections and name = value lines,
 * and BenchConfig::Set checks and stores each value. Fault settings go through one table, where a
 * row ties a name to a member and to a kind of value; the kind decides the accepted range and the
 * wording of a refusal. A failure travels up as false with a one-line message in the caller's
 * error string.
 */
#include "bench/bench_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace bench {
namespace {

// Names must be in lower case here, because FindFault lowers the word it looks for and compares
// exactly. A new fault needs a row with the right kind: the kind alone decides what InRange lets
// through.
constexpr FaultInfo kFaults[] = {
    {"reset_reply", &BoardFaults::resetReply, ValueKind::kByte,
     "the byte the chip answers a reset with"},
    {"reset_reply_from", &BoardFaults::resetReplyFrom, ValueKind::kCount,
     "the first reset after power-up (1 = the first) that answers reset_reply"},
    {"no_reply", &BoardFaults::noReply, ValueKind::kFlag, "the chip never has a reply byte waiting"},
    {"busy_polls", &BoardFaults::busyPolls, ValueKind::kCount,
     "write-status polls that read busy before each byte is taken"},
    {"busy_always", &BoardFaults::busyAlways, ValueKind::kFlag,
     "the write status always reads busy; no byte is taken"},
    {"version_major", &BoardFaults::versionMajor, ValueKind::kByte, "first byte of the 0xE1 reply"},
    {"version_minor", &BoardFaults::versionMinor, ValueKind::kByte, "second byte of the 0xE1 reply"},
    {"id_byte1", &BoardFaults::idByte1, ValueKind::kByte, "first byte of the 0xE7 reply"},
    {"id_byte2", &BoardFaults::idByte2, ValueKind::kByte, "second byte of the 0xE7 reply"},
    {"rom_bad_byte", &BoardFaults::romBadByte, ValueKind::kCount,
     "this byte of every ROM read (1 = the first) comes back inverted"},
    {"register_a4", &BoardFaults::registerA4, ValueKind::kByte, "controller register 0xA4"},
    {"register_a5", &BoardFaults::registerA5, ValueKind::kByte, "controller register 0xA5"},
    {"register_b4", &BoardFaults::registerB4, ValueKind::kByte, "controller register 0xB4"},
    {"speaker_stuck_off", &BoardFaults::speakerStuckOff, ValueKind::kFlag,
     "0xD1 does not switch the speaker on"},
    {"irq_none", &BoardFaults::irqNone, ValueKind::kFlag, "0xF2 never raises the interrupt line"},
    {"irq_drop", &BoardFaults::irqDrop, ValueKind::kCount,
     "this 0xF2 after a reset (1 = the first) raises no interrupt"},
    {"irq_extra", &BoardFaults::irqExtra, ValueKind::kCount,
     "this 0xF2 after a reset raises a second request once the first is acknowledged"},
    {"dma_no_request", &BoardFaults::dmaNoRequest, ValueKind::kFlag,
     "the chip never asks its DMA channel for a transfer"},
    {"dma_bad_answer", &BoardFaults::dmaBadAnswer, ValueKind::kCount,
     "this 0xE2 answer after a reset (1 = the first) goes out inverted"},
    {"fifo_drop_byte", &BoardFaults::fifoDropByte, ValueKind::kCount,
     "this byte written to the FIFO after a reset (1 = the first) is lost"},
    {"fifo_alter_byte", &BoardFaults::fifoAlterByte, ValueKind::kCount,
     "this byte written to the FIFO after a reset is stored with bit 0 inverted"},
    {"fifo_flag_stuck", &BoardFaults::fifoFlagStuck, ValueKind::kFlag, "the FIFO flag always reads 1"},
    {"fifo_flag_stuck_after", &BoardFaults::fifoFlagStuckAfter, ValueKind::kCount,
     "the FIFO flag reads 1 once this many FIFO data accesses were made after a reset"},
    {"mixer_register", &BoardFaults::mixerRegister, ValueKind::kByte,
     "a mixer register that always reads mixer_value (0: none)"},
    {"mixer_value", &BoardFaults::mixerValue, ValueKind::kByte, "what mixer_register reads"},
    {"slot_no_power", &FixtureFaults::slotNoPower, ValueKind::kFlag,
     "the extender card's slot does not power up when switched on"},
    {"slot_stays_powered", &FixtureFaults::slotStaysPowered, ValueKind::kFlag,
     "the extender card's slot keeps its power when switched off"},
    {"buttons_open", &PlugFaults::buttonsOpen, ValueKind::kMask4,
     "plug buttons that are open: bit 0 joystick 1 button 1 .. bit 3 joystick 2 button 2"},
    {"buttons_open_from", &PlugFaults::buttonsOpenFrom, ValueKind::kMicros,
     "machine time in us from which buttons_open are open (0: from the start)"},
    {"joy1_x_micros", &PlugFaults::joy1XMicros, ValueKind::kTimer,
     "joystick 1 X axis timer of the plug, in us (none: never ends)"},
    {"joy1_y_micros", &PlugFaults::joy1YMicros, ValueKind::kTimer, "joystick 1 Y axis timer"},
    {"joy2_x_micros", &PlugFaults::joy2XMicros, ValueKind::kTimer, "joystick 2 X axis timer"},
    {"joy2_y_micros", &PlugFaults::joy2YMicros, ValueKind::kTimer, "joystick 2 Y axis timer"},
    {"midi_lost_bits", &PlugFaults::midiLostBits, ValueKind::kByte,
     "bits that read 0 in every byte the plug loops from MIDI OUT to MIDI IN"},
    {"busy_from", &BoardFaults::busyFrom, ValueKind::kCount,
     "from this byte written to the chip after power-up (1 = the first) on, the write status "
     "reads busy and no byte is taken"},
    {"irq_late_micros", &BoardFaults::irqLateMicros, ValueKind::kMicros,
     "each 0xF2 raises its interrupt this many us after the command"},
    {"dma_late_micros", &BoardFaults::dmaLateMicros, ValueKind::kMicros,
     "each 0xE2 asks its DMA channel for the answer this many us after the argument byte"},
    {"irq_other_line", &BoardFaults::irqOtherLine, ValueKind::kIrqLine,
     "the line the chip raises its interrupts on while register 0xB1 reports the jumpered one "
     "(none: the same line)"},
    {"dma_other_channel", &BoardFaults::dmaOtherChannel, ValueKind::kDmaChannel,
     "the channel the chip asks for its DMA answers while register 0xB2 reports the jumpered "
     "one (none: the same channel)"},
    {"midi_mode_ignored", &BoardFaults::midiModeIgnored, ValueKind::kFlag,
     "0x34 does not switch MIDI pass-through on: the bytes after it are taken as commands"},
    {"mixer_no_reset", &BoardFaults::mixerNoReset, ValueKind::kFlag,
     "writing 0 to mixer register 0 leaves every register as it was (0x00 from power-up)"},
    {"midi_lost_from", &PlugFaults::midiLostFrom, ValueKind::kCount,
     "from this byte sent out of MIDI OUT after power-up (1 = the first) on, nothing comes "
     "back at MIDI IN"},
};

// The refusal texts in SetBoard spell these values out again, so a change to a list needs the same
// change there.
constexpr std::array<std::uint16_t, 4> kBoardBases = {0x220, 0x230, 0x240, 0x250};
// Also the lines the irq_other_line fault accepts, through InRange; Allowed repeats them in words.
constexpr std::array<int, 4> kBoardIrqs = {5, 7, 9, 10};
// Also the channels the dma_other_channel fault accepts; "none" is handled apart from this list.
constexpr std::array<int, 3> kBoardDmas = {0, 1, 3};
// SetFixture's refusal gives the number of these ports, 14, so the two must agree.
constexpr std::array<std::uint16_t, 14> kFixturePorts = {0x100, 0x108, 0x110, 0x118, 0x150,
                                                         0x1E0, 0x1E8, 0x300, 0x308, 0x310,
                                                         0x318, 0x350, 0x3E0, 0x3E8};
// 2 to the power 48, about 2.8e14 us or nearly nine years. ParseNumber refuses anything larger
// whatever the setting is for, so its cast to Setting cannot overflow.
constexpr Setting kMaxMicros = Setting(1) << 48;
// A bench is described in a few hundred bytes; a longer file is read no further.
constexpr std::size_t kLongestBenchFile = std::size_t(1) << 20;

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 0x7F can be.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A word from the file as it goes into a one-line message.
std::string Quote(std::string_view word) {
    // Control and non-ASCII bytes become question marks and the text is cut at 40 characters, so a
    // damaged file cannot break or flood the message. A word of 45 characters shows its first 40
    // and three dots.
    std::string out = "'";
    for (std::size_t i = 0; i < word.size() && i < 40; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    if (word.size() > 40) out += "...";
    return out + "'";
}

// The result is a view into the caller's text, empty when there is nothing but blanks. Carriage
// return counts as a blank, so files with DOS line ends read the same.
std::string_view Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Decimal, or hexadecimal after 0x: "0x220" gives 544, while "010" is ten, not octal. The caller's
// value is written only on success.
bool ParseNumber(std::string_view text, Setting* value) {
    int radix = 10;
    // A bare "0x" is too short to count as a prefix; it is then read as decimal, stops at the x
    // and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    }
    // Tested after the prefix is removed, so "0x-1" is refused just as "-1" is.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, radix);
    // Comparing the end pointer refuses trailing text: "12us" parses as 12 but stops before the u.
    // Overflow of 64 bits shows up in ec.
    if (ec != std::errc() || end != text.data() + text.size() || number > std::uint64_t(kMaxMicros))
        return false;
    *value = Setting(number);
    return true;
}

// Case does not matter, and the caller's flag stays as it was when the word is none of the four.
bool ParseFlag(std::string_view text, bool* value) {
    std::string word = Lower(text);
    if (word != "yes" && word != "1" && word != "no" && word != "0") return false;
    *value = word == "yes" || word == "1";
    return true;
}

bool IsNone(std::string_view text) {
    return Lower(text) == "none";
}

// The constant false lets a caller refuse and report in one return statement. A null error pointer
// is allowed and drops the message.
bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool BadValue(std::string* error, std::string_view value, std::string_view name,
              std::string_view allowed) {
    return Fail(error, "bad value " + Quote(value) + " for " + std::string(name) + ": " +
                           std::string(allowed));
}

// Returns null for an unknown name, so callers must test before use. The pointer leads into the
// constant table and stays valid.
const FaultInfo* FindFault(std::string_view name) {
    std::string key = Lower(name);
    for (const FaultInfo& info : kFaults)
        if (key == info.name) return &info;
    return nullptr;
}

// The range check for both ways in, SetFault and Set. The kind matters: 300 is a fine count but
// too large for a byte, which ends at 255.
bool InRange(ValueKind kind, Setting value) {
    switch (kind) {
        case ValueKind::kFlag:
            return value == 0 || value == 1;
        case ValueKind::kByte:
            return value >= 0 && value <= 0xFF;
        case ValueKind::kCount:
            return value >= 0 && value <= 0xFFFFFFFF;
        case ValueKind::kMask4:
            return value >= 0 && value <= 0xF;
        case ValueKind::kMicros:
            return value >= 0 && value <= kMaxMicros;
        case ValueKind::kTimer:
            // kNone is let through as a value of its own beside the range of times.
            return value == kNone || (value >= 0 && value <= kMaxMicros);
        case ValueKind::kIrqLine:
            return value == kNone ||
                   std::find(kBoardIrqs.begin(), kBoardIrqs.end(), value) != kBoardIrqs.end();
        case ValueKind::kDmaChannel:
            return value == kNone ||
                   std::find(kBoardDmas.begin(), kBoardDmas.end(), value) != kBoardDmas.end();
    }
    // Reached only by a kind outside the cases above; such a value is refused.
    return false;
}

// The words for the ranges InRange checks; a change to one needs the same change to the other.
const char* Allowed(ValueKind kind) {
    switch (kind) {
        case ValueKind::kFlag:
            return "yes or no";
        case ValueKind::kByte:
            return "0 to 255";
        case ValueKind::kCount:
            return "0 to 4294967295";
        case ValueKind::kMask4:
            return "0 to 15";
        case ValueKind::kMicros:
            return "a time in us";
        case ValueKind::kTimer:
            return "a time in us or none";
        case ValueKind::kIrqLine:
            return "5, 7, 9, 10 or none";
        case ValueKind::kDmaChannel:
            return "0, 1, 3 or none";
    }
    return "";
}

// Expects the name already lowered by Set, while the value comes as written. A refused value
// leaves the board as it was, since fields are assigned only after the check.
bool SetBoard(BoardConfig& board, std::string_view name, std::string_view value,
              std::string* error) {
    Setting number = 0;
    if (name == "present") {
        if (!ParseFlag(value, &board.present)) return BadValue(error, value, name, "yes or no");
    } else if (name == "base") {
        if (!ParseNumber(value, &number) ||
            std::find(kBoardBases.begin(), kBoardBases.end(), number) == kBoardBases.end())
            return BadValue(error, value, name, "0x220, 0x230, 0x240 or 0x250");
        board.base = std::uint16_t(number);
    } else if (name == "irq") {
        if (!ParseNumber(value, &number) ||
            std::find(kBoardIrqs.begin(), kBoardIrqs.end(), number) == kBoardIrqs.end())
            return BadValue(error, value, name, "5, 7, 9 or 10");
        board.irq = int(number);
    } else if (name == "dma") {
        if (IsNone(value)) {
            // The word is tested before ParseNumber, which would refuse it.
            board.dma = int(kNone);
        } else if (ParseNumber(value, &number) &&
                   std::find(kBoardDmas.begin(), kBoardDmas.end(), number) != kBoardDmas.end()) {
            board.dma = int(number);
        } else {
            return BadValue(error, value, name, "0, 1, 3 or none");
        }
    } else {
        return Fail(error, "unknown name " + Quote(name) + " in [board]");
    }
    return true;
}

// Follows the same rules as SetBoard: lowered name, value as written, nothing changed on refusal.
bool SetFixture(FixtureConfig& fixture, std::string_view name, std::string_view value,
                std::string* error) {
    Setting number = 0;
    if (name == "present") {
        if (!ParseFlag(value, &fixture.present)) return BadValue(error, value, name, "yes or no");
    } else if (name == "port") {
        if (!ParseNumber(value, &number) ||
            std::find(kFixturePorts.begin(), kFixturePorts.end(), number) == kFixturePorts.end())
            return BadValue(error, value, name, "one of the 14 extender card ports");
        fixture.port = std::uint16_t(number);
    } else {
        return Fail(error, "unknown name " + Quote(name) + " in [fixture]");
    }
    return true;
}

// The section of the faults a field lies in.
template <class AnyFaults>
auto& SectionOf(AnyFaults& faults, Setting BoardFaults::*) {
    // The three overloads differ only in the type of the member pointer, which is used to pick the
    // section and never read. AnyFaults is deduced as const or not, so one set serves both forms
    // of FaultInfo::In.
    return faults.board;
}
template <class AnyFaults>
auto& SectionOf(AnyFaults& faults, Setting FixtureFaults::*) {
    return faults.fixture;
}
template <class AnyFaults>
auto& SectionOf(AnyFaults& faults, Setting PlugFaults::*) {
    return faults.plug;
}

}  // namespace

// The visitor names Setting& as its return type; without that the lambda would return a copy, and
// assigning through In would not reach the faults.
Setting& FaultInfo::In(Faults& faults) const {
    return std::visit([&](auto member) -> Setting& { return SectionOf(faults, member).*member; },
                      field);
}

Setting FaultInfo::In(const Faults& faults) const {
    return std::visit([&](auto member) { return SectionOf(faults, member).*member; }, field);
}

// The span refers to a static table, so it may be kept as long as the program runs.
std::span<const FaultInfo> FaultTable() {
    return kFaults;
}

// Takes the number itself, so a flag is given as 0 or 1 and an absent timer as kNone. When it
// returns false no fault has changed.
bool BenchConfig::SetFault(std::string_view name, Setting value, std::string* error) {
    const FaultInfo* info = FindFault(name);
    if (!info) return Fail(error, "unknown fault " + Quote(name));
    if (!InRange(info->kind, value))
        return BadValue(error, std::to_string(value), info->name, Allowed(info->kind));
    info->In(faults) = value;
    return true;
}

// An empty result means an unknown name, which keeps it apart from a fault that is set to 0.
std::optional<Setting> BenchConfig::Fault(std::string_view name) const {
    const FaultInfo* info = FindFault(name);
    if (!info) return std::nullopt;
    return info->In(faults);
}

bool BenchConfig::Set(std::string_view section, std::string_view name, std::string_view value,
                      std::string* error) {
    // Section and name are matched in lower case, but messages quote them as the caller wrote
    // them.
    std::string where = Lower(section);
    std::string key = Lower(name);
    if (where == "board") return SetBoard(board, key, value, error);
    if (where == "fixture") return SetFixture(fixture, key, value, error);
    if (where == "plug") {
        if (key != "type") return Fail(error, "unknown name " + Quote(name) + " in [plug]");
        std::string word = Lower(value);
        if (word == "loopback") {
            plug = PlugType::kLoopback;
        } else if (word == "none") {
            plug = PlugType::kNone;
        } else {
            return BadValue(error, value, "type", "loopback or none");
        }
        return true;
    }
    if (where == "trace") {
        if (key != "file") return Fail(error, "unknown name " + Quote(name) + " in [trace]");
        // Stored exactly as given, with its case kept and no check that the file can be opened.
        traceFile = std::string(value);
        return true;
    }
    if (where == "faults") {
        const FaultInfo* info = FindFault(key);
        if (!info) return Fail(error, "unknown fault " + Quote(name));
        Setting number = 0;
        bool flag = false;
        // Flags go through ParseFlag because they take yes and no, words that ParseNumber refuses.
        if (info->kind == ValueKind::kFlag) {
            if (!ParseFlag(value, &flag)) return BadValue(error, value, info->name, "yes or no");
            number = flag;
        } else if ((info->kind == ValueKind::kTimer || info->kind == ValueKind::kIrqLine ||
                    info->kind == ValueKind::kDmaChannel) &&
                   IsNone(value)) {
            // Only the three kinds tested above take the word; for a count or a byte "none" falls
            // through to ParseNumber and is refused.
            number = kNone;
        } else if (!ParseNumber(value, &number) || !InRange(info->kind, number)) {
            return BadValue(error, value, info->name, Allowed(info->kind));
        }
        info->In(faults) = number;
        return true;
    }
    return Fail(error, "unknown section " + Quote(section));
}

bool ParseBench(std::string_view text, const std::string& fileName, BenchConfig* config,
                std::string* error) {
    // Lines are applied to a fresh default setup, which is copied out only after the last one
    // succeeds. So names missing from the text get their defaults, not the caller's old values,
    // and a bad line leaves *config untouched. A name given twice keeps the later value.
    BenchConfig read;
    std::string section;
    bool inSection = false;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message names the line being read: a fault in the
    // third line of a file f starts with "f:3:".
    auto fail = [&](const std::string& reason) {
        return Fail(error, fileName + ":" + std::to_string(lineNumber) + ": " + reason);
    };
    while (!text.empty()) {
        ++lineNumber;
        std::size_t end = text.find('\n');
        // Without a line feed end is npos, and substr then takes all that is left, so a last line
        // without one is still read.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The comment is cut off before trimming, so blanks in front of the semicolon go too. This
        // also means that no value can contain a semicolon.
        line = Trim(line.substr(0, line.find(';')));
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A lone "[" fails here, as its last character is not "]"; the size - 2 below
            // therefore cannot wrap around.
            if (line.back() != ']') return fail("line not understood " + Quote(line));
            std::string name = Lower(Trim(line.substr(1, line.size() - 2)));
            // Checked at the heading, so a misspelt section is reported on its own line even if
            // nothing follows it. Set knows the same five names, and a new section has to be added
            // in both.
            if (name != "board" && name != "fixture" && name != "plug" && name != "faults" &&
                name != "trace")
                return fail("unknown section " + Quote(line));
            section = name;
            inSection = true;
            continue;
        }
        std::size_t equals = line.find('=');
        // With no equals sign this is the whole line, which the message below relies on.
        std::string_view name = Trim(line.substr(0, equals));
        if (equals == std::string_view::npos || name.empty()) {
            // A line such as "= 5" has no name and is quoted whole; one without an equals sign is
            // quoted by its first word only.
            std::string_view word = name.empty() ? line : name.substr(0, name.find_first_of(" \t"));
            return fail("line not understood " + Quote(word));
        }
        // Only the first equals sign separates, so "file = a=b" gives the value "a=b".
        std::string_view value = Trim(line.substr(equals + 1));
        if (!inSection) return fail(Quote(name) + " outside a section");
        // An empty value is accepted in [trace] alone, where Set stores it as the file name.
        if (value.empty() && section != "trace") return fail("no value for " + Quote(name));
        std::string reason;
        if (!read.Set(section, name, value, &reason)) return fail(reason);
    }
    *config = read;
    return true;
}

bool LoadBenchFile(const std::string& path, BenchConfig* config, std::string* error) {
    // Opened without waiting: a pipe or a device at the path is no bench file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // No file at the path, or no such directory on the way to it, is not an error: the caller gets
    // the default bench.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        *config = BenchConfig();
        return true;
    }
    if (fd < 0) return Fail(error, path + ": cannot be read");
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read below even if the path changes meanwhile.
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool directory = !regular && S_ISDIR(info.st_mode);
    std::string text;
    // Stays 0 when the loop is skipped; after a failed read it is negative, which is how the check
    // after close tells an error from the end of the file.
    ssize_t got = 0;
    char buffer[4096];
    // Stops once the limit is passed, so at most one buffer beyond it is held in memory. A file of
    // exactly 1048576 bytes is still read to its end and accepted.
    while (regular && text.size() <= kLongestBenchFile &&
           (got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    close(fd);
    // Opening a directory for reading succeeds, so it has to be told apart here to get a message
    // of its own.
    if (directory) return Fail(error, path + ": is a directory, not a bench file");
    if (!regular || got < 0) return Fail(error, path + ": cannot be read");
    // A file that is too long is refused outright; parsing the part already read could accept a
    // setup cut off in the middle.
    if (text.size() > kLongestBenchFile)
        return Fail(error, path + ": too long for a bench file (over 1 MB)");
    return ParseBench(text, path, config, error);
}

}  // namespace bench
