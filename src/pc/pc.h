// The services the station asks of its PC: BIOS video and keyboard, the DOS
// console, files and programs, the clock, interrupts and the I/O bus.
//
// Every function is a thin call into the installed Machine (machine.h), which
// is either the host PC (a real terminal) or the virtual PC of the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

using Byte = std::uint8_t;
using Word = std::uint16_t;

constexpr int kRows = 25;
constexpr int kColumns = 80;

// BIOS clock ticks per second (1193180 / 65536).
constexpr double kTicksPerSecond = 18.2065;

// A real-mode address: physical = segment * 16 + offset, 20 bits.
struct FarPtr {
    Word segment;
    Word offset;
};
constexpr std::uint32_t Linear(FarPtr p) {
    return ((std::uint32_t(p.segment) << 4) + p.offset) & 0xFFFFF;
}

// Text video memory segments.
constexpr Word kMonoVideoSegment = 0xB000;
constexpr Word kColorVideoSegment = 0xB800;

// An interrupt service routine, as installed in the vector table.
using InterruptHandler = void (*)();

// BIOS key codes: scan code in the high byte, character code in the low byte.
namespace key {
constexpr Word kEnter = 0x1C0D;
constexpr Word kEscape = 0x011B;
constexpr Word kTab = 0x0F09;
constexpr Word kShiftTab = 0x0F00;
constexpr Word kBackspace = 0x0E08;
constexpr Word kUp = 0x4800;
constexpr Word kDown = 0x5000;
constexpr Word kLeft = 0x4B00;
constexpr Word kRight = 0x4D00;
constexpr Word kDelete = 0x5300;
constexpr Word kHome = 0x4700;
constexpr Word kEnd = 0x4F00;
constexpr Word kInsert = 0x5200;
constexpr Word kPageUp = 0x4900;
constexpr Word kPageDown = 0x5100;
constexpr Word kSpace = 0x3920;
// The BIOS code of a printable ASCII character on a US keyboard (0 when none).
Word ForChar(char c);
// What the BIOS read service (16h, 00h) gives for one key of the US keyboard:
// alone, with Shift, with Ctrl and with Alt (Alt first, then Ctrl, then Shift,
// when several are held). 0 where it gives nothing.
struct Codes {
    Word plain, shift, control, alt;
};
// The key that gives this code in one of its states; nullptr when none does.
const Codes* KeyGiving(Word code);
}  // namespace key

// ---- Video: BIOS interrupt 10h, display page 0 --------------------------

void SetCursorPosition(int row, int column);          // service 02h
void GetCursorPosition(int* row, int* column);        // service 03h
void WriteCharAttribute(Byte character, Byte attribute, int count);  // 09h, no advance
Word ReadCharAttribute();                             // 08h: attribute << 8 | character
// Service 06h: scroll the rectangle up by lines (0 blanks it) filling with attribute.
void ScrollUp(int lines, Byte attribute, int top, int left, int bottom, int right);
Byte GetVideoMode();                                  // service 0Fh
// Service 01h: start scan line in the high byte (bit 5 hides the cursor), end in the low.
void SetCursorShape(Word shape);

// ---- Keyboard -------------------------------------------------------------
// One key buffer with two views. A poll that finds no key idles until the next
// clock tick or a key (never spinning); pass idle = false for a poll that must
// not wait at all. A read that waits for its key sleeps until one comes.

bool BiosKeyWaiting(bool idle = true);   // interrupt 16h service 01h
// The same poll for a loop whose screen changes by itself only with the time
// of day it shows: without a key it idles until a key or the clock's next
// second, so that the loop wakes once a second and not at every tick.
bool BiosKeyWaitingThisSecond();
Word BiosReadKey();                      // service 00h: waits for a key
bool ConsoleKeyWaiting();                // DOS 0Bh
// DOS 08h: one character without echo, waiting for it; an extended key reads
// as 0 and then its scan code.
int ConsoleReadChar();

// ---- DOS console output ----------------------------------------------------
// Teletype output at the BIOS cursor (CR, LF, BS, BEL and TAB acted on, the
// screen scrolling at the bottom) once the screen is started, plain standard
// output before that.
void ConsoleWrite(const char* text);
void ConsoleWriteChar(char c);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Clock -----------------------------------------------------------------

// Interrupt 1Ah service 0: ticks since midnight. A read that finds the count
// unchanged since the previous read idles until the next tick before it
// returns that (unchanged) count.
std::uint32_t ReadTickCount();
void DosDate(char text[9]);   // "MM/DD/YY"
void DosTime(char text[9]);   // "HH:MM:SS"
// DOS 2Ah and 2Ch at once: the date with its full year, the time to hundredths.
struct DosClock {
    int year, month, day;
    int hour, minute, second, hundredths;
};
DosClock ReadDosClock();

