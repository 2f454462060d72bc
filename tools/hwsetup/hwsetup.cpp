// hwsetup: shows and sets the station's hardware.zel (the board's I/O base,
// DMA channel and IRQ, and the optional tests) and station.cfg beside it (the
// station's own settings: serial numbers), from arguments or in a form. A
// file is written whole, only when a setting of it is given, and only with
// values the station takes.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "console.h"
#include "files.h"
#include "hardware_settings.h"
#include "settings_file.h"
#include "settings_form.h"

namespace zqtools {
namespace {

// kUsage also covers a stored value the station does not take and a terminal too small for the
// form. An end by a signal is not listed here: Run makes it from 128 and the signal's number.
enum ExitStatus { kDone = 0, kCannotWrite = 1, kUsage = 2, kCannotRead = 3 };

constexpr const char* kDefaultFile = "hardware.zel";

// Goes to standard error, while Help goes to standard output, so that a refusal does not mix with
// output sent to a pipe or a file.
void Usage(const std::string& program) {
    std::fprintf(stderr,
                 "Usage: %s [--io-base HEX] [--dma N] [--irq N] [--joystick-midi on|off]\n"
                 "       [--line-in on|off] [--fm on|off] [--serial on|off] [SETTINGSFILE]\n"
                 "       %s --show [SETTINGSFILE]   (%s --help tells more)\n",
                 program.c_str(), program.c_str(), program.c_str());
}

void Help(const std::string& program) {
    std::printf(
        "Usage: %s [OPTION...] [SETTINGSFILE]\n"
        "Shows and sets the ZQ410 test station's hardware settings, and its own\n"
        "settings in station.cfg beside the settings file.\n"
        "\n"
        "  SETTINGSFILE          normally hardware.zel in the station directory (the\n"
        "                        default), found whatever the case of its name\n"
        "  --show                show the settings and change nothing (given with a\n"
        "                        setting, it is refused)\n"
        "  --io-base HEX         the board's I/O base: 220, 230, 240 or 250 (also\n"
        "                        written 0x220 or 220h)\n"
        "  --dma N               the board's DMA channel: 0, 1 or 3\n"
        "  --irq N               the board's IRQ: 5, 7, 9 or 10\n"
        "  --joystick-midi on|off  the joystick port and MIDI port loop-back tests\n"
        "  --line-in on|off      the line-in record and playback test\n"
        "  --fm on|off           the FM music play test\n"
        "  --serial on|off       ask each board's serial number before it is tested\n"
        "                        (station.cfg; off when the file is missing)\n"
        "  -h, --help, --version\n"
        "An option also takes its value after an equals sign: --irq=5.\n"
        "\n"
        "Without options, on a terminal of at least 80 x 25, a form shows the\n"
        "settings: Up and Down choose one, Left, Right or Space change it, Enter\n"
        "saves, Esc leaves without saving. Elsewhere the settings are shown.\n"
        "\n"
        "A file is written whole (a new file beside it, renamed over it), only when\n"
        "one of its settings is given (the form writes station.cfg when its setting\n"
        "changed), and only with values the station takes; a missing hardware file\n"
        "starts from the station's defaults (220, DMA 1, IRQ 7, no optional tests).\n"
        "The station reads its files when it starts.\n"
        "\n"
        "Exit status: 0 done, 1 the file could not be written, 2 wrong arguments or\n"
        "a value the station does not take, 3 the file cannot be read, 128+N ended\n"
        "by signal N.\n",
        program.c_str());
}

// What the command line asked for. An empty optional means "not given", which has to stay distinct
// from a given "off": only given values replace those of the file, and only they cause a write.
struct Arguments {
    bool show = false;
    std::string file = kDefaultFile;
    std::optional<std::uint16_t> ioBase, dmaChannel, irq;
    std::optional<bool> joyMidiTest, lineInTest, fmTest;
    std::optional<bool> serialNumbers;  // of station.cfg
    std::string firstSetting;  // "--irq": the first option given that sets a value

    // Later settings do not replace the first; main names it when --show is given as well.
    void NoteSetting(const std::string& option) {
        if (firstSetting.empty()) firstSetting = "--" + option;
    }

