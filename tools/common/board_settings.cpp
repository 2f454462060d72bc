/*
 * Turns the raw bytes of a board settings file into up to six 16-bit words, and those into text
 * for the operator. ReadBoardSettings fetches the start of the file and hands it to
 * ParseBoardSettings, which undoes the DOS text-mode encoding before it pairs up bytes. The
 * outcome travels in BoardSettings: opened and wordsRead tell DescribeBoardSettings which values
 * are real, so an unreadable or short file ends in a warning line, not in a failure.
 */
#include "board_settings.h"

#include <cstdio>

#include "files.h"

namespace zqtools {

std::vector<std::uint8_t> DecodeDosText(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::uint8_t b = raw[i];
        if (b == 0x1A) break;
        // Only a CR directly before an LF is dropped. A word of 10 is the bytes 0A 00, which text
        // mode writes as 0D 0A 00; keeping the 0D would shift every later byte.
        if (b == 0x0D && i + 1 < raw.size() && raw[i + 1] == 0x0A) continue;
        out.push_back(b);
    }
    return out;
}

BoardSettings ParseBoardSettings(const std::vector<std::uint8_t>& raw) {
    BoardSettings settings;
    settings.opened = true;
    std::vector<std::uint8_t> data = DecodeDosText(raw);
    for (int i = 0; i < 6; ++i) {
        std::size_t at = std::size_t(i) * 2;
        // A lone last byte is not a word: 5 bytes give wordsRead 2, and the remaining words stay
        // 0.
        if (at + 1 >= data.size()) break;
        settings.words[i] = std::uint16_t(data[at] | (data[at + 1] << 8));
        settings.wordsRead = i + 1;
    }
    return settings;
}

BoardSettings ReadBoardSettings(const std::string& path) {
    // The real file is 12 bytes (more only when CR LF pairs were written);
    // anything beyond the first few hundred bytes cannot matter.
    std::vector<std::uint8_t> raw;
    std::string error;
    if (!ReadFileStart(path, 256, &raw, &error)) {
        BoardSettings settings;
        settings.error = error;
        return settings;
    }
    return ParseBoardSettings(raw);
}

namespace {

std::string Hex(std::uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

std::string Decimal(std::uint16_t value) {
    return std::to_string(value);
}

bool KnownBase(std::uint16_t v) {
    return v == 0x220 || v == 0x230 || v == 0x240 || v == 0x250;
}
bool KnownDma(std::uint16_t v) {
    return v == 0 || v == 1 || v == 3;
}
bool KnownIrq(std::uint16_t v) {
    return v == 5 || v == 7 || v == 9 || v == 10;
}

}  // namespace

std::vector<std::string> DescribeBoardSettings(const BoardSettings& settings,
                                               const std::string& path) {
    std::vector<std::string> lines;
    if (!settings.opened) {
        lines.push_back("Warning: cannot read " + path + ": " + settings.error + ".");
        lines.push_back("Going on without board settings.");
        return lines;
    }
    // An absent word holds 0, which KnownDma would accept, so wordsRead is tested before the value
    // is shown.
    auto field = [&](int index, const std::string& text, bool known) {
        if (settings.wordsRead <= index) return std::string("?");
        return known ? text : text + " (unknown)";
    };
    lines.push_back("Board settings (" + path + "): I/O base " +
                    field(0, Hex(settings.ioBase()), KnownBase(settings.ioBase())) + ", DMA " +
                    field(1, Decimal(settings.dmaChannel()), KnownDma(settings.dmaChannel())) +
                    ", IRQ " + field(2, Decimal(settings.irq()), KnownIrq(settings.irq())));
    // The three test options count too: with 3 words every field above has its value, yet the
    // warning still appears.
    if (settings.wordsRead < 6) {
        lines.push_back("Warning: " + path + " is short: " + std::to_string(settings.wordsRead) +
                        " of 6 settings; missing ones show as ?.");
    }
    return lines;
}

}  // namespace zqtools
