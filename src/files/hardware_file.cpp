#include "files/hardware_file.h"

#include "pc/pc.h"
#include "shared/fatal_stop.h"
#include "shared/key_wait.h"

namespace {
constexpr const char* kHardwareFile = "hardware.zel";
constexpr pc::Word kMissingWord = 0xFFFF;

// Low byte first; a word cut short by the end of the data reads as 0xFFFF.
pc::Word ReadWord(pc::DosFile* file) {
    int low = pc::ReadByte(file);
    if (low < 0) return kMissingWord;
    int high = pc::ReadByte(file);
    if (high < 0) return kMissingWord;
    return pc::Word(low | (high << 8));
}

void PutWord(pc::Byte* bytes, pc::Word value) {
    bytes[0] = pc::Byte(value & 0xFF);
    bytes[1] = pc::Byte(value >> 8);
}

[[noreturn]] void CannotCreate() {
    pc::ConsoleWrite("\nCannot open a file");
    FatalStop(1);
}
}  // namespace

int ReadHardwareFile() {
    pc::DosFile* file = pc::OpenFile(kHardwareFile, "r");
    if (file) {
        gwIoBase = ReadWord(file);
        gwDmaChannel = ReadWord(file);
        gwIrq = ReadWord(file);
        gwJoyMidiTest = ReadWord(file);
        gwLineInTest = ReadWord(file);
        gwFmTest = ReadWord(file);
        if (gwLineInTest > 1) gwLineInTest = 0;
        if (gwFmTest > 1) gwFmTest = 0;
    } else {
        pc::ConsoleWrite("Warning : Cannot Find Hardware Information File\n");
        pc::ConsoleWrite("Creating A Default File\n");
        pc::ConsoleWrite("Press Any Key To Continue\n");
        WaitForKey();
        file = pc::OpenFile(kHardwareFile, "w");
        if (!file) CannotCreate();
        gwIoBase = 0x220;
        gwDmaChannel = 1;
        gwIrq = 7;
        gwJoyMidiTest = 0;
        pc::Byte bytes[12];
        PutWord(bytes + 0, gwIoBase);
        PutWord(bytes + 2, gwDmaChannel);
        PutWord(bytes + 4, gwIrq);
        PutWord(bytes + 6, gwJoyMidiTest);
        PutWord(bytes + 8, gwLineInTest);
        PutWord(bytes + 10, gwFmTest);
        // The file is made only at its close: a write or a close that fails
        // (a full disk, a folder of its name) leaves it as missing as an
        // open that fails, and is the same stop.
        bool written = pc::WriteBytes(file, bytes, sizeof bytes);
        if (!pc::CloseFile(file) || !written) CannotCreate();
        file = nullptr;
    }
    int closed = file == nullptr || pc::CloseFile(file) ? 0 : -1;

    // Any other base gives index 0: the chip is then addressed at 0x220.
    gwBaseIndex = 0;
    if (gwIoBase == 0x230) gwBaseIndex = 1;
    if (gwIoBase == 0x240) gwBaseIndex = 2;
    if (gwIoBase == 0x250) gwBaseIndex = 3;
    return closed;
}
