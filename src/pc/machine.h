// The PC that provides the services of pc.h. What both PCs share (the cell
// grid in conventional memory, the BIOS cursor and teletype, the key buffer,
// the vector table, the interrupt flag, DOS files) lives here; what differs
// (time, the terminal or the script, the bus, child programs, ending) is left
// to the host PC and the virtual PC through the protected hooks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace pc {

// A local date and time of day.
struct LocalTime {
    int year;    // four digits
    int month;   // 1..12
    int day;     // 1..31
    std::uint64_t microsOfDay;
};

// Tick arithmetic shared by both clocks.
std::uint32_t TicksAt(std::uint64_t microsOfDay);
std::uint64_t MicrosAtTick(std::uint32_t tick);   // first microsecond of a tick

class Machine {
   public:
    static constexpr std::size_t kMemoryBytes = 1 << 20;
    static constexpr std::size_t kKeyBufferSize = 15;   // as the BIOS buffer holds

    // What ends an idle: the next clock tick (a clock read's wait, which a
    // key does not end), a key or the next tick, a key or the time of day's
    // next second, a key alone. An idle may also end sooner (a signal, a
    // step of the test's operator); its callers look again.
    enum class Until { kTick, kKeyOrTick, kKeyOrSecond, kKey };

    Machine();
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine that the free functions of pc.h call; nullptr uninstalls.
    static void Install(Machine* machine);
    static Machine& Current();

    // --- video
    void SetCursorPosition(int row, int column);
    void GetCursorPosition(int* row, int* column) const;
    void WriteCharAttribute(Byte character, Byte attribute, int count);
    Word ReadCharAttribute();
    void ScrollUp(int lines, Byte attribute, int top, int left, int bottom, int right);
    Byte GetVideoMode() { return VideoMode(); }
    void SetCursorShape(Word shape);
    Word CursorShape() const { return cursorShape_; }
    bool CursorHidden() const { return (cursorShape_ & 0x2000) != 0; }
    // The 80 x 25 cells (character, attribute) that the display shows.
    const Byte* Cells() const;
    Byte CellCharacter(int row, int column) const;
    Byte CellAttribute(int row, int column) const;
    bool ScreenStarted() const { return screenStarted_; }

    // --- keyboard
    bool BiosKeyWaiting(bool idle);
    bool BiosKeyWaitingThisSecond();
    Word BiosReadKey();
    bool ConsoleKeyWaiting();
    int ConsoleReadChar();
    // A key typed at the keyboard; false when the buffer is full.
    bool PushKey(Word code);
    std::size_t KeysWaiting() const { return keyCount_; }

    // --- console
    void ConsoleWriteChar(char c);
    void ConsoleWrite(const char* text);

    // --- clock
    std::uint32_t ReadTickCount();
    void DosDate(char text[9]);
    void DosTime(char text[9]);
    DosClock ReadDosClock();

    // --- the station's name
    virtual std::string StationName() = 0;

    // --- interrupts
    InterruptHandler GetVector(int number) const;
    void SetVector(int number, InterruptHandler handler);
    void DisableInterrupts() { interruptsEnabled_ = false; }
    void EnableInterrupts();
    bool InterruptsEnabled() const { return interruptsEnabled_; }
    // A pass of a count-down loop: a bus cycle's time, then the devices catch up.
    void CountDownPass() {
        BusCycle();
        TimePassed();
    }
    // Runs the handler at the vector now, as the CPU does when it takes an
    // interrupt: flags saved, interrupts disabled, restored on return.
    void Interrupt(int vector);

    // --- bus and memory
    Byte InPort(Word port);
    void OutPort(Word port, Byte value);
    Byte* Memory() { return memory_.get(); }
    volatile Byte* MemoryAt(FarPtr address) { return memory_.get() + Linear(address); }
    FarPtr TakeStackBytes(Word count);
    void GiveBackStackBytes(Word count);
    FarPtr StackPointer() const { return {stackSegment_, stackPointer_}; }
    void SetStackPointer(FarPtr sp) {
        stackSegment_ = sp.segment;
        stackPointer_ = sp.offset;
    }

