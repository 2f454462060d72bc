// hardware.zel as the station reads it, and written whole for it: the board's
// I/O base, DMA channel and IRQ and the three optional tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtools {

struct HardwareSettings {
    // As stored; a value the station does not know is kept so it can be shown.
    std::uint16_t ioBase = 0x220;
    std::uint16_t dmaChannel = 1;
    std::uint16_t irq = 7;
    // What the station makes of the option words.
    bool joyMidiTest = false;
    bool lineInTest = false;
    bool fmTest = false;

    bool operator==(const HardwareSettings&) const = default;
};

// The values the station takes, in the order the form offers them.
extern const std::vector<std::uint16_t> kIoBases;
extern const std::vector<std::uint16_t> kDmaChannels;
extern const std::vector<std::uint16_t> kIrqs;

// The file's bytes as the station reads them: DOS text mode, a word cut short
// reads as FFFFh, the joystick/MIDI word is on when non-zero and the line-in
// and FM words only when they are 1.
HardwareSettings ReadAsStation(const std::vector<std::uint8_t>& raw);

// The twelve bytes of the file; none of the values the station takes holds a
// byte that DOS text mode would change, so they read back as written.
std::vector<std::uint8_t> FileBytes(const HardwareSettings& settings);

// Why the station would not take these settings ("" when it would), for
// example "IRQ 3: the station takes 5, 7, 9 or 10".
std::string Refusal(const HardwareSettings& settings);

// The settings as the station's setup lines name them, one line each.
std::vector<std::string> SettingsLines(const HardwareSettings& settings);
// The station's own setting of station.cfg, in the same look.
std::string SerialNumbersLine(bool on);  // "SERIAL NUMBERS    : YES"
std::string IoBaseText(std::uint16_t ioBase);   // "220(HEX)", "260(HEX) (unknown)"
std::string DmaChannelText(std::uint16_t dma);  // "1", "65535 (unknown)"
std::string IrqText(std::uint16_t irq);         // "7", "3 (unknown)"
const char* SwitchText(bool on);                // "YES" or "NO"

// Values typed as arguments. The I/O base is hexadecimal (0x230, 230h or
// 230); the others decimal; a switch is on/off, yes/no or 1/0. False when the
// text is no such value or not one the station takes.
bool ParseIoBase(const std::string& text, std::uint16_t* value);
bool ParseDmaChannel(const std::string& text, std::uint16_t* value);
bool ParseIrq(const std::string& text, std::uint16_t* value);
bool ParseSwitch(const std::string& text, bool* on);

// The next (step 1) or previous (step -1) of the choices; a value that is not
// among them moves to the first or the last.
std::uint16_t NextChoice(const std::vector<std::uint16_t>& choices, std::uint16_t value, int step);

}  // namespace zqtools
