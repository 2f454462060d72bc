/*
 * Carries the board's settings between their forms: the six words of the file, the lines shown to
 * the operator, the text typed as arguments and the steps made in a form. Reading keeps a number
 * as it stands even when the station would not take it, so such a value can reach the text
 * functions, which mark it, and Refusal, which has to be asked before FileBytes because that one
 * checks nothing. The three lists of choices decide what counts as known in checking, showing and
 * parsing.
 */
#include "hardware_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board_settings.h"

namespace zqtools {

// The order matters as well as the content: ChoicesText lists it and NextChoice steps through it.
// The vectors are filled during start-up, so a static initializer in another file must not count
// on them.
const std::vector<std::uint16_t> kIoBases = {0x220, 0x230, 0x240, 0x250};
const std::vector<std::uint16_t> kDmaChannels = {0, 1, 3};
const std::vector<std::uint16_t> kIrqs = {5, 7, 9, 10};

namespace {

constexpr std::uint16_t kMissingWord = 0xFFFF;
constexpr const char* kUnknown = " (unknown)";

bool Among(const std::vector<std::uint16_t>& choices, std::uint16_t value) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// Digits only, in the given base, and small enough for a word.
bool ParseNumber(const std::string& text, int base, std::uint16_t* value) {
    // Five characters hold the largest word, 65535, and keep the sum far from overflow: even FFFFF
    // is only 1048575. Leading zeros count, so 00220 passes and 000220 does not.
    if (text.empty() || text.size() > 5) return false;
    unsigned long number = 0;
    for (char c : text) {
        int digit = std::isdigit((unsigned char)c) ? c - '0'
                    : base == 16 && std::isxdigit((unsigned char)c)
                        ? std::tolower((unsigned char)c) - 'a' + 10
                        : -1;
        if (digit < 0) return false;
        number = number * (unsigned long)base + (unsigned long)digit;
    }
    // Five digits can still exceed a word: 70000 in base 10, or 10000 in base 16, which is 65536,
    // stops here.
    if (number > 0xFFFF) return false;
    *value = std::uint16_t(number);
    return true;
}

void PutWord(std::vector<std::uint8_t>* bytes, std::uint16_t value) {
    // Low byte first, whatever the host's byte order: 0x220 becomes 20 02.
    bytes->push_back(std::uint8_t(value & 0xFF));
    bytes->push_back(std::uint8_t(value >> 8));
}

std::string Hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string ChoicesText(const std::vector<std::uint16_t>& choices, bool hex) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
        text += hex ? Hex(choices[i]) : std::to_string(choices[i]);
    }
    return text;
}

}  // namespace

HardwareSettings ReadAsStation(const std::vector<std::uint8_t>& raw) {
    BoardSettings file = ParseBoardSettings(raw);
    std::uint16_t words[6];
    // When no word was read, all six are FFFFh: the three numbers show as unknown, the
    // joystick/MIDI test is on because its word is not zero, and the other two are off because
    // theirs is not 1.
    for (int i = 0; i < 6; ++i) words[i] = i < file.wordsRead ? file.words[i] : kMissingWord;
    HardwareSettings settings;
    settings.ioBase = words[0];
    settings.dmaChannel = words[1];
    settings.irq = words[2];
    settings.joyMidiTest = words[3] != 0;
    settings.lineInTest = words[4] == 1;
    settings.fmTest = words[5] == 1;
    return settings;
}

std::vector<std::uint8_t> FileBytes(const HardwareSettings& settings) {
    std::vector<std::uint8_t> bytes;
    PutWord(&bytes, settings.ioBase);
    PutWord(&bytes, settings.dmaChannel);
    PutWord(&bytes, settings.irq);
    // A switch goes out as 1 or 0 whatever was read, so a joystick/MIDI word of 5 comes back as 1.
    PutWord(&bytes, settings.joyMidiTest ? 1 : 0);
    PutWord(&bytes, settings.lineInTest ? 1 : 0);
    PutWord(&bytes, settings.fmTest ? 1 : 0);
    return bytes;
}

