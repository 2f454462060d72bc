/*
 * Emulates what a DOS program expects of a PC: text video, keyboard, console, clock, interrupt
 * vectors, ports and stack pointer, over one block of memory. Install must name a machine before
 * Current is called, which aborts otherwise. Console output goes to standard output until the
 * first screen call runs EnsureScreen; from then on TeletypeOut puts it into video memory at the
 * cursor those calls share. Keys pass from PushKey through a ring buffer to BiosReadKey, and from
 * there to ConsoleReadChar.
 */
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// Not owned: Install only stores the pointer, and the destructor clears it if it still points at
// the dying machine.
Machine* installed = nullptr;

// The BIOS counts 0x1800B0 ticks a day, 0 to 0x1800AF.
constexpr std::uint64_t kTickNumerator = 0x1800B0;
constexpr std::uint64_t kTickDenominator = 86400ull * 1000000;

// A segment counts in units of 16 bytes, so the shift gives an index into memory_: segment 0x1234
// starts at byte 0x12340.
constexpr std::uint32_t kMonoVideo = std::uint32_t(kMonoVideoSegment) << 4;
constexpr std::uint32_t kColorVideo = std::uint32_t(kColorVideoSegment) << 4;

}  // namespace

// Rounds down. The product fits in 64 bits for any time of day: the last microsecond, 86399999999,
// gives 0x1800AF.
std::uint32_t TicksAt(std::uint64_t microsOfDay) {
    return std::uint32_t(microsOfDay * kTickNumerator / kTickDenominator);
}

// Rounds up, to the first microsecond at which TicksAt gives this tick. Tick 1 starts at 54925.49,
// so the result is 54926; at 54925 TicksAt still gives 0.
std::uint64_t MicrosAtTick(std::uint32_t tick) {
    return (std::uint64_t(tick) * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}

Machine::Machine() : memory_(new Byte[kMemoryBytes]()) {
    vectors_.fill(nullptr);
    vectors_[0x05] = &Machine::DefaultPrintScreen;
    vectors_[0x23] = &Machine::DefaultCtrlBreak;
    // Both video areas are blanked, since VideoBytes picks one by the mode at each call and either
    // may be shown first.
    for (int i = 0; i < kRows * kColumns; ++i) {
        memory_[kColorVideo + 2 * i] = ' ';
        memory_[kColorVideo + 2 * i + 1] = 0x07;
        memory_[kMonoVideo + 2 * i] = ' ';
        memory_[kMonoVideo + 2 * i + 1] = 0x07;
    }
}

Machine::~Machine() {
    if (installed == this) installed = nullptr;
}

void Machine::Install(Machine* machine) { installed = machine; }

Machine& Machine::Current() {
    if (!installed) std::abort();   // a station call without a PC is a programming error
    return *installed;
}

// ---- video ------------------------------------------------------------------

Byte* Machine::VideoBytes() {
    return memory_.get() + (VideoMode() == 7 ? kMonoVideo : kColorVideo);
}

const Byte* Machine::VideoBytes() const {
    return const_cast<Machine*>(this)->VideoBytes();
}

const Byte* Machine::Cells() const { return VideoBytes(); }

// Neither this nor CellAttribute checks its range: row and column must lie on the screen. A cell
// is two bytes, character first, then attribute.
Byte Machine::CellCharacter(int row, int column) const {
    return VideoBytes()[(row * kColumns + column) * 2];
}

Byte Machine::CellAttribute(int row, int column) const {
    return VideoBytes()[(row * kColumns + column) * 2 + 1];
}

void Machine::EnsureScreen() {
    if (screenStarted_) return;
    // Set before the call, so that a screen call made from inside StartScreen does not start it
    // again.
    screenStarted_ = true;
    StartScreen();
}

// Stored unchecked. The methods that read or write at the cursor test the range themselves and
// leave memory alone when it is off the screen.
void Machine::SetCursorPosition(int row, int column) {
    EnsureScreen();
    cursorRow_ = row;
    cursorColumn_ = column;
}

void Machine::GetCursorPosition(int* row, int* column) const {
    *row = cursorRow_;
    *column = cursorColumn_;
}

void Machine::WriteCharAttribute(Byte character, Byte attribute, int count) {
    EnsureScreen();
    if (cursorRow_ < 0 || cursorRow_ >= kRows || cursorColumn_ < 0 || cursorColumn_ >= kColumns)
        return;
    // Copies run on along the screen from the cursor, as in the BIOS.
    int cell = cursorRow_ * kColumns + cursorColumn_;
    Byte* video = VideoBytes();
    for (int i = 0; i < count && cell < kRows * kColumns; ++i, ++cell) {
        video[cell * 2] = character;
        video[cell * 2 + 1] = attribute;
    }
}

Word Machine::ReadCharAttribute() {
    EnsureScreen();
    if (cursorRow_ < 0 || cursorRow_ >= kRows || cursorColumn_ < 0 || cursorColumn_ >= kColumns)
        return 0;
    const Byte* cell = VideoBytes() + (cursorRow_ * kColumns + cursorColumn_) * 2;
    // Attribute in the high byte, character in the low: 'A' with attribute 0x07 gives 0x0741.
    return Word(cell[1] << 8 | cell[0]);
}

void Machine::ScrollUp(int lines, Byte attribute, int top, int left, int bottom, int right) {
    EnsureScreen();
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom >= kRows) bottom = kRows - 1;
    if (right >= kColumns) right = kColumns - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;   // 0 blanks the whole window
    Byte* video = VideoBytes();
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            Byte* cell = video + (row * kColumns + column) * 2;
            int source = row + lines;
            if (source <= bottom) {
                const Byte* from = video + (source * kColumns + column) * 2;
                cell[0] = from[0];
                cell[1] = from[1];
            } else {
                cell[0] = ' ';
                cell[1] = attribute;
            }
        }
    }
}

