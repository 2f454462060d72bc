// hwsetup.exe run as a process in a station directory, and what the station's
// own reader of hardware.zel then makes of the file, on the virtual PC.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/hardware_file.h"
#include "files/station_settings_file.h"
#include "process.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "testrun/status_panel.h"

namespace {

using toolstest::FolderEntries;
using toolstest::Launch;
using toolstest::Process;
using toolstest::FileBytes;
using toolstest::WriteFile;

// Six little-endian 16-bit words in the order of LoadedWords: 20 02 is 0x220, 01 00 is DMA 1, 07
// 00 is IRQ 7, then three option words of 0. The explicit length of 12 is needed because the bytes
// hold zeros; without it the string would end after its third byte.
const std::string kDefaultFile("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);
const std::string kAllOn("\x20\x02\x01\x00\x07\x00\x01\x00\x01\x00\x01\x00", 12);

// The words the station loads from the file.
struct LoadedWords {
    // The order matters: the test tables fill this struct by position and StationReads copies the
    // station's globals in the same order, so {0x250, 3, 10, 0, 0, 0} means DMA 3 and IRQ 10.
    // Swapping two members here would quietly swap what the tables expect.
    pc::Word ioBase, dma, irq, joyMidi, lineIn, fm;
    bool operator==(const LoadedWords&) const = default;
};

// googletest calls this when a comparison fails. std::hex stays in force for all six words, so IRQ
// 10 is printed as "a".
void PrintTo(const LoadedWords& s, std::ostream* os) {
    *os << std::hex << "{base " << s.ioBase << " dma " << s.dma << " irq " << s.irq << " options "
        << s.joyMidi << " " << s.lineIn << " " << s.fm << "}";
}

// What the station makes of hardware.zel in the current directory: the words,
// its setup lines (rows 21 to 23 on the left, 20 to 22 on the right, trailing
// blanks dropped) and anything it said on the console.
struct StationView {
    LoadedWords setup;
    // Six entries, the left column's three before the right column's three. The tests compare them
    // index by index with what hwsetup prints, so this order has to follow hwsetup's.
    std::vector<std::string> lines;
    std::string console;
};

// Drops trailing blanks only. A row that is all blanks becomes the empty string, which
// HwsetupShows takes as "the station drew nothing here"; the check for empty comes first because
// back() on an empty string is undefined.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Lets the station's own code load and draw the file, so the expectations come from the reader
// hwsetup has to agree with. It reads from the current directory, so hwsetup must have run there
// first. The screen is cleared before drawing so that the rows hold nothing from earlier.
StationView StationReads(vpc::VirtualPc& pc) {
    StationView view;
    EXPECT_EQ(pc.Run([] {
        ReadHardwareFile();
        ClearScreen(0);
        ShowSetup();
    }),
              vpc::VirtualPc::kReturned);
    // The loaded words live in globals, which the next read replaces, so they are copied into the
    // view at once.
    view.setup = {gwIoBase, gwDmaChannel, gwIrq, gwJoyMidiTest, gwLineInTest, gwFmTest};
    for (int row : {21, 22, 23}) view.lines.push_back(Trimmed(pc.Text(row, 3, 33)));
    for (int row : {20, 21, 22}) view.lines.push_back(Trimmed(pc.Text(row, 43, 32)));
    view.console = pc.Console();
    return view;
}

// Without further changes the process runs in the directory that is current at the time of this
// call. Tests that work in a TempFolder overwrite launch.directory afterwards; the ones that share
// files with the virtual PC leave it alone.
Launch Hwsetup(std::vector<std::string> arguments) {
    Launch launch;
    launch.program = ZQ_HWSETUP;
    launch.argv = {"hwsetup.exe"};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.directory = std::filesystem::current_path().string();
    return launch;
}

// The setting lines hwsetup printed ("  LABEL             : VALUE"), without
// their indent, under the first heading (hardware.zel's), or under the first
// heading that holds the given text.
std::vector<std::string> ShownLines(const std::string& output, const std::string& heading = "") {
    // headings and blocks grow together: blocks[i] holds the setting lines printed under
    // headings[i].
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> blocks;
    std::size_t at = 0;
    while (at < output.size()) {
        // A last line without a newline still counts: end is then the size of the output, and at =
        // end + 1 ends the loop.
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        // A setting line is indented by two blanks and has its first ": " at column 20, after an
        // 18-character label: "JOYSTICK/MIDI TEST" fills those 18 exactly, and "SERIAL NUMBERS" is
        // padded to them.
        if (line.rfind("  ", 0) == 0 && line.find(": ") == 20) {
            if (!blocks.empty()) blocks.back().push_back(line.substr(2));
        } else {
            // Whatever is not a setting line opens a new block, a blank line too, so settings are
            // found only if they follow their heading directly.
            headings.push_back(line);
            blocks.emplace_back();
        }
        at = end + 1;
    }
    // The first heading that matches decides, even if its block is empty. No match gives an empty
    // list, which the callers' comparisons with the expected lines then report.
    for (std::size_t i = 0; i < headings.size(); ++i)
        if (headings[i].find(heading) != std::string::npos) return blocks[i];
    return {};
}

// Keeps just the flags for line-wise input, echo and signal keys, which the form switches off and
// has to restore. The result is 0 while keys are read raw and kCooked when all three are back;
// other local flags play no part.
tcflag_t LocalModes(int terminal) {
    struct termios modes;
    tcgetattr(terminal, &modes);
    return modes.c_lflag & (ICANON | ECHO | ISIG);
}

// --- settings given as arguments

struct SetCase {
    const char* name;
    // nullopt means that the test writes no file, which is not the same as a file without bytes.
    std::optional<std::string> file;  // nullopt: none yet
    std::vector<std::string> arguments;
    LoadedWords expected;
    // The name the file has before the run and must still have after it. It comes last with a
    // default so that most cases can leave it out.
    const char* fileName = "hardware.zel";
};

// Without a printer of its own, googletest would show the parameter as a dump of the struct's
// bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class HwsetupSets : public testing::TestWithParam<SetCase> {};

// One file goes through both programs: hwsetup writes it, then the station reads it in the same
// directory. The words must be the expected ones, and the lines hwsetup printed must equal the
// lines the station draws.
TEST_P(HwsetupSets, AFileTheStationReadsAsSetWithTheSameSetupLines) {
    const SetCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.file) WriteFile(c.fileName, *c.file);
    toolstest::Ended ended = toolstest::Run(Hwsetup(c.arguments));
    EXPECT_EQ(ended.status, 0) << ended.output;
    // The message has to give the name the file really has, so the upper-case case looks for
    // "HARDWARE.ZEL written:".
    EXPECT_NE(ended.output.find(std::string(c.fileName) + " written:"), std::string::npos)
        << ended.output;

    // Whole, plain and alone: no temporary file left, no second name.
    EXPECT_EQ(FileBytes(c.fileName).size(), 12u);
    // Sorted because the place of the settings file depends on its case: upper-case letters sort
    // before lower-case ones, so HARDWARE.ZEL comes before config and hardware.zel after it.
    std::vector<std::string> entries = {c.fileName, "config", "records", "summary", "tmp"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(FolderEntries("."), entries);

    StationView station = StationReads(pc);
    EXPECT_EQ(station.setup, c.expected);
    EXPECT_EQ(station.console, "") << "the station read the file without a warning";
    EXPECT_EQ(ShownLines(ended.output), station.lines) << ended.output;
}

// Arguments change only the words they name; the others come from the file, or from 0x220, DMA 1,
// IRQ 7 when there is none. "240" without a prefix is hexadecimal, 0x240. In the text-mode file
// the 13 bytes give 0x220, 1, then 0D 0A 00 as the word 10, then 0, 1, 0; --fm on makes the last
// word 1, and the file written back has the plain 12 bytes again.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HwsetupSets,
    testing::Values(SetCase{"NoFileYetTheOptionsOn",
                            std::nullopt,
                            {"--joystick-midi", "on", "--line-in", "on", "--fm", "on"},
                            {0x220, 1, 7, 1, 1, 1}},
                    SetCase{"TheBoardAt250Dma3Irq10",
                            kDefaultFile,
                            {"--io-base", "0x250", "--dma", "3", "--irq", "10"},
                            {0x250, 3, 10, 0, 0, 0}},
                    SetCase{"IoBaseWithAnHSuffixAndAnEqualsSign",
                            kDefaultFile,
                            {"--io-base=230h", "--fm=yes"},
                            {0x230, 1, 7, 0, 0, 1}},
                    SetCase{"IoBaseAsPlainHexDigits",
                            kDefaultFile,
                            {"--io-base", "240"},
                            {0x240, 1, 7, 0, 0, 0}},
                    SetCase{"TheOptionsOffAgain",
                            kAllOn,
                            {"--joystick-midi", "off", "--line-in", "no", "--fm", "0"},
                            {0x220, 1, 7, 0, 0, 0}},
                    // IRQ 10 as a DOS text-mode writer stores it: 0D 0A 00.
                    SetCase{"AFileWithIrq10InTextMode",
                            std::string("\x20\x02\x01\x00\x0D\x0A\x00\x00\x00\x01\x00\x00\x00", 13),
                            {"--fm", "on"},
                            {0x220, 1, 10, 0, 1, 1}},
                    // Option words of 2: joystick/MIDI counts as on, line-in and FM as off.
                    SetCase{"OptionWordsOfTwoKeepTheirMeaning",
                            std::string("\x20\x02\x01\x00\x07\x00\x02\x00\x02\x00\x02\x00", 12),
                            {"--dma", "0"},
                            {0x220, 0, 7, 1, 0, 0}},
                    SetCase{"AnUpperCaseNameIsTheFileTheStationReads",
                            kDefaultFile,
                            {"--line-in", "on"},
                            {0x220, 1, 7, 0, 1, 0},
                            "HARDWARE.ZEL"}),
    [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// --- what hwsetup shows is what the station shows

struct ShowCase {
    const char* name;
    std::string file;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class HwsetupShows : public testing::TestWithParam<ShowCase> {};

// Checks both directions: each line the station draws must be printed word for word, and each one
// it leaves blank must be marked as unknown.
TEST_P(HwsetupShows, TheStationsSetupLinesOrMarksWhatTheStationDoesNotShow) {
    vpc::VirtualPc pc;
    WriteFile("hardware.zel", GetParam().file);
    toolstest::Ended ended = toolstest::Run(Hwsetup({"--show"}));
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(FileBytes("hardware.zel"), GetParam().file) << "showing changes nothing";
    std::vector<std::string> shown = ShownLines(ended.output);
    StationView station = StationReads(pc);
    // An assertion that stops the test, because the loop uses the index of a shown line to reach
    // into station.lines.
    ASSERT_EQ(shown.size(), station.lines.size()) << ended.output;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (station.lines[i].empty()) {
            // The station draws no line for a value it does not know.
            EXPECT_NE(shown[i].find("(unknown)"), std::string::npos) << shown[i];
        } else {
            EXPECT_EQ(shown[i], station.lines[i]);
        }
    }
}

// UnknownBaseDmaAndIrq holds 0x260, DMA 2 and IRQ 3, so its first three lines are the marked ones.
// In CtrlZEndsTheData the 1A stands where the IRQ word begins, so only base 0x240 and DMA 1 come
// before the end of the data. Irq10InTextMode decodes to 0x250, 0, 10, 1, 0, 1.
INSTANTIATE_TEST_SUITE_P(
    Files, HwsetupShows,
    testing::Values(
        ShowCase{"Default", kDefaultFile}, ShowCase{"AllOptionsOn", kAllOn}, ShowCase{"Empty", ""},
        ShowCase{"UnknownBaseDmaAndIrq",
                 std::string("\x60\x02\x02\x00\x03\x00\x00\x00\x01\x00\x00\x00", 12)},
        ShowCase{"OptionWordsOfTwo",
                 std::string("\x30\x02\x03\x00\x05\x00\x02\x00\x02\x00\x02\x00", 12)},
        ShowCase{"CtrlZEndsTheData", std::string("\x40\x02\x01\x00\x1A\x00\x01\x00", 8)},
        ShowCase{"Irq10InTextMode",
                 std::string("\x50\x02\x00\x00\x0D\x0A\x00\x01\x00\x00\x00\x01\x00", 13)}),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

// --- refusals leave the file as it was

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Looked for anywhere in the output, so a case may give just the start of a message.
    const char* said;
    // What the file holds before the run and, byte for byte, after it. Most cases start from the
    // default file, so that the arguments alone are the reason for the refusal.
    std::string file = kDefaultFile;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class HwsetupRefuses : public testing::TestWithParam<RefusalCase> {};

// The station takes no part here: a folder with nothing but hardware.zel in it is enough, and
// listing it afterwards also shows that no temporary file stayed behind.
TEST_P(HwsetupRefuses, SaysWhyAndWritesNothing) {
    const RefusalCase& c = GetParam();
    toolstest::TempFolder folder;
    WriteFile(folder / "hardware.zel", c.file);
    Launch launch = Hwsetup(c.arguments);
    launch.directory = folder.path();
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_NE(ended.output.find(c.said), std::string::npos) << ended.output;
    EXPECT_EQ(FileBytes(folder / "hardware.zel"), c.file);
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"hardware.zel"});
}

// Several cases sit close to a valid setting. 544 is 0x220 in decimal, but the digits are taken as
// hexadecimal. 65546 is 65536 + 10, so cutting it to a 16-bit word before the check would turn it
// into the valid IRQ 10. In IoBase260 a good --fm comes first, and it must not be saved on its
// own. The last two cases have good arguments and are refused for a word that stays in the file.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HwsetupRefuses,
    testing::Values(
        RefusalCase{"IoBase260",
                    {"--fm", "on", "--io-base", "0x260"},
                    2,
                    "--io-base 0x260: the station takes 220, 230, 240 or 250"},
        RefusalCase{"IoBaseInDecimal", {"--io-base", "544"}, 2, "--io-base 544: the station"},
        RefusalCase{"Dma2", {"--dma", "2"}, 2, "--dma 2: the station takes 0, 1 or 3"},
        RefusalCase{"Irq3", {"--irq", "3"}, 2, "--irq 3: the station takes 5, 7, 9 or 10"},
        RefusalCase{"IrqInWords", {"--irq", "seven"}, 2, "--irq seven: the station takes"},
        RefusalCase{"IrqTooBigForAWord", {"--irq", "65546"}, 2, "--irq 65546: the station takes"},
        RefusalCase{"SwitchMaybe", {"--line-in", "maybe"}, 2, "--line-in maybe: on or off"},
        RefusalCase{"UnknownOption", {"--speaker", "on"}, 2, "unknown option: --speaker"},
        RefusalCase{
            "UnknownOptionLast", {"--fm", "on", "--speaker"}, 2, "unknown option: --speaker"},
        RefusalCase{"MissingValue", {"--fm"}, 2, "--fm needs a value"},
        // --show changes nothing, whatever else is given.
        RefusalCase{
            "ShowWithASetting",
            {"--show", "--irq", "5"},
            2,
            "hwsetup.exe: --show changes nothing, and --irq sets a value: give one or the other"},
        RefusalCase{"ShowAfterSettings",
                    {"--fm=on", "--dma", "3", "--show"},
                    2,
                    "--show changes nothing, and --fm sets a value"},
        RefusalCase{"ShowWithAValue", {"--show=no", "--fm", "on"}, 2, "--show takes no value"},
        RefusalCase{"TwoFiles", {"hardware.zel", "other.zel"}, 2, "one settings file at most"},
        RefusalCase{"SerialMaybe", {"--serial", "maybe"}, 2, "--serial maybe: on or off"},
        RefusalCase{"ShowWithSerial",
                    {"--show", "--serial=on"},
                    2,
                    "--show changes nothing, and --serial sets a value"},
        // An empty file reads as FFFFh words: an option alone cannot make it one the station takes.
        RefusalCase{"AnOptionAloneOnAnEmptyFile",
                    {"--fm", "on"},
                    2,
                    "I/O base 0xFFFF: the station takes 0x220, 0x230, 0x240 or 0x250",
                    ""},
        RefusalCase{"AnUnknownIrqInTheFile",
                    {"--io-base", "220", "--dma", "1"},
                    2,
                    "IRQ 3: the station takes 5, 7, 9 or 10",
                    std::string("\x20\x02\x01\x00\x03\x00\x00\x00\x00\x00\x00\x00", 12)}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// --- the station's own settings: station.cfg beside hardware.zel

struct SerialCase {
    const char* name;
    std::optional<std::string> hardware;  // hardware.zel before; nullopt: none
    std::optional<std::string> station;   // station.cfg before
    std::vector<std::string> arguments;
    // 0 or 1, compared directly with gwSerialNumbers.
    int serialNumbers;                     // as the station then reads station.cfg
    // Equal to hardware when the arguments leave that file alone. The test takes a difference
    // between the two as the sign that hwsetup must report writing it; nullopt on both sides means
    // that it was not there and must not be made.
    std::optional<std::string> hardwareAfter;
    const char* stationName = "station.cfg";
};

void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.name;
}

class HwsetupSerial : public testing::TestWithParam<SerialCase> {};

// The two files are judged apart: station.cfg is rewritten in each case, hardware.zel only where
// hardwareAfter differs from hardware.
TEST_P(HwsetupSerial, SetsStationCfgAsTheStationReadsItAndHardwareZelOnlyWhenGiven) {
    const SerialCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.hardware) WriteFile("hardware.zel", *c.hardware);
    if (c.station) WriteFile(c.stationName, *c.station);
    toolstest::Ended ended = toolstest::Run(Hwsetup(c.arguments));
    EXPECT_EQ(ended.status, 0) << ended.output;
    // Picks the block under "station.cfg written:", since the output can also hold the lines of
    // hardware.zel.
    EXPECT_EQ(ShownLines(ended.output, std::string(c.stationName) + " written:"),
              std::vector<std::string>{c.serialNumbers ? "SERIAL NUMBERS    : YES"
                                                       : "SERIAL NUMBERS    : NO"})
        << ended.output;
    EXPECT_EQ(ended.output.find("hardware.zel written:") != std::string::npos,
              c.hardwareAfter != c.hardware)
        << ended.output;
    EXPECT_EQ(std::filesystem::exists("hardware.zel"), c.hardwareAfter.has_value());
    if (c.hardwareAfter) {
        EXPECT_EQ(FileBytes("hardware.zel"), *c.hardwareAfter);
    }
    // A DOS text file, beside the other, found whatever the case of its name.
    EXPECT_EQ(FileBytes(c.stationName),
              std::string("; ZQ410 test station settings, as hwsetup.exe writes them\r\nserial = ") +
                  (c.serialNumbers ? "on" : "off") + "\r\n");
    std::vector<std::string> entries = {"config", "records", "summary", "tmp", c.stationName};
    if (c.hardwareAfter) entries.push_back("hardware.zel");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(FolderEntries("."), entries);
    // Starts from the opposite value, so the check below passes only if ReadStationSettings really
    // sets the variable: where 1 is expected, it goes in as 0.
    gwSerialNumbers = 1 - c.serialNumbers;
    EXPECT_EQ(pc.Run([] { ReadStationSettings(); }), vpc::VirtualPc::kReturned);
    EXPECT_EQ(gwSerialNumbers, c.serialNumbers);
}

// In WithAHardwareSetting, --fm on changes the sixth word, the 01 00 at the end of the 12 bytes.
// OffAgain and AnUpperCaseName begin with the opposite setting in the file, so leaving the old
// text in place would fail them.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HwsetupSerial,
    testing::Values(
        SerialCase{"On", kDefaultFile, std::nullopt, {"--serial", "on"}, 1, kDefaultFile},
        SerialCase{"OffAgain", kAllOn, "serial = on\r\n", {"--serial=off"}, 0, kAllOn},
        SerialCase{"WithAHardwareSetting",
                   kDefaultFile,
                   std::nullopt,
                   {"--serial", "yes", "--fm", "on"},
                   1,
                   std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x01\x00", 12)},
        // hardware.zel is the station's to make at its first start.
        SerialCase{"NoHardwareFileYet", std::nullopt, std::nullopt, {"--serial", "on"}, 1,
                   std::nullopt},
        // A hardware.zel the station does not take is no matter to station.cfg.
        SerialCase{"AnEmptyHardwareFile", "", std::nullopt, {"--serial", "on"}, 1, ""},
        SerialCase{"AnUpperCaseName", kDefaultFile, "SERIAL = OFF\r\n", {"--serial", "1"}, 1,
                   kDefaultFile, "STATION.CFG"}),
    [](const testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

// What is shown is what the station reads: a file longer than the station
// reads is damage, all off.
TEST(Hwsetup, ShowsStationCfgBesideHardwareZelAsTheStationReadsIt) {
    // An empty file and a missing one both mean off, but they are announced by different headings.
    // In the last case the first line says on and the answer is still off: the length spoils the
    // whole file, not just the part past the limit.
    const struct {
        std::optional<std::string> file;
        bool on;
    } cases[] = {{"serial = on\r\n", true},
                 {"", false},
                 {std::nullopt, false},
                 {"serial = on\r\n;" + std::string(5000, '-') + "\r\n", false}};
    for (const auto& c : cases) {
        // Cut to 20 characters to keep the 5000 dashes out of a failure message.
        SCOPED_TRACE(c.file ? c.file->substr(0, 20) : "(none)");
        toolstest::TempFolder folder;
        WriteFile(folder / "hardware.zel", kDefaultFile);
        if (c.file) WriteFile(folder / "station.cfg", *c.file);
        Launch launch = Hwsetup({"--show"});
        launch.directory = folder.path();
        toolstest::Ended ended = toolstest::Run(launch);
        EXPECT_EQ(ended.status, 0) << ended.output;
        EXPECT_EQ(ShownLines(ended.output, c.file ? "station.cfg:" : "station.cfg is not there;"),
                  std::vector<std::string>{c.on ? "SERIAL NUMBERS    : YES"
                                                : "SERIAL NUMBERS    : NO"})
            << ended.output;
        // Called without a heading, ShownLines gives the first block, so six lines here also show
        // that hardware.zel is printed before station.cfg.
        EXPECT_EQ(ShownLines(ended.output).size(), 6u) << "hardware.zel's lines first";
    }
}

TEST(Hwsetup, AFolderAtStationCfgsPlaceIsReported) {
    toolstest::TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultFile);
    ASSERT_EQ(mkdir((folder / "station.cfg").c_str(), 0755), 0);
    Launch launch = Hwsetup({"--serial", "on"});
    launch.directory = folder.path();
    toolstest::Ended ended = toolstest::Run(launch);
    // Exit status 1 goes with a file that could not be written; refused arguments give 2, and a
    // settings file that cannot be read gives 3.
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("cannot write station.cfg: it is not a regular file"),
              std::string::npos)
        << ended.output;
    EXPECT_EQ(FileBytes(folder / "hardware.zel"), kDefaultFile);
}

// --- the file's place

TEST(Hwsetup, APipeOrAFolderAtTheFilesPlaceIsRefusedWithoutWaiting) {
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        toolstest::TempFolder folder;
        std::string path = folder / "hardware.zel";
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing here does. hwsetup therefore has to see what kind of file it is instead of
        // simply opening it.
        ASSERT_EQ(pipe ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
        // Setting a value is tried as well as showing, because it too begins by reading the file:
        // both end with the read error and status 3.
        for (const char* argument : {"--show", "--fm=on"}) {
            Launch launch = Hwsetup({argument});
            launch.directory = folder.path();
            toolstest::Ended ended = toolstest::Run(launch, "", 3000);
            EXPECT_EQ(ended.status, 3) << ended.output;
            EXPECT_NE(ended.output.find("cannot read hardware.zel: it is not a regular file"),
                      std::string::npos)
                << ended.output;
        }
        EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"hardware.zel"});
    }
}