// Stops at the first value that is not accepted, so a second bad one shows only after the first is
// put right.
std::string Refusal(const HardwareSettings& settings) {
    if (!Among(kIoBases, settings.ioBase)) {
        return "I/O base " + Hex(settings.ioBase) + ": the station takes " +
               ChoicesText(kIoBases, true);
    }
    if (!Among(kDmaChannels, settings.dmaChannel)) {
        return "DMA channel " + std::to_string(settings.dmaChannel) + ": the station takes " +
               ChoicesText(kDmaChannels, false);
    }
    if (!Among(kIrqs, settings.irq)) {
        return "IRQ " + std::to_string(settings.irq) + ": the station takes " +
               ChoicesText(kIrqs, false);
    }
    return "";
}

std::string IoBaseText(std::uint16_t ioBase) {
    char text[32];
    std::snprintf(text, sizeof text, "%X(HEX)%s", ioBase, Among(kIoBases, ioBase) ? "" : kUnknown);
    return text;
}

std::string DmaChannelText(std::uint16_t dma) {
    return std::to_string(dma) + (Among(kDmaChannels, dma) ? "" : kUnknown);
}

std::string IrqText(std::uint16_t irq) {
    return std::to_string(irq) + (Among(kIrqs, irq) ? "" : kUnknown);
}

const char* SwitchText(bool on) {
    return on ? "YES" : "NO";
}

std::vector<std::string> SettingsLines(const HardwareSettings& settings) {
    return {
        "I/O BASE ADDRESS  : " + IoBaseText(settings.ioBase),
        "DMA CHANNEL       : " + DmaChannelText(settings.dmaChannel),
        "INTERRUPT REQUEST : " + IrqText(settings.irq),
        std::string("JOYSTICK/MIDI TEST: ") + SwitchText(settings.joyMidiTest),
        std::string("LINE-IN REC TEST  : ") + SwitchText(settings.lineInTest),
        std::string("FM PLAY TEST      : ") + SwitchText(settings.fmTest),
    };
}

std::string SerialNumbersLine(bool on) {
    return std::string("SERIAL NUMBERS    : ") + SwitchText(on);
}

bool ParseIoBase(const std::string& text, std::uint16_t* value) {
    std::string digits = Lower(text);
    // Only one of the two marks is taken off: 0x230h keeps its h and is refused as a digit. A lone
    // "h" leaves an empty text, which ParseNumber refuses.
    if (digits.rfind("0x", 0) == 0) {
        digits.erase(0, 2);
    } else if (!digits.empty() && digits.back() == 'h') {
        digits.pop_back();
    }
    std::uint16_t number;
    if (!ParseNumber(digits, 16, &number) || !Among(kIoBases, number)) return false;
    *value = number;
    return true;
}

bool ParseDmaChannel(const std::string& text, std::uint16_t* value) {
    std::uint16_t number;
    if (!ParseNumber(text, 10, &number) || !Among(kDmaChannels, number)) return false;
    *value = number;
    return true;
}

bool ParseIrq(const std::string& text, std::uint16_t* value) {
    std::uint16_t number;
    if (!ParseNumber(text, 10, &number) || !Among(kIrqs, number)) return false;
    *value = number;
    return true;
}

bool ParseSwitch(const std::string& text, bool* on) {
    std::string word = Lower(text);
    if (word == "on" || word == "yes" || word == "1") {
        *on = true;
        return true;
    }
    if (word == "off" || word == "no" || word == "0") {
        *on = false;
        return true;
    }
    return false;
}

std::uint16_t NextChoice(const std::vector<std::uint16_t>& choices, std::uint16_t value, int step) {
    auto at = std::find(choices.begin(), choices.end(), value);
    if (at == choices.end()) return step > 0 ? choices.front() : choices.back();
    std::size_t index = std::size_t(at - choices.begin());
    std::size_t count = choices.size();
    // Going back adds count - 1 because the unsigned index cannot go below zero: from IRQ 5, index
    // 0 of 4, (0 + 3) % 4 gives 3, which is IRQ 10.
    return choices[(index + (step > 0 ? 1 : count - 1)) % count];
}

}  // namespace zqtools