void Machine::SetCursorShape(Word shape) {
    EnsureScreen();
    cursorShape_ = shape;
}

// ---- keyboard -----------------------------------------------------------------

bool Machine::PushKey(Word code) {
    if (keyCount_ == kKeyBufferSize) {
        Beep();   // the BIOS beeps at a full buffer and drops the key
        return false;
    }
    // The free slot follows from head and count, modulo the size. Keeping a count tells a full
    // ring from an empty one, where head and free slot coincide in both cases.
    keys_[(keyHead_ + keyCount_) % kKeyBufferSize] = code;
    ++keyCount_;
    return true;
}

bool Machine::BiosKeyWaiting(bool idle) {
    PollKeyboard();
    // Waits at most once and then looks at the count again, so the answer may still be false.
    if (keyCount_ == 0 && idle) Idle(Until::kKeyOrTick);
    return keyCount_ != 0;
}

bool Machine::BiosKeyWaitingThisSecond() {
    PollKeyboard();
    if (keyCount_ == 0) Idle(Until::kKeyOrSecond);
    return keyCount_ != 0;
}

Word Machine::BiosReadKey() {
    // Nothing but the key ends this wait, so no tick needs to wake it.
    PollKeyboard();
    while (keyCount_ == 0) {
        Idle(Until::kKey);
        PollKeyboard();
    }
    Word code = keys_[keyHead_];
    keyHead_ = (keyHead_ + 1) % kKeyBufferSize;
    --keyCount_;
    return code;
}

bool Machine::ConsoleKeyWaiting() { return pendingScanCode_ >= 0 || BiosKeyWaiting(true); }

// A key whose low byte is 0 takes two reads: code 0x3B00 returns 0 first, then 0x3B from
// pendingScanCode_, where -1 means nothing is pending.
int Machine::ConsoleReadChar() {
    if (pendingScanCode_ >= 0) {
        int scan = pendingScanCode_;
        pendingScanCode_ = -1;
        return scan;
    }
    Word code = BiosReadKey();
    int character = code & 0xFF;
    if (character == 0) pendingScanCode_ = code >> 8;
    return character;
}

// ---- console ------------------------------------------------------------------

void Machine::ConsoleWrite(const char* text) {
    while (*text) ConsoleWriteChar(*text++);
}

void Machine::ConsoleWriteChar(char c) {
    ConsoleOutputSeen(c);
    if (!screenStarted_) {
        WriteStandardOutput(&c, 1);
        return;
    }
    // The blank comes before the test, so a tab at column 8 goes on to 16. Near the right edge the
    // wrap to column 0 ends the loop.
    if (c == '\t') {
        // DOS expands a tab into blanks up to the next multiple of eight.
        do TeletypeOut(' ');
        while (cursorColumn_ % 8 != 0);
        return;
    }
    TeletypeOut(Byte(c));
}

void Machine::ScrollWholeScreen() {
    Byte* video = VideoBytes();
    // The new bottom line takes its attribute from the last cell, read before the move overwrites
    // anything.
    Byte fill = video[((kRows - 1) * kColumns + kColumns - 1) * 2 + 1];
    std::memmove(video, video + kColumns * 2, (kRows - 1) * kColumns * 2);
    for (int column = 0; column < kColumns; ++column) {
        video[((kRows - 1) * kColumns + column) * 2] = ' ';
        video[((kRows - 1) * kColumns + column) * 2 + 1] = fill;
    }
}

// BIOS teletype: the character goes into the cell under the cursor, which
// keeps its attribute, and the cursor moves on.
void Machine::TeletypeOut(Byte c) {
    switch (c) {
        case '\r':
            cursorColumn_ = 0;
            return;
        // Only the row changes; the column stays until a '\r' comes.
        case '\n':
            if (++cursorRow_ >= kRows) {
                cursorRow_ = kRows - 1;
                ScrollWholeScreen();
            }
            return;
        case '\b':
            if (cursorColumn_ > 0) --cursorColumn_;
            return;
        case 7:
            Beep();
            return;
        default:
            break;
    }
    if (cursorRow_ >= 0 && cursorRow_ < kRows && cursorColumn_ >= 0 && cursorColumn_ < kColumns)
        VideoBytes()[(cursorRow_ * kColumns + cursorColumn_) * 2] = c;
    // The cursor wraps as soon as the last column is filled, so a character in the bottom right
    // cell scrolls the screen at once.
    if (++cursorColumn_ >= kColumns) {
        cursorColumn_ = 0;
        if (++cursorRow_ >= kRows) {
            cursorRow_ = kRows - 1;
            ScrollWholeScreen();
        }
    }
}

