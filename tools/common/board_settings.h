// The board settings file that the station hands to its sound programs: six
// 16-bit little-endian words (I/O base, DMA channel, IRQ, three test options),
// written by a DOS program in text mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtools {

struct BoardSettings {
    bool opened = false;
    std::string error;  // why the file could not be read
    int wordsRead = 0;  // whole words found, 0 to 6
    std::uint16_t words[6] = {};

    std::uint16_t ioBase() const { return words[0]; }
    std::uint16_t dmaChannel() const { return words[1]; }
    std::uint16_t irq() const { return words[2]; }
};

// The bytes as a DOS text-mode reader sees them: CR LF reads as LF and a
// Ctrl-Z byte ends the data.
std::vector<std::uint8_t> DecodeDosText(const std::vector<std::uint8_t>& raw);

BoardSettings ParseBoardSettings(const std::vector<std::uint8_t>& raw);
BoardSettings ReadBoardSettings(const std::string& path);

// The lines a program shows about the settings it uses (one, or two with a
// warning), each shorter than 80 columns.
std::vector<std::string> DescribeBoardSettings(const BoardSettings& settings,
                                               const std::string& path);

}  // namespace zqtools