// The new file takes the place of the link itself. Writing through the link would have changed
// shared.zel, which other names may share.
TEST(Hwsetup, ALinkIsReplacedByTheFileNotWrittenThrough) {
    vpc::VirtualPc pc;
    WriteFile("shared.zel", kDefaultFile);
    ASSERT_EQ(symlink("shared.zel", "hardware.zel"), 0);
    toolstest::Ended ended = toolstest::Run(Hwsetup({"--fm", "on"}));
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(FileBytes("shared.zel"), kDefaultFile);
    struct stat info;
    // lstat looks at the name itself. stat would follow a link that was still there and report a
    // regular file in either case.
    ASSERT_EQ(lstat("hardware.zel", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(StationReads(pc).setup, (LoadedWords{0x220, 1, 7, 0, 0, 1}));
}

TEST(Hwsetup, AFolderThatCannotTakeTheFileIsReported) {
    toolstest::TempFolder folder;
    // The missing file is no error, as hwsetup can start from the defaults; the missing folder is,
    // once it comes to writing. hwsetup must not create the folder, so the TempFolder stays empty.
    Launch launch = Hwsetup({"--fm", "on", "gone/hardware.zel"});
    launch.directory = folder.path();
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("cannot write gone/hardware.zel: No such file or directory"),
              std::string::npos)
        << ended.output;
    EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

// --- the form

constexpr tcflag_t kCooked = ICANON | ECHO | ISIG;
// Arrow keys arrive as sequences that begin with the Esc character, while Esc alone leaves the
// form, so the form has to tell the two apart.
constexpr const char* kDown = "\x1b[B";
constexpr const char* kRight = "\x1b[C";

// A piece of the form's text that serves as the mark of one complete drawing; TimesDrawn counts
// it.
constexpr const char* kDrawn = "from its next start.";

// Counts over everything the process has printed since it started, so the number only grows, and a
// rise means that the form was drawn again.
std::size_t TimesDrawn(const Process& form) {
    std::size_t count = 0;
    for (std::size_t at = form.output().find(kDrawn); at != std::string::npos;
         at = form.output().find(kDrawn, at + 1)) {
        ++count;
    }
    return count;
}

// One key at a time, each once the form has drawn itself again after the last.
void Keys(Process* form, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        // Counted before the key is sent. If it were counted afterwards, a quick redraw could
        // already be included and the wait would run out for nothing.
        std::size_t drawn = TimesDrawn(*form);
        form->Send(key);
        // Up to 100 rounds of 20 ms, about two seconds, before a key counts as unanswered.
        for (int i = 0; i < 100 && TimesDrawn(*form) == drawn; ++i) {
            form->WaitForOutput("\x01", 20);  // nothing sends it: reads for 20 ms
        }
        // Leaves this helper only, with the remaining keys unsent; the calling test goes on with
        // the failure recorded.
        ASSERT_GT(TimesDrawn(*form), drawn) << "no new screen after a key";
    }
}

// No arguments and a terminal for input are what bring up the form instead of the command-line
// behaviour.
Launch FormIn(const std::string& directory) {
    Launch launch = Hwsetup({});
    launch.directory = directory;
    launch.input = Launch::kTerminal;
    return launch;
}

TEST(HwsetupForm, TheArrowKeysAndSpaceSwitchTheOptionsOnAndEnterSaves) {
    vpc::VirtualPc pc;
    WriteFile("hardware.zel", kDefaultFile);
    Process form(FormIn(std::filesystem::current_path().string()));
    ASSERT_TRUE(form.WaitForOutput(kDrawn)) << form.output();
    EXPECT_NE(form.output().find("JOYSTICK/MIDI TEST: NO "), std::string::npos);
    EXPECT_EQ(LocalModes(form.terminal()), 0u) << "keys are read raw";
    // The form starts on the I/O base. Three Downs reach joystick/MIDI, where Space switches it
    // on; "y" does the same for line-in and Right for FM. Two more Downs pass the serial numbers
    // and come round to the I/O base, where Right goes from 0x220 to 0x230.
    Keys(&form, {kDown, kDown, kDown, " ", kDown, "y", kDown, kRight, kDown, kDown, kRight});
    // Sent directly and not through Keys, because a successful save ends the form and no new
    // drawing would follow.
    form.Send("\r");
    EXPECT_EQ(form.Wait(3000), 0) << form.output();
    EXPECT_NE(form.output().find("hardware.zel written:"), std::string::npos) << form.output();
    EXPECT_EQ(LocalModes(form.terminal()), kCooked);
    // The last Down went round past the station's serial numbers to the I/O
    // base, which Right moved on; station.cfg, unchanged, is not written.
    EXPECT_EQ(StationReads(pc).setup, (LoadedWords{0x230, 1, 7, 1, 1, 1}));
    EXPECT_FALSE(std::filesystem::exists("station.cfg"));
}

// The station's serial numbers are the form's last line: Up from the first
// goes round to it.
TEST(HwsetupForm, TheSerialNumbersLineWritesStationCfg) {
    vpc::VirtualPc pc;
    WriteFile("hardware.zel", kDefaultFile);
    Process form(FormIn(std::filesystem::current_path().string()));
    ASSERT_TRUE(form.WaitForOutput(kDrawn)) << form.output();
    EXPECT_NE(form.output().find("The station (station.cfg)"), std::string::npos);
    EXPECT_NE(form.output().find("SERIAL NUMBERS    : NO "), std::string::npos);
    // "\x1b[A" is the Up key.
    Keys(&form, {"\x1b[A", " "});
    form.Send("\r");
    EXPECT_EQ(form.Wait(3000), 0) << form.output();
    std::size_t written = form.output().find("station.cfg written:");
    ASSERT_NE(written, std::string::npos) << form.output();
    // The search starts at the "written" message because the form's own screens are in the same
    // output and showed YES as soon as Space was pressed.
    EXPECT_NE(form.output().find("SERIAL NUMBERS    : YES", written), std::string::npos);
    EXPECT_EQ(FileBytes("hardware.zel"), kDefaultFile);
    EXPECT_EQ(pc.Run([] { ReadStationSettings(); }), vpc::VirtualPc::kReturned);
    EXPECT_EQ(gwSerialNumbers, 1);
}

TEST(HwsetupForm, EscLeavesTheFileAsItWasAndTheTerminalsOwnScreenBack) {
    toolstest::TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultFile);
    Process form(FormIn(folder.path()));
    ASSERT_TRUE(form.WaitForOutput(kDrawn)) << form.output();
    // Moves the I/O base and the DMA channel away from the file's values, so that saving on the
    // way out would change the file.
    Keys(&form, {kRight, kDown, kRight});
    form.Send("\x1b");
    EXPECT_EQ(form.Wait(3000), 0) << form.output();
    EXPECT_EQ(FileBytes(folder / "hardware.zel"), kDefaultFile);
    const std::string& out = form.output();
    std::size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the alternate screen is left";
    EXPECT_GT(left, out.rfind("\x1b[?1049h"));
    // The message must come after the switch back from the alternate screen; printed before it,
    // the text would vanish together with the form.
    EXPECT_NE(out.find("hardware.zel was left as it was.", left), std::string::npos) << out;
    EXPECT_EQ(LocalModes(form.terminal()), kCooked);
}

