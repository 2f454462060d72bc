// vplay.com, record.com and rec_line.com run as the station runs them, with
// the file back end standing in for the sound card.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "process.h"

namespace {

using toolstest::Exists;
using toolstest::FolderEntries;
using toolstest::Launch;
using toolstest::Process;
using toolstest::FileBytes;
using toolstest::TempFolder;
using toolstest::WriteFile;

// The length is given because the bytes include zeros: built from the bare literal, the string
// would end after three bytes.
const std::string kDefaultSettings("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);

// A program under test. argument0 also appears in its usage text and in some of its messages, so
// the tests build expected output from it.
struct Program {
    const char* path;
    const char* argument0;  // as the station passes it
};

// GoogleTest finds this by the argument's type and prints the name in failure messages instead of
// raw bytes. The other PrintTo functions here do the same for their cases.
void PrintTo(const Program& p, std::ostream* os) {
    *os << p.argument0;
}
const Program kPlayer{ZQ_VPLAY, "vplay.COM"};
const Program kMicrophone{ZQ_RECORD, "record.com"};
const Program kLineIn{ZQ_REC_LINE, "rec_line.com"};

// Builds a launch in the test's folder, so that relative names such as temp.raw are looked up
// there. ZQ_AUDIO is left unset and the input is a pipe; tests that need something else change the
// result before starting it.
Launch Station(const Program& program, const TempFolder& folder,
               std::vector<std::string> arguments) {
    Launch launch;
    launch.program = program.path;
    launch.argv = {program.argument0};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.directory = folder.path();
    return launch;
}

// Samples that show any reordering, loss or doubling.
std::string Pattern(std::size_t count) {
    std::string samples(count, '\0');
    // Steps of 7 alone would repeat every 256 samples, so i / 251 shifts the sequence by one more
    // after each 251. Sample 0 is 0 and sample 1 is 7, while sample 256 is (1792 + 1) & 0xFF = 1,
    // so a block moved by 256 samples does not match.
    for (std::size_t i = 0; i < count; ++i) samples[i] = char((i * 7 + i / 251) & 0xFF);
    return samples;
}

// Reads the modes through the test's own descriptor of the child's terminal. They belong to the
// terminal and not to a process, so this shows what the child has set while it runs and what it
// left behind after its end.
tcflag_t LocalModes(int terminal) {
    struct termios modes;
    tcgetattr(terminal, &modes);
    return modes.c_lflag & (ICANON | ECHO | ISIG);
}
// The three modes as a new terminal has them: line editing, echo and signal keys on. A result of 0
// from LocalModes means that all three are off.
constexpr tcflag_t kCooked = ICANON | ECHO | ISIG;

// --- arguments

struct ArgumentCase {
    const char* name;
    Program program;
    std::vector<std::string> arguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case is a wrong argument list for one of the programs.
class ArgumentErrors : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentErrors, GiveUsageAndTouchNothing) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    Launch launch = Station(GetParam().program, folder, GetParam().arguments);
    // A usable device is offered, so that a program which opened it in spite of the wrong
    // arguments could leave device.raw behind for the folder check to find.
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "device.raw");
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 2);
    // The usage text must repeat argument 0 exactly as it was passed, capitals included, as in
    // vplay.COM.
    EXPECT_NE(ended.output.find(std::string("Usage: ") + GetParam().program.argument0),
              std::string::npos)
        << ended.output;
    // The whole folder is compared, so a new device.raw, temp.raw or any other file fails the
    // test.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"hardware.zel"});
}