    // --- DOS
    virtual void* AllocateMemory(std::size_t bytes);
    virtual void FreeMemory(void* block);
    int RunProgram(const char* name, const char* const* argv);
    [[noreturn]] void ExitProcess(int code);
    void SetStopHandler(StopHandler handler) { stopHandler_ = handler; }

    // The host path of a DOS path: backslashes become slashes and every
    // existing component is found whatever its case, the folders on the way
    // among the folders.
    static std::string HostPath(const char* dosPath);
    // The same for a path that names a folder itself.
    static std::string HostFolderPath(const char* dosPath);
    // Removes from dir the temporary files of replacements that never
    // finished (a killed run's); safe only while no other process of the
    // station writes there.
    static void RemoveTemporaryFiles(const std::string& dir);

    // The handlers that the vector table holds when the machine starts.
    static void DefaultPrintScreen();
    static void DefaultCtrlBreak();

   protected:
    // Machine time in microseconds since the machine started.
    virtual std::uint64_t NowMicros() = 0;
    // One bus cycle (1 us) passes.
    virtual void BusCycle() = 0;
    // The local date and time of day now.
    virtual LocalTime Now() = 0;
    // Idles, never spinning, until what is given comes.
    virtual void Idle(Until until) = 0;
    // Take keys that the keyboard has typed meanwhile (no waiting).
    virtual void PollKeyboard() {}
    virtual Byte VideoMode() = 0;
    // The first video service after the mode check takes over the display.
    virtual void StartScreen() {}
    virtual void WriteStandardOutput(const char* text, std::size_t length) = 0;
    // Every character of console output, before and after the screen starts.
    virtual void ConsoleOutputSeen(char c) {}
    virtual void Beep() {}
    virtual Byte PortIn(Word port) = 0;
    virtual void PortOut(Word port, Byte value) = 0;
    // Interrupts were enabled: pending requests may be delivered now.
    virtual void InterruptsNowEnabled() {}
    // Time passed without a bus access: devices whose moment came act now.
    virtual void TimePassed() {}
    virtual int Exec(const std::string& hostPath, const char* const* argv) = 0;
    [[noreturn]] virtual void EndProcess(int code) = 0;
    // The PC ends the program from outside: through its stop handler, once
    // (a handler that returns leaves the end to the program).
    void StopFromOutside(int code);
    // Whether the disk takes these bytes; the virtual PC fills its disk on demand.
    virtual bool DiskAccepts(std::size_t bytes) { return true; }
    // A step of a file's writing that changes the disk, just before it is
    // made: "create", "write", "fsync", "close", "rename" or "fsync dir", with
    // the host path it acts on. The virtual PC can end the process there,
    // or fail a flush as a disk's I/O error would: the errno the step fails
    // with (only the two flushes heed it), 0 to make it.
    virtual int FileStep(const char* step, const std::string& path) { return 0; }
    friend struct DosFile;

    // The cell grid of the current mode, within conventional memory.
    Byte* VideoBytes();
    const Byte* VideoBytes() const;

   private:
    void EnsureScreen();
    void TeletypeOut(Byte c);
    void ScrollWholeScreen();

    std::unique_ptr<Byte[]> memory_;
    bool screenStarted_ = false;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    Word cursorShape_ = 0x0607;
    Byte videoModeCache_ = 0xFF;

    std::array<Word, kKeyBufferSize> keys_{};
    std::size_t keyHead_ = 0;
    std::size_t keyCount_ = 0;
    int pendingScanCode_ = -1;   // the console's second byte of an extended key

    bool tickReadBefore_ = false;
    std::uint32_t lastTickRead_ = 0;

    std::array<InterruptHandler, 256> vectors_{};
    bool interruptsEnabled_ = true;

    StopHandler stopHandler_ = nullptr;
    bool stopAsked_ = false;

    Word stackSegment_ = 0x9000;
    Word stackPointer_ = 0xFFF0;
};

}  // namespace pc