    bool ChangesHardware() const {
        // Each optional is tested for holding a value, not for the value itself, so --fm off
        // counts as a change although it holds false.
        return ioBase || dmaChannel || irq || joyMidiTest || lineInTest || fmTest;
    }
    bool Changes() const { return ChangesHardware() || serialNumbers; }
    // Lays the given values over settings already loaded, so it must come after the load. With
    // 0x240, DMA 3 and IRQ 7 in the file, --irq 5 leaves 0x240 and DMA 3 and changes only the IRQ.
    void ApplyTo(HardwareSettings* s) const {
        s->ioBase = ioBase.value_or(s->ioBase);
        s->dmaChannel = dmaChannel.value_or(s->dmaChannel);
        s->irq = irq.value_or(s->irq);
        s->joyMidiTest = joyMidiTest.value_or(s->joyMidiTest);
        s->lineInTest = lineInTest.value_or(s->lineInTest);
        s->fmTest = fmTest.value_or(s->fmTest);
    }
};

// The options, each one's value checked as it comes.
std::vector<command_line::Option> OptionsInto(Arguments* a) {
    auto number = [a](const char* option, bool (*parse)(const std::string&, std::uint16_t*),
                      std::optional<std::uint16_t>* into, const char* choices) {
        // The inner function copies the pointers it needs, because it is called after this
        // function has returned. They point into *a, so the Arguments must stay in place as long
        // as the options are used. It returns the refusal, or an empty text when the value was
        // taken.
        return command_line::Value(option, [=](const std::string& value) {
            std::uint16_t parsed;
            // The choices in the message are written out by hand in the list below and again in
            // Help, so a change to kIoBases, kDmaChannels or kIrqs has to be made there too. --irq
            // 3 gives "--irq 3: the station takes 5, 7, 9 or 10".
            if (!parse(value, &parsed))
                return "--" + std::string(option) + " " + value + ": the station takes " + choices;
            *into = parsed;
            a->NoteSetting(option);
            return std::string();
        });
    };
    auto onOff = [a](const char* option, std::optional<bool>* into) {
        return command_line::Value(option, [=](const std::string& value) {
            bool on;
            if (!ParseSwitch(value, &on))
                return "--" + std::string(option) + " " + value + ": on or off";
            *into = on;
            a->NoteSetting(option);
            return std::string();
        });
    };
    // --show does not go through NoteSetting, so firstSetting can name only an option that sets a
    // value.
    return {command_line::Switch("show", &a->show),
            number("io-base", ParseIoBase, &a->ioBase, "220, 230, 240 or 250"),
            number("dma", ParseDmaChannel, &a->dmaChannel, "0, 1 or 3"),
            number("irq", ParseIrq, &a->irq, "5, 7, 9 or 10"),
            onOff("joystick-midi", &a->joyMidiTest),
            onOff("line-in", &a->lineInTest),
            onOff("fm", &a->fmTest),
            onOff("serial", &a->serialNumbers)};
}

void SayLines(const std::string& heading, const HardwareSettings& settings) {
    std::string text = heading + "\n";
    for (const std::string& line : SettingsLines(settings)) text += "  " + line + "\n";
    Say(text);
}

// The terminal's size, or false when it does not say.
bool TerminalSize(int* columns, int* rows) {
    struct winsize size;
    // A terminal may answer with a size of zero, which says as little as no answer. The outputs
    // are left unset then, so they may be read only after true.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return false;
    }
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

// station.cfg as read, or its defaults, with a note of why when it was not read.
station_settings::Settings StationSettings(const std::string& path, std::string* note) {
    // A file that cannot be read is no error here, only a note. The note starts with a space and
    // ends with a colon because it is put straight after the path as a heading; it stays empty
    // when the file was read.
    station_settings::Settings station;
    std::string error;
    Loaded loaded = LoadStationSettings(path, &station, &error);
    if (loaded == Loaded::kFailed)
        *note = " cannot be read (" + error + "); to the station its settings are off:";
    else if (loaded == Loaded::kMissing)
        *note = " is not there; to the station its settings are off:";
    return station;
}

void SayStation(const std::string& heading, const station_settings::Settings& station) {
    Say(heading + "\n  " + SerialNumbersLine(station.serialNumbers) + "\n");
}

// Writes what was given: hardware.zel, station.cfg or both.
int Save(const std::string& program, const std::string& path, const HardwareSettings* settings,
         const std::string& stationPath, const station_settings::Settings* station) {
    std::string error;
    // A null pointer means that file is not to be touched. The hardware file goes first, and if it
    // fails station.cfg is not tried; if station.cfg fails, the hardware file has already been
    // written and reported.
    if (settings) {
        if (!SaveSettings(path, *settings, &error)) {
            Say(program + ": cannot write " + path + ": " + error + "; it was left as it was.\n");
            return kCannotWrite;
        }
        SayLines(program + ": " + path + " written:", *settings);
    }
    if (station) {
        if (!SaveStationSettings(stationPath, *station, &error)) {
            Say(program + ": cannot write " + stationPath + ": " + error +
                "; it was left as it was.\n");
            return kCannotWrite;
        }
        SayStation(program + ": " + stationPath + " written:", *station);
    }
    return kDone;
}

int Run(const std::string& program, const Arguments& arguments) {
    // Made before any file is touched, so that a first stop signal sets a flag and does not end
    // the process in the middle of a write. Its destructor puts the terminal and the handlers back
    // on every return below.
    Console console;
    // The name as found serves for reading, writing and messages alike, and station.cfg's path is
    // derived from it.
    std::string path = FindIgnoringCase(arguments.file);
    const std::string& name = path;
    std::string stationPath = StationSettingsPath(path);
    // The form needs both ends on a terminal, one for keys and one for drawing. With either
    // redirected, the settings are listed and nothing waits for a key.
    bool form = !arguments.Changes() && !arguments.show && console.InputIsTerminal() &&
                console.OutputIsTerminal();
    HardwareSettings settings;
    bool exists = false;
    // station.cfg alone given: hardware.zel is neither read nor written.
    if (!arguments.Changes() || arguments.ChangesHardware()) {
        std::string error;
        Loaded loaded = LoadSettings(path, &settings, &error);
        // Only a failed read ends the run. A missing file goes on with exists false, which changes
        // the heading of the list and is passed to the form.
        if (loaded == Loaded::kFailed) {
            Say(program + ": cannot read " + name + ": " + error + "; nothing was written.\n");
            return kCannotRead;
        }
        exists = loaded == Loaded::kRead;
    }

    if (arguments.Changes()) {
        if (arguments.ChangesHardware()) {
            arguments.ApplyTo(&settings);
            // The merged settings are checked although each typed value already was, since the bad
            // one may come from the file. With IRQ 3 stored, --dma 1 alone is refused and nothing
            // is written; adding --irq 5 replaces the stored value and passes.
            std::string refusal = Refusal(settings);
            if (!refusal.empty()) {
                Say(program + ": " + name +
                    " holds a value the station does not take; nothing was written.\n  " +
                    refusal + ": give it too.\n");
                return kUsage;
            }
        }
        // station.cfg is not read before it is written here: the settings start from their
        // defaults and take the given switch. Any further field added to them would have to be
        // loaded first, or --serial would reset it.
        station_settings::Settings station;
        if (arguments.serialNumbers) station.serialNumbers = *arguments.serialNumbers;
        return Save(program, path, arguments.ChangesHardware() ? &settings : nullptr, stationPath,
                    arguments.serialNumbers ? &station : nullptr);
    }
    std::string note;
    station_settings::Settings station = StationSettings(stationPath, &note);
    // Reached without the form by --show or by redirected input or output. Nothing is written on
    // this path, even when a file is missing.
    if (!form) {
        SayLines(exists
                     ? name + ":"
                     : name + " is not there yet; the station makes it at its first start, with:",
                 settings);
        SayStation(stationPath + (note.empty() ? ":" : note), station);
        return kDone;
    }
    int columns, rows;
    // The size is compared only when it is known; a terminal that does not tell its size gets the
    // form anyway. 80 x 24 is refused, being one row short.
    if (TerminalSize(&columns, &rows) && (columns < 80 || rows < 25)) {
        Say(program + ": the form needs a terminal of at least 80 x 25; this one has " +
            std::to_string(columns) + " x " + std::to_string(rows) +
            ". The options set the values without it (" + program + " --help).\n");
        return kUsage;
    }
    // The form works on a copy, so that the settings as loaded remain for the comparison at the
    // end.
    station_settings::Settings chosen = station;
    FormEnd end = RunSettingsForm(&console, name, exists, &settings, stationPath, &chosen);
    // Comes before the messages below, so that they print on a terminal back in its usual mode.
    // The destructor's second call then finds nothing saved and does nothing.
    console.RestoreTerminal();
    if (end == FormEnd::kStopped) {
        Say(program + ": stopped by signal " + std::to_string(Console::PendingSignal()) + "; " +
            name + " was left as it was.\n");
        // The usual shell convention for an end by a signal: SIGTERM, 15, gives 143.
        return 128 + Console::PendingSignal();
    }
    if (end == FormEnd::kLeave) {
        Say(program + ": " + name + " was left as it was.\n");
        return kDone;
    }
    // Saving writes the hardware file even when nothing in it changed, but station.cfg only when
    // its settings differ from those loaded, so a missing one is not created just by pressing
    // Enter.
    return Save(program, path, &settings, stationPath, chosen == station ? nullptr : &chosen);
}

}  // namespace
}  // namespace zqtools

