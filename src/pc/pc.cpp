// The free functions of pc.h: each a thin call into the installed machine.
#include "pc/pc.h"

#include <cstdarg>
#include <cstdio>

#include "pc/machine.h"

namespace pc {

namespace {

Machine& M() { return Machine::Current(); }

// The keys of the US keyboard as the BIOS read service gives them. The
// combinations that only the enhanced keyboard's own service reads (Alt with
// Esc, Enter, Tab, Backspace or punctuation, Ctrl or Alt with the cursor keys,
// F11 and F12) it drops: 0. The cursor block and the keypad's own Enter and /
// read as the keys they stand for; the keypad's digits as with Num Lock on.
// The main keys come first, so that a character finds its own key.
constexpr key::Codes kKeys[] = {
    {0x011B, 0x011B, 0x011B, 0},       // Esc
    {0x0231, 0x0221, 0, 0x7800},       // 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // = +
    {0x0E08, 0x0E08, 0x0E7F, 0},       // Backspace
    {0x0F09, 0x0F00, 0, 0},            // Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // q
    {0x1177, 0x1157, 0x1117, 0x1100},  // w
    {0x1265, 0x1245, 0x1205, 0x1200},  // e
    {0x1372, 0x1352, 0x1312, 0x1300},  // r
    {0x1474, 0x1454, 0x1414, 0x1400},  // t
    {0x1579, 0x1559, 0x1519, 0x1500},  // y
    {0x1675, 0x1655, 0x1615, 0x1600},  // u
    {0x1769, 0x1749, 0x1709, 0x1700},  // i
    {0x186F, 0x184F, 0x180F, 0x1800},  // o
    {0x1970, 0x1950, 0x1910, 0x1900},  // p
    {0x1A5B, 0x1A7B, 0x1A1B, 0},       // [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0},       // ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0},       // Enter
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // s
    {0x2064, 0x2044, 0x2004, 0x2000},  // d
    {0x2166, 0x2146, 0x2106, 0x2100},  // f
    {0x2267, 0x2247, 0x2207, 0x2200},  // g
    {0x2368, 0x2348, 0x2308, 0x2300},  // h
    {0x246A, 0x244A, 0x240A, 0x2400},  // j
    {0x256B, 0x254B, 0x250B, 0x2500},  // k
    {0x266C, 0x264C, 0x260C, 0x2600},  // l
    {0x273B, 0x273A, 0, 0},            // ; :
    {0x2827, 0x2822, 0, 0},            // ' "
    {0x2960, 0x297E, 0, 0},            // ` ~
    {0x2B5C, 0x2B7C, 0x2B1C, 0},       // \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // v
    {0x3062, 0x3042, 0x3002, 0x3000},  // b
    {0x316E, 0x314E, 0x310E, 0x3100},  // n
    {0x326D, 0x324D, 0x320D, 0x3200},  // m
    {0x332C, 0x333C, 0, 0},            // , <
    {0x342E, 0x343E, 0, 0},            // . >
    {0x352F, 0x353F, 0, 0},            // / ?
    {0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x4700, 0x4700, 0x7700, 0},       // Home
    {0x4800, 0x4800, 0, 0},            // Up
    {0x4900, 0x4900, 0x8400, 0},       // Page Up
    {0x4B00, 0x4B00, 0x7300, 0},       // Left
    {0x4D00, 0x4D00, 0x7400, 0},       // Right
    {0x4F00, 0x4F00, 0x7500, 0},       // End
    {0x5000, 0x5000, 0, 0},            // Down
    {0x5100, 0x5100, 0x7600, 0},       // Page Down
    {0x5200, 0x5200, 0, 0},            // Insert
    {0x5300, 0x5300, 0, 0},            // Delete
    {0x372A, 0x372A, 0, 0},            // keypad *
    {0x4A2D, 0x4A2D, 0, 0},            // keypad -
    {0x4E2B, 0x4E2B, 0, 0},            // keypad +
    {0x4737, 0x4700, 0x7700, 0},       // keypad 7
    {0x4838, 0x4800, 0, 0},            // keypad 8
    {0x4939, 0x4900, 0x8400, 0},       // keypad 9
    {0x4B34, 0x4B00, 0x7300, 0},       // keypad 4
    {0x4C35, 0, 0, 0},                 // keypad 5
    {0x4D36, 0x4D00, 0x7400, 0},       // keypad 6
    {0x4F31, 0x4F00, 0x7500, 0},       // keypad 1
    {0x5032, 0x5000, 0, 0},            // keypad 2
    {0x5133, 0x5100, 0x7600, 0},       // keypad 3
    {0x5230, 0x5200, 0, 0},            // keypad 0
    {0x532E, 0x5300, 0, 0},            // keypad .
};

}  // namespace

Word key::ForChar(char c) {
    if (c < 0x20 || c > 0x7E) return 0;
    for (const Codes& key : kKeys) {
        if ((key.plain & 0xFF) == Byte(c)) return key.plain;
        if ((key.shift & 0xFF) == Byte(c)) return key.shift;
    }
    return 0;
}

const key::Codes* key::KeyGiving(Word code) {
    if (code == 0) return nullptr;
    for (const Codes& key : kKeys) {
        if (code == key.plain || code == key.shift || code == key.control || code == key.alt)
            return &key;
    }
    return nullptr;
}

void SetCursorPosition(int row, int column) { M().SetCursorPosition(row, column); }
void GetCursorPosition(int* row, int* column) { M().GetCursorPosition(row, column); }
void WriteCharAttribute(Byte character, Byte attribute, int count) {
    M().WriteCharAttribute(character, attribute, count);
}
Word ReadCharAttribute() { return M().ReadCharAttribute(); }
void ScrollUp(int lines, Byte attribute, int top, int left, int bottom, int right) {
    M().ScrollUp(lines, attribute, top, left, bottom, right);
}
Byte GetVideoMode() { return M().GetVideoMode(); }
void SetCursorShape(Word shape) { M().SetCursorShape(shape); }

bool BiosKeyWaiting(bool idle) { return M().BiosKeyWaiting(idle); }
bool BiosKeyWaitingThisSecond() { return M().BiosKeyWaitingThisSecond(); }
Word BiosReadKey() { return M().BiosReadKey(); }
bool ConsoleKeyWaiting() { return M().ConsoleKeyWaiting(); }
int ConsoleReadChar() { return M().ConsoleReadChar(); }

void ConsoleWrite(const char* text) { M().ConsoleWrite(text); }
void ConsoleWriteChar(char c) { M().ConsoleWriteChar(c); }
void ConsolePrintf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    M().ConsoleWrite(text);
}