// The last argument turns a case's name into the test's name. GoogleTest wants these names unique
// and free of spaces and punctuation, hence the run-together words.
INSTANTIATE_TEST_SUITE_P(
    Programs, ArgumentErrors,
    testing::Values(ArgumentCase{"PlayerWithout", kPlayer, {}},
                    ArgumentCase{"PlayerWithOne", kPlayer, {"test2.raw"}},
                    ArgumentCase{"PlayerWithThree", kPlayer, {"test2.raw", "hardware.zel", "x"}},
                    ArgumentCase{"PlayerWithAnOption", kPlayer, {"--loud", "hardware.zel"}},
                    ArgumentCase{"RecorderWithAnOption", kMicrophone, {"-x", "hardware.zel"}},
                    ArgumentCase{"RecorderWithOne", kMicrophone, {"temp.raw"}},
                    ArgumentCase{
                        "RecorderWithThree", kMicrophone, {"temp.raw", "hardware.zel", "x"}},
                    ArgumentCase{"LineRecorderWithout", kLineIn, {}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// Help must work with neither a settings file nor ZQ_AUDIO, and ends with 0, where a wrong
// argument list ends with 2.
TEST(PlayerHelp, DocumentsTheRawFormat) {
    TempFolder folder;
    toolstest::Ended ended = toolstest::Run(Station(kPlayer, folder, {"--help"}));
    EXPECT_EQ(ended.status, 0);
    for (const char* words : {"unsigned 8-bit", "one channel", "11025 samples a second",
                              "no header", "0x80 is silence"}) {
        EXPECT_NE(ended.output.find(words), std::string::npos) << words;
    }
}

TEST(Player, MissingSoundFileIsReported) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    Launch launch = Station(kPlayer, folder, {"nosuch.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "device.raw");
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 3);
    EXPECT_NE(ended.output.find("Cannot open the sound file nosuch.raw: No such file or directory"),
              std::string::npos)
        << ended.output;
    // The sound file has to be checked before the device is opened, since opening the file back
    // end for playing could create device.raw.
    EXPECT_FALSE(Exists(folder / "device.raw")) << "the device was opened for nothing";
}

// --- no audio device

struct NoDeviceCase {
    const char* name;
    Program program;
    const char* audio;  // ZQ_AUDIO
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

// Covers a back end that is switched off, an ALSA device that does not exist and a back end name
// that is not known.
class NoAudioDevice : public testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoAudioDevice, SaysSoAndEndsAtOnceLeavingFilesAsTheyWere) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    // Both sound files are there for players and recorders alike, so one expected folder list
    // serves all cases.
    WriteFile(folder / "temp.raw", "the previous recording");
    WriteFile(folder / "test2.raw", Pattern(20000));
    // This compares pointers, not text. It works because the cases hold copies of kPlayer, and a
    // copy keeps the same path pointer.
    bool player = GetParam().program.path == kPlayer.path;
    Launch launch =
        Station(GetParam().program, folder, {player ? "test2.raw" : "temp.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = GetParam().audio;
    auto start = std::chrono::steady_clock::now();
    toolstest::Ended ended = toolstest::Run(launch);
    // Run closes the input pipe straight away, so a recorder has no key to wait for here. On a
    // terminal it does wait, as RecorderWithoutDevice checks.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ended.status, 4);
    EXPECT_NE(ended.output.find("No audio device: "), std::string::npos) << ended.output;
    // A recorder that finds no device must not empty or replace the earlier recording.
    EXPECT_EQ(FileBytes(folder / "temp.raw"), "the previous recording");
    EXPECT_EQ(FolderEntries(folder.path()),
              (std::vector<std::string>{"hardware.zel", "temp.raw", "test2.raw"}));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoAudioDevice,
    testing::Values(NoDeviceCase{"PlayerNone", kPlayer, "none"},
                    NoDeviceCase{"PlayerAlsa", kPlayer, "alsa:zq-no-such-device"},
                    NoDeviceCase{"RecorderNone", kMicrophone, "none"},
                    NoDeviceCase{"RecorderAlsa", kMicrophone, "alsa:zq-no-such-device"},
                    NoDeviceCase{"LineRecorderNone", kLineIn, "none"},
                    NoDeviceCase{"LineRecorderAlsa", kLineIn, "alsa:zq-no-such-device"},
                    NoDeviceCase{"UnknownBackEnd", kPlayer, "speaker"}),
    [](const testing::TestParamInfo<NoDeviceCase>& info) { return std::string(info.param.name); });

// --- on a terminal, which is the station's screen while the station runs them

// The texts of the one line a program wrote on a terminal, each version it
// rewrote in place; a failure when it wrote anything else.
testing::AssertionResult OneLine(const std::string& output, std::vector<std::string>* texts) {
    // The row below the cursor (cursor down never scrolls), from its start.
    const std::string first = "\x1b[B\r";
    // The program has to move down before it writes anything, so the output must begin with
    // exactly these four bytes.
    if (output.rfind(first, 0) != 0) return testing::AssertionFailure() << "no cursor down first";
    if (output.find('\n') != std::string::npos)
        return testing::AssertionFailure() << "a line feed, which scrolls at the bottom";
    // at stands on the carriage return before the next piece, at first the one that ends the
    // opening sequence. For ESC[B CR abc ESC[K CR abd ESC[K it goes from 3 to 10 and then to the
    // end, and texts receives abc and abd.
    std::size_t at = first.size() - 1;
    while (at < output.size()) {
        std::size_t end = output.find('\r', at + 1);
        // Without a further carriage return, end is npos and the piece is all the rest.
        std::string piece = output.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        const std::string erase = "\x1b[K";
        // The size is tested first, because piece.size() - 3 would wrap round for a shorter piece
        // and compare would throw. An output that ends in a bare carriage return fails here too,
        // as its last piece is empty.
        if (piece.size() < erase.size() || piece.compare(piece.size() - 3, 3, erase) != 0)
            return testing::AssertionFailure() << "not ended by erasing the rest: " << piece;
        piece.resize(piece.size() - erase.size());
        for (char c : piece) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for control
            // bytes without the cast.
            if (static_cast<unsigned char>(c) < 0x20)
                return testing::AssertionFailure() << "a control byte in: " << piece;
        }
        // The terminal has 80 columns, so 79 bytes leave the last one free and the cursor stays on
        // its row.
        if (piece.size() > 79) return testing::AssertionFailure() << "wraps: " << piece;
        texts->push_back(piece);
        at = end == std::string::npos ? output.size() : end;
    }
    return testing::AssertionSuccess();
}

// One run on a terminal with the exit status and final text it must give. In recording, nullptr
// means no temp.raw at all and an empty string means an empty file; the player tells these apart
// by its status, 3 against 0.
struct TerminalCase {
    const char* name;
    Program program;
    const char* file;   // argument 1
    const char* audio;  // ZQ_AUDIO, "source" for the file back end
    int status;
    const char* last;  // the line's last words
    bool held;         // kept a moment to be read: nothing was heard or recorded
    const char* recording = nullptr;  // temp.raw's bytes, nullptr for none
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases run without any key being sent, so each program has to end by itself.
class OnATerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(OnATerminal, OneShortLineOnTheRowBelowTheCursorSaysWhatIsDone) {
    const TerminalCase& c = GetParam();
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    // 2205 samples at 11025 a second last 0.2 s, the time the expected texts name.
    WriteFile(folder / "tone.raw", Pattern(2205));
    WriteFile(folder / "source.raw", Pattern(2205));
    if (c.recording) WriteFile(folder / "temp.raw", c.recording);
    Launch launch = Station(c.program, folder, {c.file, "hardware.zel"});
    // A recorder reads its input from source.raw, while a player uses the same file as its device.
    // Other values go to ZQ_AUDIO as they are.
    launch.environment["ZQ_AUDIO"] =
        std::string(c.audio) == "source" ? "file:" + (folder / "source.raw") : c.audio;
    launch.input = Launch::kTerminal;
    // The clock starts before the child does, so took covers its start and the final reading of
    // output as well as the time the line is held.
    auto start = std::chrono::steady_clock::now();
    Process program(launch);
    EXPECT_EQ(program.Wait(5000), c.status) << program.output();
    auto took = std::chrono::steady_clock::now() - start;
    std::vector<std::string> texts;
    ASSERT_TRUE(OneLine(program.output(), &texts)) << program.output();
    ASSERT_FALSE(texts.empty());
    // Only the last text is compared, since how many progress texts come before it depends on
    // timing.
    EXPECT_EQ(texts.back(), c.last);
    // A message about something that could not be heard must stay long enough to be read, yet not
    // hold up the station.
    if (c.held) {
        EXPECT_GE(took, std::chrono::milliseconds(1000));
        EXPECT_LT(took, std::chrono::milliseconds(3000));
    }
}

// PlayerWithoutARecording has neither file nor device and expects 3, not 4: the missing file is
// reported ahead of the missing device.
INSTANTIATE_TEST_SUITE_P(
    Programs, OnATerminal,
    testing::Values(
        TerminalCase{"PlayerPlays", kPlayer, "tone.raw", "source", 0,
                     "vplay: played tone.raw, 0.2 s", false},
        TerminalCase{"PlayerWithoutDevice", kPlayer, "tone.raw", "none", 4,
                     "vplay: no sound device, tone.raw is not heard", true},
        TerminalCase{"PlayerWithoutTheFile", kPlayer, "nosuch.raw", "source", 3,
                     "vplay: cannot play nosuch.raw: No such file or directory", true},
        TerminalCase{"RecorderRecords", kMicrophone, "temp.raw", "source", 0,
                     "record.com: the input ended; recorded 0.2 s into temp.raw", false},
        // The recorders' file missing or empty: there is nothing to play back.
        TerminalCase{"PlayerWithoutARecording", kPlayer, "temp.raw", "none", 3,
                     "vplay: nothing was recorded", true},
        TerminalCase{"PlayerWithAnEmptyRecording", kPlayer, "temp.raw", "source", 0,
                     "vplay: nothing was recorded", true, ""}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Without a device a recorder still waits for the operator's key and takes
// it, as it does with one: the key is its own, not the next program's.
class RecorderWithoutDevice : public testing::TestWithParam<Program> {};

// The order matters: the message shows that the program has got as far as waiting, Running shows
// that it did not simply end, and only then is the key sent.
TEST_P(RecorderWithoutDevice, WaitsForTheKeyAndTakesIt) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    Launch launch = Station(GetParam(), folder, {"temp.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "none";
    launch.input = Launch::kTerminal;
    Process recorder(launch);
    const std::string line = std::string(GetParam().argument0) + ": no sound device, nothing is recorded";
    ASSERT_TRUE(recorder.WaitForOutput(line)) << recorder.output();
    EXPECT_TRUE(recorder.Running());
    recorder.Send("\r");
    EXPECT_EQ(recorder.Wait(5000), 4) << recorder.output();
    std::vector<std::string> texts;
    ASSERT_TRUE(OneLine(recorder.output(), &texts)) << recorder.output();
    // Exactly one text is allowed, so the message may not be rewritten while the program waits.
    EXPECT_EQ(texts, std::vector<std::string>{line});
    // FIONREAD counts the input bytes nobody has read yet. The terminal outlives the recorder, so
    // a key it did not take would still be counted here.
    int unread = -1;
    ASSERT_EQ(ioctl(recorder.terminal(), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0) << "the key was left for the next reader";
    EXPECT_EQ(LocalModes(recorder.terminal()), kCooked);
    // No temp.raw may appear, not even an empty one.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"hardware.zel"});
}

INSTANTIATE_TEST_SUITE_P(Programs, RecorderWithoutDevice, testing::Values(kMicrophone, kLineIn),
                         [](const testing::TestParamInfo<Program>& info) {
                             // The names come from the position in the list, 0 being kMicrophone,
                             // because argument0 contains a dot, which a test name may not have.
                             return std::string(info.index == 0 ? "Microphone" : "LineIn");
                         });

// The station starts its programs with Ctrl+C ignored; they keep it so.
TEST(Recorder, AnInterruptIgnoredFromTheStartStaysIgnored) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    // Ten seconds of input, so that the recording does not reach its end while the signal and the
    // key are being tried.
    WriteFile(folder / "source.raw", Pattern(10 * 11025));
    Launch launch = Station(kMicrophone, folder, {"temp.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "source.raw");
    launch.input = Launch::kTerminal;
    launch.interruptIgnored = true;
    Process recorder(launch);
    // The signal must come while recording is under way; sent earlier, it could arrive before the
    // program has set up its signal handling.
    ASSERT_TRUE(recorder.WaitForOutput("until a key, 0.2 s")) << recorder.output();
    recorder.Signal(SIGINT);
    // Gives a program that does react to SIGINT time to end, so that Running can notice it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(recorder.Running()) << recorder.output();
    // The key still has to work after the ignored signal and gives the normal status 0.
    recorder.Send(" ");
    EXPECT_EQ(recorder.Wait(3000), 0) << recorder.output();
}

// --- playing

struct SettingsCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no settings file
    const char* shown;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// Every case expects status 0 and the full sound, so a short or missing settings file leads to a
// warning and does not stop the player.
class PlayerSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(PlayerSettings, ShowsThemAndPlaysTheExactSamples) {
    TempFolder folder;
    if (GetParam().file) WriteFile(folder / "hardware.zel", *GetParam().file);
    // 3300 samples at 11025 a second are 0.299 s, shown as 0.3 s.
    std::string samples = Pattern(3300);
    WriteFile(folder / "tone.raw", samples);
    Launch launch = Station(kPlayer, folder, {"tone.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "device.raw");
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find(GetParam().shown), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("Playing tone.raw (8-bit mono 11025 Hz, 0.3 s)"), std::string::npos)
        << ended.output;
    // The device file must equal the samples byte for byte, so a header, padding or resampling
    // would fail.
    EXPECT_EQ(FileBytes(folder / "device.raw"), samples);
}

// The strings with zero bytes again carry their length. TextModeIrqTen is one byte longer than the
// default: 0x0D stands before 0x0A, as text-mode writing leaves it, and the IRQ must still be read
// as 10.
INSTANTIATE_TEST_SUITE_P(
    Files, PlayerSettings,
    testing::Values(
        SettingsCase{"Default", kDefaultSettings,
                     "Board settings (hardware.zel): I/O base 220h, DMA 1, IRQ 7\n"},
        SettingsCase{"TextModeIrqTen",
                     std::string("\x30\x02\x03\x00\x0D\x0A\x00\x00\x00\x00\x00\x00\x00", 13),
                     "Board settings (hardware.zel): I/O base 230h, DMA 3, IRQ 10\n"},
        SettingsCase{"Short", std::string("\x20\x02\x01", 3),
                     "I/O base 220h, DMA ?, IRQ ?\nWarning: hardware.zel is short: 1 of 6"},
        SettingsCase{"Missing", std::nullopt,
                     "Warning: cannot read hardware.zel: No such file or directory."}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(Player, EscapeStopsPlayingAndRestoresTheTerminal) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    // Five seconds of sound, enough for the Escape key to arrive well before the end.
    std::string samples = Pattern(5 * 11025);
    WriteFile(folder / "long.raw", samples);
    Launch launch = Station(kPlayer, folder, {"long.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "device.raw");
    launch.input = Launch::kTerminal;
    Process player(launch);
    // Its line is its sign that keys are read raw: it comes only after the switch.
    ASSERT_TRUE(player.WaitForOutput("vplay: playing long.raw, 0.1 s of 5.0 s")) << player.output();
    // Checked while the player runs, as the modes are expected to be back once it has ended.
    EXPECT_EQ(LocalModes(player.terminal()), 0u) << "keys must be read raw while playing";
    player.Send("\x1b");
    EXPECT_EQ(player.Wait(3000), 0);
    // The carriage return in the searched text makes sure that the message starts at the beginning
    // of the row, over the progress text.
    EXPECT_NE(player.output().find("\rvplay: stopped long.raw after "), std::string::npos)
        << player.output();
    EXPECT_EQ(LocalModes(player.terminal()), kCooked);
    std::string played = FileBytes(folder / "device.raw");
    // Something was played but not everything, and what was played is an unbroken start of the
    // file. The exact length depends on when the key arrived.
    EXPECT_GT(played.size(), 0u);
    EXPECT_LT(played.size(), samples.size());
    EXPECT_EQ(played, samples.substr(0, played.size()));
}

// --- recording

class Recorder : public testing::TestWithParam<Program> {
   protected:
    void SetUp() override {
        WriteFile(folder_ / "hardware.zel", kDefaultSettings);
        WriteFile(folder_ / "temp.raw", "the previous recording");
    }
    // Also creates source.raw, which kExpectedEntries counts on. A test that does not call this
    // has to write the file itself.
    Launch RecordFrom(const std::string& source) {
        WriteFile(folder_ / "source.raw", source);
        Launch launch = Station(GetParam(), folder_, {"temp.raw", "hardware.zel"});
        launch.environment["ZQ_AUDIO"] = "file:" + (folder_ / "source.raw");
        return launch;
    }
    std::vector<std::string> Entries() { return FolderEntries(folder_.path()); }
    // In the sorted order FolderEntries returns. A temporary file left over from recording would
    // make the lists differ.
    const std::vector<std::string> kExpectedEntries{"hardware.zel", "source.raw", "temp.raw"};
    TempFolder folder_;
};

TEST_P(Recorder, KeyStopsTheRecordingWhichReplacesTheOldOne) {
    std::string source = Pattern(10 * 11025);
    Launch launch = RecordFrom(source);
    launch.input = Launch::kTerminal;
    Process recorder(launch);
    std::string input = GetParam().path == kMicrophone.path ? "the microphone" : "the line input";
    // Its line is its sign that keys are read raw: it comes only after the switch.
    ASSERT_TRUE(recorder.WaitForOutput(std::string(GetParam().argument0) + ": recording " + input +
                                       " until a key, 0.3 s"))
        << recorder.output();
    EXPECT_EQ(LocalModes(recorder.terminal()), 0u) << "keys must be read raw while recording";
    recorder.Send(" ");
    EXPECT_EQ(recorder.Wait(3000), 0) << recorder.output();
    EXPECT_EQ(LocalModes(recorder.terminal()), kCooked);
    std::string recorded = FileBytes(folder_ / "temp.raw");
    // 0.3 s is about 3307 samples, so more than 3000 must have been kept. Staying below half of
    // the 110250 in the source shows that the key ended the recording and not the end of the
    // input.
    EXPECT_GT(recorded.size(), 3000u);
    EXPECT_LT(recorded.size(), source.size() / 2);
    EXPECT_EQ(recorded, source.substr(0, recorded.size()));
    EXPECT_NE(recorder.output().find(": recorded "), std::string::npos) << recorder.output();
    EXPECT_EQ(Entries(), kExpectedEntries);
}

// No key is sent and the pipe is not closed, so only the end of the sound input can end the
// program. The comparison is with the whole source, so a last block that is not full must be
// written too.
TEST_P(Recorder, KeepsAllOfAnInputThatEnds) {
    std::string source = Pattern(2205);
    Process recorder(RecordFrom(source));  // standard input stays open and silent
    EXPECT_EQ(recorder.Wait(5000), 0) << recorder.output();
    EXPECT_EQ(FileBytes(folder_ / "temp.raw"), source);
    EXPECT_EQ(Entries(), kExpectedEntries);
}

// Run writes the key and closes the pipe at once, so the key may be waiting before recording
// begins. The test therefore sets no lower limit, only less than one second, 11025 bytes, and that
// the old content is gone.
TEST_P(Recorder, ReadsTheStopKeyFromAPipe) {
    toolstest::Ended ended = toolstest::Run(RecordFrom(Pattern(10 * 11025)), "k", 5000);
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_LT(FileBytes(folder_ / "temp.raw").size(), 11025u);
    EXPECT_NE(FileBytes(folder_ / "temp.raw"), "the previous recording");
    EXPECT_EQ(Entries(), kExpectedEntries);
}

// The folder gone does not exist, so no file can be created in it. The program must end with 3 and
// neither create the folder nor touch the temp.raw beside it.
TEST_P(Recorder, UnwritableFolderIsReportedBeforeRecording) {
    WriteFile(folder_ / "source.raw", Pattern(1000));
    Launch launch = Station(GetParam(), folder_, {"gone/temp.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder_ / "source.raw");
    toolstest::Ended ended = toolstest::Run(launch);
    EXPECT_EQ(ended.status, 3);
    EXPECT_NE(ended.output.find("Cannot write a recording beside gone/temp.raw"), std::string::npos)
        << ended.output;
    EXPECT_EQ(Entries(), kExpectedEntries);
}

INSTANTIATE_TEST_SUITE_P(Programs, Recorder, testing::Values(kMicrophone, kLineIn),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.index == 0 ? "Microphone" : "LineIn");
                         });

// The parameter is the number of the signal sent in the middle of a recording.
class RecorderSignal : public testing::TestWithParam<int> {};

TEST_P(RecorderSignal, LeavesNoHalfWrittenFileAndRestoresTheTerminal) {
    TempFolder folder;
    WriteFile(folder / "hardware.zel", kDefaultSettings);
    WriteFile(folder / "temp.raw", "the previous recording");
    WriteFile(folder / "source.raw", Pattern(10 * 11025));
    Launch launch = Station(kMicrophone, folder, {"temp.raw", "hardware.zel"});
    launch.environment["ZQ_AUDIO"] = "file:" + (folder / "source.raw");
    launch.input = Launch::kTerminal;
    Process recorder(launch);
    ASSERT_TRUE(recorder.WaitForOutput("until a key, 0.2 s")) << recorder.output();
    // The three files written above and one more that holds the new recording. Only the number is
    // checked, as the fourth name is left to the program.
    EXPECT_EQ(FolderEntries(folder.path()).size(), 4u) << "the recording goes to a file of its own";
    recorder.Signal(GetParam());
    // The program has to catch the signal, tidy up and exit by itself. For SIGTERM, 15, that gives
    // 143, while a program killed by it would give 1015 from Wait.
    EXPECT_EQ(recorder.Wait(3000), 128 + GetParam()) << recorder.output();
    // A broken-off recording is thrown away: the old one stays and the extra file is gone.
    EXPECT_EQ(FileBytes(folder / "temp.raw"), "the previous recording");
    EXPECT_EQ(FolderEntries(folder.path()),
              (std::vector<std::string>{"hardware.zel", "source.raw", "temp.raw"}));
    EXPECT_EQ(LocalModes(recorder.terminal()), kCooked);
}

// SIGINT belongs in this list because interruptIgnored stays false here, unlike in the test with
// an interrupt ignored from the start.
INSTANTIATE_TEST_SUITE_P(Signals, RecorderSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             // sigabbrev_np is a GNU function that gives the name without SIG,
                             // such as TERM for SIGTERM, which fits a test name.
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
