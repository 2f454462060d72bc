// hardware.zel of any content: the six words as a text-mode read gives them,
// only the two options corrected, the base index from the I/O base, and the
// file left as it was.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "files/hardware_file.h"
#include "fuzz_support.h"
#include "support/file_bytes.h"

namespace {

constexpr pc::Word kUnset = 0x5A5A;  // no word of the file can be told from it by chance
constexpr pc::Word kMissing = 0xFFFF;

using vpc::FileBytes;

std::string Hex(pc::Word value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

void ExpectWord(const char* name, pc::Word got, pc::Word expected) {
    FUZZ_CHECK(got == expected,
               std::string(name) + " is " + Hex(got) + ", the file says " + Hex(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::Pc();
    fuzz::PutFile("hardware.zel", data, size);

    gwIoBase = gwDmaChannel = gwIrq = kUnset;
    gwJoyMidiTest = gwLineInTest = gwFmTest = kUnset;
    gwBaseIndex = 0;  // its value at program load
    int result = 1;
    int code = pc.Run([&] { result = ReadHardwareFile(); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "an existing file ended the process");
    FUZZ_CHECK(result == 0, "closing the file read reports a failure");

    std::string text = fuzz::TextModeData(data, size);
    pc::Word words[6];
    for (int i = 0; i < 6; ++i) {
        std::size_t at = 2 * std::size_t(i);
        words[i] = at + 1 < text.size()
                       ? pc::Word(std::uint8_t(text[at]) | std::uint8_t(text[at + 1]) << 8)
                       : kMissing;
    }
    ExpectWord("gwIoBase", gwIoBase, words[0]);
    ExpectWord("gwDmaChannel", gwDmaChannel, words[1]);
    ExpectWord("gwIrq", gwIrq, words[2]);
    ExpectWord("gwJoyMidiTest", gwJoyMidiTest, words[3]);
    ExpectWord("gwLineInTest", gwLineInTest, words[4] > 1 ? 0 : words[4]);
    ExpectWord("gwFmTest", gwFmTest, words[5] > 1 ? 0 : words[5]);

    pc::Word index = 0;
    for (pc::Word i = 1; i < 4; ++i) {
        if (words[0] == 0x220 + 0x10 * i) index = i;
    }
    ExpectWord("gwBaseIndex", gwBaseIndex, index);

    FUZZ_CHECK(FileBytes("hardware.zel") == std::string(data, data + size),
               "reading changed hardware.zel");
    return 0;
}