std::uint32_t ReadTickCount() { return M().ReadTickCount(); }
void DosDate(char text[9]) { M().DosDate(text); }
void DosTime(char text[9]) { M().DosTime(text); }
DosClock ReadDosClock() { return M().ReadDosClock(); }

void StationName(char* text, std::size_t size) {
    std::snprintf(text, size, "%s", M().StationName().c_str());
}

InterruptHandler GetVector(int number) { return M().GetVector(number); }
void SetVector(int number, InterruptHandler handler) { M().SetVector(number, handler); }
void DisableInterrupts() { M().DisableInterrupts(); }
void EnableInterrupts() { M().EnableInterrupts(); }
void CountDownPass() { M().CountDownPass(); }

Byte InPort(Word port) { return M().InPort(port); }
void OutPort(Word port, Byte value) { M().OutPort(port, value); }
volatile Byte* MemoryAt(FarPtr address) { return M().MemoryAt(address); }

StackBytes::StackBytes(Word count) : address_(M().TakeStackBytes(count)), count_(count) {}
StackBytes::~StackBytes() { M().GiveBackStackBytes(count_); }
volatile Byte& StackBytes::operator[](Word index) const {
    return *M().MemoryAt({address_.segment, Word(address_.offset + index)});
}

void* AllocateMemory(std::size_t bytes) { return M().AllocateMemory(bytes); }
void FreeMemory(void* block) { M().FreeMemory(block); }

int RunProgram(const char* name, const char* const* argv) { return M().RunProgram(name, argv); }
void ExitProcess(int code) { M().ExitProcess(code); }
void SetStopHandler(StopHandler handler) { M().SetStopHandler(handler); }

}  // namespace pc
