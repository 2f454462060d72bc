// hwsetup: shows and sets the station's hardware.zel (the board's I/O base,
// DMA channel and IRQ, and the optional tests), from arguments or in a form.
// The file is written whole and only with values the station takes.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "hardware_settings.h"
#include "options.h"
#include "settings_file.h"
#include "settings_form.h"

namespace zqtools {
namespace {

// 2 is also what RefuseOption gives for an unknown option, so both kinds of wrong argument end
// alike. Help lists these numbers for the user and must change with them.
enum ExitStatus { kDone = 0, kCannotWrite = 1, kUsage = 2, kCannotRead = 3 };

constexpr const char* kDefaultFile = "hardware.zel";

void Usage(const std::string& program) {
    std::fprintf(
        stderr,
        "Usage: %s [--show] [--io-base HEX] [--dma N] [--irq N] [--joystick-midi on|off]\n"
        "       [--line-in on|off] [--fm on|off] [SETTINGSFILE]   (%s --help tells more)\n",
        program.c_str(), program.c_str());
}

// The text is a printf format, so a percent sign added to it must be doubled.
void Help(const std::string& program) {
    std::printf(
        "Usage: %s [OPTION...] [SETTINGSFILE]\n"
        "Shows and sets the ZQ410 test station's hardware settings.\n"
        "\n"
        "  SETTINGSFILE          normally hardware.zel in the station directory (the\n"
        "                        default), found whatever the case of its name\n"
        "  --show                show the settings and change nothing\n"
        "  --io-base HEX         the board's I/O base: 220, 230, 240 or 250 (also\n"
        "                        written 0x220 or 220h)\n"
        "  --dma N               the board's DMA channel: 0, 1 or 3\n"
        "  --irq N               the board's IRQ: 5, 7, 9 or 10\n"
        "  --joystick-midi on|off  the joystick port and MIDI port loop-back tests\n"
        "  --line-in on|off      the line-in record and playback test\n"
        "  --fm on|off           the FM music play test\n"
        "  --help, --version\n"
        "\n"
        "Without options, on a terminal of at least 80 x 25, a form shows the\n"
        "settings: Up and Down choose one, Left, Right or Space change it, Enter\n"
        "saves, Esc leaves without saving. Elsewhere the settings are shown.\n"
        "\n"
        "The file is written whole (a new file beside it, renamed over it), and only\n"
        "with values the station takes; a missing file starts from the station's\n"
        "defaults (220, DMA 1, IRQ 7, no optional tests). The station reads the file\n"
        "when it starts.\n"
        "\n"
        "Exit status: 0 done, 1 the file could not be written, 2 wrong arguments or\n"
        "a value the station does not take, 3 the file cannot be read, 128+N ended\n"
        "by signal N.\n",
        program.c_str());
}

// What the command line asked for. An empty optional means that the option was not given, and the
// file's own value then stays.
struct Arguments {
    bool help = false, version = false;
    bool show = false;
    std::string file = kDefaultFile;
    bool fileGiven = false;
    std::optional<std::uint16_t> ioBase, dmaChannel, irq;
    std::optional<bool> joyMidiTest, lineInTest, fmTest;