TEST(HwsetupForm, ValuesTheStationDoesNotTakeMustBeChosenBeforeSaving) {
    vpc::VirtualPc pc;
    WriteFile("hardware.zel", "");  // every word FFFFh
    Process form(FormIn(std::filesystem::current_path().string()));
    ASSERT_TRUE(form.WaitForOutput(kDrawn)) << form.output();
    EXPECT_NE(form.output().find(" FFFF(HEX) (unknown) "), std::string::npos);
    // Goes through Keys although it is Enter: a refused save keeps the form open and draws it
    // again.
    Keys(&form, {"\r"});
    ASSERT_TRUE(form.WaitForOutput("Not saved: I/O base 0xFFFF: the station takes"))
        << form.output();
    EXPECT_EQ(FileBytes("hardware.zel"), "");
    // Right gives the I/O base its first choice, 0x220, and Down and Right give DMA its first, 0.
    // Enter is then refused for the next bad word, the IRQ, where FFFFh shows as 65535.
    Keys(&form, {kRight, kDown, kRight, "\r"});
    EXPECT_NE(form.output().find("Not saved: IRQ 65535: the station takes 5, 7, 9 or 10"),
              std::string::npos);
    // Down and Left ("\x1b[D") choose the last IRQ, 10, and now the save goes through. The options
    // were not touched: a word of FFFFh counts as on for joystick/MIDI and as off for line-in and
    // FM, so they end as 1, 0, 0.
    Keys(&form, {kDown, "\x1b[D"});
    form.Send("\r");
    EXPECT_EQ(form.Wait(3000), 0) << form.output();
    // Right from an unknown value takes the first choice, Left the last.
    EXPECT_EQ(StationReads(pc).setup, (LoadedWords{0x220, 0, 10, 1, 0, 0}));
}