// ---- clock ----------------------------------------------------------------------

std::uint32_t Machine::ReadTickCount() {
    std::uint32_t ticks = TicksAt(Now().microsOfDay);
    // tickReadBefore_ keeps the first read from idling on a chance match. After the wait the old
    // tick is still returned; the next call sees the new one.
    if (tickReadBefore_ && ticks == lastTickRead_) {
        // A program that polls the clock spends the rest of the tick here.
        Idle(Until::kTick);
    }
    tickReadBefore_ = true;
    lastTickRead_ = ticks;
    return ticks;
}

void Machine::DosDate(char text[9]) {
    LocalTime now = Now();
    // The remainders hold each field to two digits, so text plus terminator exactly fills the 9
    // bytes.
    std::snprintf(text, 9, "%02u/%02u/%02u", unsigned(now.month) % 100, unsigned(now.day) % 100,
                  unsigned(now.year) % 100);
}

void Machine::DosTime(char text[9]) {
    std::uint64_t seconds = Now().microsOfDay / 1000000;
    std::snprintf(text, 9, "%02u:%02u:%02u", unsigned(seconds / 3600 % 24),
                  unsigned(seconds / 60 % 60), unsigned(seconds % 60));
}

DosClock Machine::ReadDosClock() {
    // One reading serves date and time, so they cannot straddle midnight. 4710925 hundredths come
    // apart as 13:05:09.25.
    LocalTime now = Now();
    std::uint64_t centis = now.microsOfDay / 10000;
    return {now.year,
            now.month,
            now.day,
            int(centis / 360000 % 24),
            int(centis / 6000 % 60),
            int(centis / 100 % 60),
            int(centis % 100)};
}

// ---- interrupts -------------------------------------------------------------------

InterruptHandler Machine::GetVector(int number) const { return vectors_[number & 0xFF]; }

void Machine::SetVector(int number, InterruptHandler handler) { vectors_[number & 0xFF] = handler; }

void Machine::EnableInterrupts() {
    // InterruptsNowEnabled runs only on a real change from disabled to enabled.
    if (interruptsEnabled_) return;
    interruptsEnabled_ = true;
    InterruptsNowEnabled();
}

void Machine::Interrupt(int vector) {
    InterruptHandler handler = vectors_[vector & 0xFF];
    // The handler runs with interrupts off, and the caller's state returns afterwards even if the
    // handler enabled them. An empty vector just skips the call.
    bool wasEnabled = interruptsEnabled_;
    interruptsEnabled_ = false;
    if (handler) handler();
    // IRET restores the flags; what is pending may come in now.
    interruptsEnabled_ = wasEnabled;
    if (wasEnabled) InterruptsNowEnabled();
}

void Machine::DefaultPrintScreen() {}

void Machine::DefaultCtrlBreak() {
    // DOS ends the program that did not take over Ctrl-Break.
    Current().ExitProcess(0x03);
}

// ---- bus and memory ------------------------------------------------------------------

Byte Machine::InPort(Word port) {
    BusCycle();
    return PortIn(port);
}

void Machine::OutPort(Word port, Byte value) {
    BusCycle();
    PortOut(port, value);
}

FarPtr Machine::TakeStackBytes(Word count) {
    // The stack grows downwards and wraps at 16 bits: taking 4 bytes at 0x0002 gives 0xFFFE.
    // GiveBackStackBytes must get the same count, in reverse order of taking.
    stackPointer_ = Word(stackPointer_ - count);
    return {stackSegment_, stackPointer_};
}

void Machine::GiveBackStackBytes(Word count) { stackPointer_ = Word(stackPointer_ + count); }

// ---- DOS ---------------------------------------------------------------------------------

void* Machine::AllocateMemory(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void Machine::FreeMemory(void* block) { std::free(block); }

int Machine::RunProgram(const char* name, const char* const* argv) {
    std::string path = HostPath(name);
    // A bare file name gets "./" in front, so Exec receives a path with a slash in it.
    if (path.find('/') == std::string::npos) path = "./" + path;
    return Exec(path, argv);
}

void Machine::ExitProcess(int code) {
    EndProcess(code);
    std::abort();   // EndProcess never comes back
}

void Machine::StopFromOutside(int code) {
    if (stopAsked_) return;
    // Set before the handler runs, so a second request, even from within the handler, is ignored.
    stopAsked_ = true;
    // ExitProcess does not return, so the null handler is never called below.
    if (stopHandler_ == nullptr) ExitProcess(code);
    stopHandler_(code);
}

}  // namespace pc