int main(int argc, char** argv) {
    // A program can be started with no arguments at all, not even its name, so argv[0] is read
    // only when argc allows it.
    std::string name = zqtools::BaseName(argc > 0 ? argv[0] : "hwsetup.exe");
    command_line::Program program{
        name, [&] { zqtools::Help(name); }, [&] { zqtools::Usage(name); }, {}};
    // Must outlive the call to Take, since the options write into it through pointers.
    zqtools::Arguments arguments;
    std::vector<std::string> operands;
    if (int answered =
            command_line::Take(argc, argv, program, zqtools::OptionsInto(&arguments), &operands);
        answered >= 0)
        return answered;
    if (operands.size() > 1) return command_line::Refuse(program, "one settings file at most");
    // Without an operand, the default name set in Arguments stands and is looked for in the
    // current directory.
    if (!operands.empty()) arguments.file = operands[0];
    // --show promises that nothing changes, so it is never half obeyed.
    if (arguments.show && arguments.Changes()) {
        // Tested after all options are in, so their order does not matter: --show --irq 5 and
        // --irq 5 --show are both refused, and both name --irq.
        return command_line::Refuse(program, "--show changes nothing, and " +
                                                 arguments.firstSetting +
                                                 " sets a value: give one or the other");
    }
    return zqtools::Run(name, arguments);
}