// ---- Interrupts --------------------------------------------------------------

InterruptHandler GetVector(int number);
void SetVector(int number, InterruptHandler handler);
void DisableInterrupts();   // CLI
void EnableInterrupts();    // STI: pending requests are taken at once
// One pass of a count-down wait loop (the IRQ and DMA tests count theirs):
// the processor time it takes, 1 us, like a bus cycle, in which the devices
// act as they do at a port access.
void CountDownPass();

// ---- Bus and conventional memory ---------------------------------------------

Byte InPort(Word port);
void OutPort(Word port, Byte value);
// The byte at a far address of the 1 MB of conventional memory.
volatile Byte* MemoryAt(FarPtr address);

// Bytes on the program's stack segment, for buffers a device writes into.
// They are taken on construction and given back on destruction (last in,
// first out, like locals).
class StackBytes {
   public:
    explicit StackBytes(Word count);
    ~StackBytes();
    StackBytes(const StackBytes&) = delete;
    StackBytes& operator=(const StackBytes&) = delete;
    FarPtr Address() const { return address_; }
    volatile Byte& operator[](Word index) const;

   private:
    FarPtr address_;
    Word count_;
};

// ---- DOS memory ----------------------------------------------------------------

void* AllocateMemory(std::size_t bytes);   // nullptr when there is no room
void FreeMemory(void* block);

// ---- DOS files -------------------------------------------------------------------
// Paths are DOS paths relative to the current directory (".\\tmp\\L0042.bak");
// an existing file is found whatever the case of its name. Modes are "r", "w"
// and "a", text unless "b" follows. Text mode keeps CR LF on disk and a lone LF
// in memory, and 0x1A ends the data on reading. A file opened with "w" is
// written beside the old one and replaces it only when it is closed with every
// byte written, so a crash or a full disk never leaves a half-written file.
// A file opened with "a" whose close returns false is cut back to what it
// held before; one that the open creates is written beside, like "w", and
// appears only at a close that returns true. What is written reaches the
// system at the close (or every 4 KB).
// What is written beside goes into a new file of this process's own, never
// through a name someone left there. Only a regular file is data: a pipe, a
// device or a directory at the path cannot be opened, and an open never waits.
// A file is appended to only when it is the path's own: a symlink at the path,
// or a file with another hard link, cannot be opened with "a".
// A directory is never created.

struct DosFile;
DosFile* OpenFile(const char* path, const char* mode);   // nullptr when it cannot
int ReadByte(DosFile* file);                             // -1 at the end of the data
// DOS 42h for a file opened to read: the position moves offset bytes from
// the start (origin 0), the current position (1) or the end (2). The new
// position, or -1 when it cannot move there.
long SeekFile(DosFile* file, long offset, int origin);
bool WriteBytes(DosFile* file, const void* data, std::size_t count);
bool WriteText(DosFile* file, const char* text);
// False when any data did not reach the disk; a replaced file then stays as it was.
// A true close of a written file has it on the disk, not only with the
// system: its data flushed, then (for a new name) its folder, so that after
// a power cut the file is there with what it held at the close, or as it was.
bool CloseFile(DosFile* file);
// The system's reason why the last open, write or close failed ("No space
// left on device"), for the operator; empty when none failed yet.
const char* FileError();

// ---- The station -------------------------------------------------------------------

// The name this station goes by in its records: a setting of the PC it runs
// on. Cut to fit, NUL-terminated.
void StationName(char* text, std::size_t size);

// ---- Programs and the process ---------------------------------------------------

// Runs NAME from the current directory (no search path, no shell) with the
// argument list (argv[0] first, nullptr last) and the current environment, and
// waits. The exit status, or -1 when the program cannot be started.
int RunProgram(const char* name, const char* const* argv);

// Ends the process. On the host the terminal is put back first.
[[noreturn]] void ExitProcess(int code);

// A stop from outside the program (on the host a signal that ends the
// process: SIGTERM, SIGHUP and the like) comes to this handler, once, with
// the exit code it asks for (128 + the signal), so that the program ends as
// at a stop of its own: what it hooked put back, what it has under way
// saved. The handler ends the process; when it returns, the program is
// already stopping, or holds the stop off until it can take it, and ends
// itself. Without a handler the process just ends.
using StopHandler = void (*)(int exitCode);
void SetStopHandler(StopHandler handler);

}  // namespace pc
