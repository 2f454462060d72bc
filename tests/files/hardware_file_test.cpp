/*
 * Checks how the words of hardware.zel reach the station's globals, and what happens when the file
 * is missing or can't be created. The tests build a VirtualPc first, because the file names are
 * relative to the directory it provides, then prepare files and script the operator's keys.
 * Station code runs inside pc.Run, whose result tells a normal return from a stop with an exit
 * code. Afterwards the globals, the console text and the files on disk are compared.
 */
#include "files/hardware_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/startup.h"
#include "shell/vectors.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Six 16-bit words, low byte first: 0x20, 0x02 is base 0x220, then DMA 1, IRQ 7 and three options
// at 0.
const Bytes kDefaultFile = {0x20, 0x02, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr const char* kWarning =
    "Warning : Cannot Find Hardware Information File\n"
    "Creating A Default File\n"
    "Press Any Key To Continue\n";

// Binary mode keeps the bytes as given. A translating stream could alter the CR, LF and 0x1A bytes
// that the cases depend on.
void WriteFile(const Bytes& bytes) {
    std::ofstream out("hardware.zel", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const char* name) {
    std::string bytes = vpc::FileBytes(name);
    return Bytes(bytes.begin(), bytes.end());
}

// The globals in the order of the file's six words, then baseIndex, which isn't in the file but
// follows from the base: 0x220 to 0x250 give 0 to 3, and the unknown bases 0x260 and 0x20D give 0.
struct TestSetup {
    pc::Word ioBase, dma, irq, joyMidi, lineIn, fm, baseIndex;
    bool operator==(const TestSetup&) const = default;
};

// Prints in hex, so IRQ 10 appears as "a" in a failure message.
std::ostream& operator<<(std::ostream& out, const TestSetup& s) {
    return out << std::hex << "{" << s.ioBase << " " << s.dma << " " << s.irq << " " << s.joyMidi
               << " " << s.lineIn << " " << s.fm << " index " << s.baseIndex << "}";
}

// The order here must match the members of TestSetup, as the values are assigned by position.
TestSetup Loaded() {
    return {gwIoBase, gwDmaChannel, gwIrq, gwJoyMidiTest, gwLineInTest, gwFmTest, gwBaseIndex};
}

// Text mode turns CR LF into LF and ends the data at 0x1A. In the IRQ 10 row the bytes 0x0D, 0x0A,
// 0x00 become 0x0A, 0x00, which is the word 10, and the words after it move up by one byte.
TEST(HardwareFile, AGivenFileReadsThroughTextMode) {
    // A word the file doesn't hold in full reads as 0xFFFF. Line-in and FM values other than 0 and
    // 1 are then corrected to 0, while joyMidi keeps what it got. That is why the empty file gives
    // four words of 0xFFFF followed by zeros.
    struct Case {
        const char* name;
        Bytes file;
        TestSetup expected;
    } cases[] = {
        {"the default file", kDefaultFile, {0x220, 1, 7, 0, 0, 0, 0}},
        {"empty", {}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}},
        {"base 0x230, all options on",
         {0x30, 0x02, 0x03, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00},
         {0x230, 3, 5, 1, 1, 1, 1}},
        {"base 0x240", {0x40, 0x02, 0x00, 0x00, 0x09, 0x00}, {0x240, 0, 9, 0xFFFF, 0, 0, 2}},
        {"base 0x250", {0x50, 0x02}, {0x250, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 3}},
        {"unknown base 0x260",
         {0x60, 0x02, 0x01, 0x00, 0x07, 0x00},
         {0x260, 1, 7, 0xFFFF, 0, 0, 0}},
        {"options of 2: joystick/MIDI stays on, the others are corrected",
         {0x20, 0x02, 0x01, 0x00, 0x07, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00},
         {0x220, 1, 7, 2, 0, 0, 0}},
        {"options of 0xFFFF",
         {0x20, 0x02, 0x01, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x220, 1, 7, 0xFFFF, 0, 0, 0}},
        {"IRQ 10 as a text-mode writer stores it",
         {0x20, 0x02, 0x01, 0x00, 0x0D, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         {0x220, 1, 10, 0, 1, 0, 0}},
        {"IRQ 10 plain",
         {0x20, 0x02, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
         {0x220, 1, 10, 0, 0, 1, 0}},
        {"a CR without LF is kept",
         {0x0D, 0x02, 0x0D, 0x00},
         {0x20D, 0x0D, 0xFFFF, 0xFFFF, 0, 0, 0}},
        {"0x1A ends the data",
         {0x20, 0x02, 0x1A, 0x00, 0x07, 0x00, 0x00, 0x00},
         {0x220, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}},
        {"a word cut short", {0x20, 0x02, 0x01}, {0x220, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vpc::VirtualPc pc;
        WriteFile(c.file);
        // Starts at 1 so that the 0 expected below can only come from ReadHardwareFile.
        int closed = 1;
        EXPECT_EQ(pc.Run([&] { closed = ReadHardwareFile(); }), vpc::VirtualPc::kReturned);
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(Loaded(), c.expected);
        EXPECT_EQ(ReadFile("hardware.zel"), c.file);  // never rewritten
        // No warning even for an empty or cut file: only a file that can't be opened counts as
        // missing.
        EXPECT_EQ(pc.Console(), "");
    }
}

TEST(HardwareFile, AMissingFileIsCreatedWithTheDefaultsAfterTheWarningAndAKey) {
    struct Case {
        const char* name;
        pc::Word key;
    } cases[] = {{"a letter", pc::key::ForChar('x')}, {"an extended key", pc::key::kDown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vpc::VirtualPc pc;
        // Shows that the scripted step ran. Without it, the checks inside the step could be
        // skipped unnoticed.
        bool waited = false;
        pc.op()
            .AfterTicks(5)
            .Do([&](vpc::VirtualPc& pc) {
                EXPECT_EQ(pc.Console(), kWarning);  // shown before the key
                EXPECT_FALSE(std::filesystem::exists("hardware.zel"));
                waited = true;
            })
            .Press(c.key);
        int closed = 1;
        bool keyLeft = true;
        EXPECT_EQ(pc.Run([&] {
            closed = ReadHardwareFile();
            // Asked inside Run, directly after the reader returns, so that an unread second half
            // of an extended key would still be found.
            keyLeft = pc::ConsoleKeyWaiting();
        }),
                  vpc::VirtualPc::kReturned);
        EXPECT_TRUE(waited);
        EXPECT_FALSE(keyLeft);  // the whole key was taken, scan code and all
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(pc.Console(), kWarning);
        EXPECT_EQ(ReadFile("hardware.zel"), kDefaultFile);
        EXPECT_EQ(Loaded(), (TestSetup{0x220, 1, 7, 0, 0, 0, 0}));
    }
}

TEST(HardwareFile, AFileThatCannotBeCreatedStopsWithTheVectorsBack) {
    vpc::VirtualPc pc;
    // A current directory that no longer exists: nothing can be opened in it.
    std::filesystem::create_directory("gone");
    // POSIX lets a process stay in a directory that has been removed, but no file can be created
    // there. The removal goes through the parent because the directory is already the current one.
    std::filesystem::current_path("gone");
    std::filesystem::remove("../gone");
    // Both vectors are noted before HookVectors runs, to compare with what stands after the stop.
    pc::InterruptHandler printScreen = pc.GetVector(0x05);
    pc::InterruptHandler ctrlBreak = pc.GetVector(0x23);
    pc.op().AfterTicks(1).Type(" ");
    bool returned = false;
    int code = pc.Run([&] {
        HookVectors();
        ReadHardwareFile();
        // Reached only if ReadHardwareFile comes back. The stop ends the run from inside it, so
        // returned must stay false.
        returned = true;
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.Console(), std::string(kWarning) + "\nCannot open a file");
    EXPECT_EQ(pc.GetVector(0x05), printScreen);
    EXPECT_EQ(pc.GetVector(0x23), ctrlBreak);
}

// The default file fails at its write (a full disk) or at its close (a
// folder of its name, which the new file cannot be renamed over): the same
// stop as an open that fails, and no file is left.
TEST(HardwareFile, ADefaultFileThatDoesNotReachTheDiskStops) {
    for (bool folder : {false, true}) {
        vpc::VirtualPc pc;
        // The default file is 12 bytes long, so a disk that fills after 5 cuts it within its third
        // word.
        if (folder)
            std::filesystem::create_directory("hardware.zel");
        else
            pc.FillDiskAfter(5);
        pc.op().AfterTicks(1).Type(" ");
        bool returned = false;
        int code = pc.Run([&] {
            ReadHardwareFile();
            returned = true;
        });
        EXPECT_EQ(code, 1) << folder;
        EXPECT_FALSE(returned) << folder;
        EXPECT_EQ(pc.Console(), std::string(kWarning) + "\nCannot open a file") << folder;
        EXPECT_EQ(std::filesystem::is_directory("hardware.zel"), folder);
        EXPECT_EQ(std::filesystem::exists("hardware.zel"), folder);
        // Counts the directory's entries, so a temporary file left under another name would be
        // noticed: four folders, and a fifth entry when hardware.zel is itself a folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                                std::filesystem::directory_iterator()),
                  folder ? 5 : 4)
            << "only the station's folders " << (folder ? "and hardware.zel" : "");
    }
}

TEST(HardwareFile, StartUpWarnsOnThePlainConsoleBeforeTheScreenStarts) {
    vpc::VirtualPc pc;
    pc.ConfigureBench([] {
        bench::BenchConfig config;
        config.fixture.present = false;
        return config;
    }());
    // False until the scripted step sets it, so the check after the run also proves that the step
    // took place.
    bool blank = false;
    pc.op()
        .AfterTicks(2)
        .Do([&](vpc::VirtualPc& pc) {
            blank = !pc.ScreenContains("Detecting") && !pc.ScreenContains("Warning");
            EXPECT_EQ(pc.Console(), kWarning);
        })
        .Type("k")
        .When("Please select the choice.")
        .Type("q");
    // The "k" answers the warning and the "q" answers the choice prompt, which ends the station
    // with code 0.
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_TRUE(blank);
    EXPECT_EQ(ReadFile("hardware.zel"), kDefaultFile);
}

}  // namespace
