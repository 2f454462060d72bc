// The free functions of pc.h: each a thin call into the installed machine.
#include "pc/pc.h"

#include <cstdarg>
#include <cstdio>

#include "pc/machine.h"

namespace pc {

namespace {
Machine& M() { return Machine::Current(); }
}  // namespace

Word key::ForChar(char c) {
    // US keyboard scan codes of the printable characters.
    static const char* const rows[] = {
        "\x02" "1!", "\x03" "2@", "\x04" "3#", "\x05" "4$", "\x06" "5%", "\x07" "6^",
        "\x08" "7&", "\x09" "8*", "\x0A" "9(", "\x0B" "0)", "\x0C" "-_", "\x0D" "=+",
        "\x10" "qQ", "\x11" "wW", "\x12" "eE", "\x13" "rR", "\x14" "tT", "\x15" "yY",
        "\x16" "uU", "\x17" "iI", "\x18" "oO", "\x19" "pP", "\x1A" "[{", "\x1B" "]}",
        "\x1E" "aA", "\x1F" "sS", "\x20" "dD", "\x21" "fF", "\x22" "gG", "\x23" "hH",
        "\x24" "jJ", "\x25" "kK", "\x26" "lL", "\x27" ";:", "\x28" "'\"", "\x29" "`~",
        "\x2B" "\\|", "\x2C" "zZ", "\x2D" "xX", "\x2E" "cC", "\x2F" "vV", "\x30" "bB",
        "\x31" "nN", "\x32" "mM", "\x33" ",<", "\x34" ".>", "\x35" "/?", "\x39" "  ",
    };
    for (const char* row : rows) {
        if (row[1] == c || row[2] == c) return Word((Byte(row[0]) << 8) | Byte(c));
    }
    return 0;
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