TEST(HwsetupForm, ATerminalSmallerThan80By25IsRefusedWithItsSize) {
    toolstest::TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultFile);
    Launch launch = FormIn(folder.path());
    // One row too few. The size has to be checked before the alternate screen is entered, so that
    // the message stays on the user's ordinary screen.
    launch.rows = 24;
    Process form(launch);
    EXPECT_EQ(form.Wait(3000), 2) << form.output();
    EXPECT_NE(
        form.output().find("the form needs a terminal of at least 80 x 25; this one has 80 x 24"),
        std::string::npos)
        << form.output();
    EXPECT_EQ(form.output().find("\x1b[?1049h"), std::string::npos) << "no form was drawn";
}

TEST(HwsetupForm, ASignalEndsItWithTheTerminalAndTheFileAsTheyWere) {
    toolstest::TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultFile);
    Process form(FormIn(folder.path()));
    ASSERT_TRUE(form.WaitForOutput(kDrawn)) << form.output();
    // Leaves an unsaved change pending, so a save during the shutdown would show up in the file.
    Keys(&form, {kRight});
    form.Signal(SIGTERM);
    // 128 + 15 = 143, the status a shell gives for a process ended by SIGTERM. The terminal modes
    // are checked after the exit because raw mode would otherwise outlive the process.
    EXPECT_EQ(form.Wait(3000), 128 + SIGTERM) << form.output();
    EXPECT_EQ(LocalModes(form.terminal()), kCooked);
    EXPECT_EQ(FileBytes(folder / "hardware.zel"), kDefaultFile);
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"hardware.zel"});
}

}  // namespace