    // Tests whether an option was given, not its value, so "--fm off" counts as a change.
    bool Changes() const {
        return ioBase || dmaChannel || irq || joyMidiTest || lineInTest || fmTest;
    }
    // Lays the given values over *s and leaves the rest, so it has to run after the file is
    // loaded.
    void ApplyTo(HardwareSettings* s) const {
        s->ioBase = ioBase.value_or(s->ioBase);
        s->dmaChannel = dmaChannel.value_or(s->dmaChannel);
        s->irq = irq.value_or(s->irq);
        s->joyMidiTest = joyMidiTest.value_or(s->joyMidiTest);
        s->lineInTest = lineInTest.value_or(s->lineInTest);
        s->fmTest = fmTest.value_or(s->fmTest);
    }
};

// False with *error set when an argument is not understood, or with
// *unknown set to an option that this program does not have.
bool ParseArguments(int argc, char** argv, Arguments* a, std::string* error,
                    std::string* unknown) {
    // One pass from left to right; a repeated setting option overwrites the earlier value, so
    // "--irq 5 --irq 7" leaves 7.
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // These options match whole and take no value: "--show=1" fits none of them and ends as an
        // unknown option further down.
        bool* flag = option == "--show"                     ? &a->show
                     : option == "--help" || option == "-h" ? &a->help
                     : option == "--version"                ? &a->version
                                                            : nullptr;
        if (flag) {
            *flag = true;
            continue;
        }
        // An empty argument or a lone "-" counts as a file name. After "--" the next argument is
        // the file even if it begins with a dash, as in "-- -old.zel".
        if (option.size() < 2 || option[0] != '-' || option == "--") {
            if (option == "--" && i + 1 < argc) option = argv[++i];
            if (a->fileGiven) {
                *error = "one settings file at most";
                return false;
            }
            a->file = option;
            a->fileGiven = true;
            continue;
        }
        std::string value;
        // Splits "--irq=5" at the first equals sign into the option "--irq" and the value "5".
        // With "--irq=" the value is empty, which the parsers refuse, and the next argument is not
        // taken in its place.
        std::size_t equals = option.find('=');
        bool joined = equals != std::string::npos;
        if (joined) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        // Asked for only once the option is known, so that an unknown one is
        // named as such whatever follows it.
        auto takeValue = [&] {
            if (joined) return true;
            if (i + 1 >= argc) {
                *error = option + " needs a value";
                return false;
            }
            // i is captured by reference, so the loop goes on after the value: in "--irq 5 --show"
            // it next sees "--show".
            value = argv[++i];
            return true;
        };
        // Shared by the three numeric options. parse both reads the text and checks it against the
        // station's choices, and *into is set only when that succeeds.
        auto number = [&](bool (*parse)(const std::string&, std::uint16_t*),
                          std::optional<std::uint16_t>* into, const char* choices) {
            std::uint16_t parsed;
            if (!takeValue()) return false;
            if (!parse(value, &parsed)) {
                *error = option + " " + value + ": the station takes " + choices;
                return false;
            }
            *into = parsed;
            return true;
        };
        auto onOff = [&](std::optional<bool>* into) {
            bool on;
            if (!takeValue()) return false;
            if (!ParseSwitch(value, &on)) {
                *error = option + " " + value + ": on or off";
                return false;
            }
            *into = on;
            return true;
        };
        bool ok;
        if (option == "--io-base") {
            ok = number(ParseIoBase, &a->ioBase, "220, 230, 240 or 250");
        } else if (option == "--dma") {
            ok = number(ParseDmaChannel, &a->dmaChannel, "0, 1 or 3");
        } else if (option == "--irq") {
            ok = number(ParseIrq, &a->irq, "5, 7, 9 or 10");
        } else if (option == "--joystick-midi") {
            ok = onOff(&a->joyMidiTest);
        } else if (option == "--line-in") {
            ok = onOff(&a->lineInTest);
        } else if (option == "--fm") {
            ok = onOff(&a->fmTest);
        } else {
            *unknown = argv[i];
            return false;
        }
        // The lambda that failed has filled *error, and *unknown is still empty, which is how main
        // tells the two failures apart.
        if (!ok) return false;
    }
    return true;
}

void SayLines(const std::string& heading, const HardwareSettings& settings) {
    std::string text = heading + "\n";
    for (const std::string& line : SettingsLines(settings)) text += "  " + line + "\n";
    Say(text);
}

// The terminal's size, or false when it does not say.
bool TerminalSize(int* columns, int* rows) {
    struct winsize size;
    // A terminal can answer the call and still report 0 for a size it does not know; that counts
    // as no answer.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return false;
    }
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

// Loads the file, takes new values from the arguments or from the form, and saves. Each path that
// does not save returns before SaveSettings, so its message can say that the file was left alone.
int Run(const std::string& program, const Arguments& arguments) {
    Console console;
    // The name found on disk serves for reading, messages and writing alike, so an existing
    // HARDWARE.ZEL is replaced under its own spelling and gets no lower-case twin.
    std::string path = FindIgnoringCase(arguments.file);
    const std::string& name = path;
    HardwareSettings settings;
    std::string error;
    // A missing file is no failure: settings then keeps the struct's defaults, 220h, DMA 1 and IRQ
    // 7.
    Loaded loaded = LoadSettings(path, &settings, &error);
    if (loaded == Loaded::kFailed) {
        Say(program + ": cannot read " + name + ": " + error + "; nothing was written.\n");
        return kCannotRead;
    }
    bool exists = loaded == Loaded::kRead;

    if (arguments.Changes()) {
        arguments.ApplyTo(&settings);
        // The arguments were checked when parsed, so a refusal here comes from a stored value they
        // did not replace. With IRQ 3 in the file, "--dma 3" alone is refused until --irq is given
        // too.
        std::string refusal = Refusal(settings);
        if (!refusal.empty()) {
            Say(program + ": " + name +
                " holds a value the station does not take; nothing was written.\n  " + refusal +
                ": give it too.\n");
            return kUsage;
        }
    } else if (arguments.show || !console.InputIsTerminal() || !console.OutputIsTerminal()) {
        // Also reached when input or output is not a terminal, since the form needs both.
        SayLines(exists
                     ? name + ":"
                     : name + " is not there yet; the station makes it at its first start, with:",
                 settings);
        return kDone;
    } else {
        int columns, rows;
        // columns and rows are set only when TerminalSize succeeds, so its result must be tested
        // first. A terminal of unknown size still gets the form.
        if (TerminalSize(&columns, &rows) && (columns < 80 || rows < 25)) {
            Say(program + ": the form needs a terminal of at least 80 x 25; this one has " +
                std::to_string(columns) + " x " + std::to_string(rows) +
                ". The options set the values without it (" + program + " --help).\n");
            return kUsage;
        }
        FormEnd end = RunSettingsForm(&console, name, exists, &settings);
        // Done before any Say below, so that the outcome is printed on the restored terminal.
        console.RestoreTerminal();
        if (end == FormEnd::kStopped) {
            Say(program + ": stopped by signal " + std::to_string(Console::PendingSignal()) + "; " +
                name + " was left as it was.\n");
            // The shell's convention for an end by signal: SIGINT, number 2, gives 130.
            return 128 + Console::PendingSignal();
        }
        if (end == FormEnd::kLeave) {
            Say(program + ": " + name + " was left as it was.\n");
            return kDone;
        }
    }

    // Changes from the arguments and from the form meet here and are saved the same way.
    if (!SaveSettings(path, settings, &error)) {
        Say(program + ": cannot write " + name + ": " + error + "; it was left as it was.\n");
        return kCannotWrite;
    }
    SayLines(program + ": " + name + " written:", settings);
    return kDone;
}

}  // namespace
}  // namespace zqtools

int main(int argc, char** argv) {
    std::string program = zqtools::BaseName(argc > 0 ? argv[0] : "hwsetup.exe");
    zqtools::Arguments arguments;
    std::string error, unknown;
    if (!zqtools::ParseArguments(argc, argv, &arguments, &error, &unknown)) {
        if (!unknown.empty())
            return zqtools::RefuseOption(program, unknown, [&] { zqtools::Usage(program); });
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        zqtools::Usage(program);
        return zqtools::kUsage;
    }
    // Asked only after the whole line has parsed, so a wrong argument wins over --help.
    if (arguments.help) {
        zqtools::Help(program);
        return 0;
    }
    if (arguments.version) {
        zqtools::PrintVersion(program);
        return 0;
    }
    return zqtools::Run(program, arguments);
}
