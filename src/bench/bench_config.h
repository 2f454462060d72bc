// What the bench is made of: the board and where it sits, the plug on its
// connector, the faults it has, and where the port trace goes. A default
// BenchConfig is the healthy bench: a board at 0x220, IRQ 7, DMA 1, in an
// extender card at port 0x300, with the loop-back plug and no fault.
//
// The same settings are read from a bench file (bench.ini):
//   [board]    present = yes/no, base, irq, dma (a number or none)
//   [fixture]  present = yes/no, port
//   [plug]     type = loopback/none
//   [faults]   name = value, one line per fault (FaultTable below)
//   [trace]    file = a file every port access is appended to
// with ';' comments, numbers in decimal or 0x hex, and yes/no. The sample
// docs/bench.ini lists every setting with its meaning and default.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace bench {

using Setting = std::int64_t;
constexpr Setting kNone = -1;  // "none" where a setting allows it

struct BoardConfig {
    bool present = true;  // no: an empty slot, or no board in the PC
    std::uint16_t base = 0x220;
    int irq = 7;  // 5, 7, 9 or 10
    int dma = 1;  // 0, 1, 3 or kNone

    bool operator==(const BoardConfig&) const = default;
};

struct FixtureConfig {
    bool present = true;  // no: the board sits directly in the PC
    std::uint16_t port = 0x300;

    bool operator==(const FixtureConfig&) const = default;
};

enum class PlugType { kLoopback, kNone };

// Every way the bench can misbehave, a section per device: each device
// receives its own section only. The defaults are a healthy bench. Counts
// start at 1 and 0 means "never". Each field has a name in FaultTable().

// The board: the chip's command interface, its interrupt and DMA lines, FIFO
// and mixer, and its failures that come late, part way or elsewhere.
struct BoardFaults {
    Setting resetReply = 0xAA;
    Setting resetReplyFrom = 1;
    Setting noReply = 0;
    Setting busyPolls = 0;
    Setting busyAlways = 0;
    Setting versionMajor = 4;
    Setting versionMinor = 5;
    Setting idByte1 = 0x44;
    Setting idByte2 = 0x5A;
    Setting romBadByte = 0;
    Setting registerA4 = 0x00;
    Setting registerA5 = 0xF8;
    Setting registerB4 = 0xFF;
    Setting speakerStuckOff = 0;
    Setting irqNone = 0;
    Setting irqDrop = 0;
    Setting irqExtra = 0;
    Setting dmaNoRequest = 0;
    Setting dmaBadAnswer = 0;
    Setting fifoDropByte = 0;
    Setting fifoAlterByte = 0;
    Setting fifoFlagStuck = 0;
    Setting fifoFlagStuckAfter = 0;
    Setting mixerRegister = 0;
    Setting mixerValue = 0;
    Setting busyFrom = 0;
    Setting irqLateMicros = 0;
    Setting dmaLateMicros = 0;
    Setting irqOtherLine = kNone;
    Setting dmaOtherChannel = kNone;
    Setting midiModeIgnored = 0;
    Setting mixerNoReset = 0;

    bool operator==(const BoardFaults&) const = default;
};

// The extender card: its slot's supply.
struct FixtureFaults {
    Setting slotNoPower = 0;
    Setting slotStaysPowered = 0;

    bool operator==(const FixtureFaults&) const = default;
};

// The plug on the connector: its buttons, axis loads and MIDI loop.
struct PlugFaults {
    Setting buttonsOpen = 0;
    Setting buttonsOpenFrom = 0;
    Setting joy1XMicros = 426;
    Setting joy1YMicros = 430;
    Setting joy2XMicros = 428;
    Setting joy2YMicros = 432;
    Setting midiLostBits = 0;
    Setting midiLostFrom = 0;

    bool operator==(const PlugFaults&) const = default;
};

struct Faults {
    BoardFaults board;
    FixtureFaults fixture;
    PlugFaults plug;

    bool operator==(const Faults&) const = default;
};

enum class ValueKind {
    kFlag,    // yes/no (or 1/0)
    kByte,    // 0..255
    kCount,   // 0..0xFFFFFFFF
    kMask4,   // 0..15
    kMicros,  // machine time in microseconds
    kTimer,   // microseconds, or none: the timer never ends
    kIrqLine,     // 5, 7, 9 or 10, or none
    kDmaChannel,  // 0, 1 or 3, or none
};

// A fault's field in its device's section.
using FaultField =
    std::variant<Setting BoardFaults::*, Setting FixtureFaults::*, Setting PlugFaults::*>;

struct FaultInfo {
    const char* name;
    FaultField field;
    ValueKind kind;
    const char* meaning;

    // The fault's value within a bench's faults.
    Setting& In(Faults& faults) const;
    Setting In(const Faults& faults) const;
};

// Every fault by name, in the order the sample bench file lists them.
std::span<const FaultInfo> FaultTable();

struct BenchConfig {
    BoardConfig board;
    FixtureConfig fixture;
    PlugType plug = PlugType::kLoopback;
    Faults faults;
    std::string traceFile;  // empty: no trace file

    // Sets a fault by its bench-file name. False, with the reason in *error,
    // for an unknown name or a value outside the fault's range.
    bool SetFault(std::string_view name, Setting value, std::string* error = nullptr);
    // The value of a fault by name; nullopt for an unknown name.
    std::optional<Setting> Fault(std::string_view name) const;

    // One `name = value` line of a section, value as written in a bench file.
    // False with the reason ("unknown fault 'x'") in *error.
    bool Set(std::string_view section, std::string_view name, std::string_view value,
             std::string* error);

    bool operator==(const BenchConfig&) const = default;
};

// Reads a bench file's text into *config, starting from the default bench.
// On a line it does not understand: false, *config untouched, and *error a
// one-line message "FILE:LINE: reason naming the word".
bool ParseBench(std::string_view text, const std::string& fileName, BenchConfig* config,
                std::string* error);

// Reads the bench file at path. A missing file is the default bench (true).
bool LoadBenchFile(const std::string& path, BenchConfig* config, std::string* error);

}  // namespace bench
