// vplay: plays a raw sound file of the test station through the host's audio
// system, so that the operator can judge the board by ear.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "board_settings.h"
#include "command_line/options.h"
#include "console.h"
#include "files.h"
#include "progress.h"

namespace zqtools {
namespace {

// Plays a headerless 8-bit sound file on the chosen output and tells the operator how it went.
// Play first rules out a missing recording, an unreadable file and an absent device, each with its
// own exit status, and only then enters raw mode and the loop. The loop moves one chunk at a time
// from the file to the SoundOutput and looks for a signal and a key before each chunk. After it,
// the endings are sorted out in a fixed order: signal, failure, key, end of file.
enum ExitStatus { kPlayed = 0, kDeviceFailed = 1, kUsage = 2, kBadSoundFile = 3, kNoDevice = 4 };

constexpr std::size_t kChunk = 512;  // about 46 ms of sound
// The file the recorders record into, which the station plays back.
const char kRecording[] = "temp.raw";

void Usage(const std::string& program) {
    std::fprintf(stderr, "Usage: %s SOUNDFILE SETTINGSFILE   (%s --help tells more)\n",
                 program.c_str(), program.c_str());
}

// The program name fills both places in the text, so the help shows the name the program was
// called by.
void Help(const std::string& program) {
    std::printf(
        "Usage: %s SOUNDFILE SETTINGSFILE\n"
        "       %s --help | --version\n"
        "Plays a raw sound file of the ZQ410 test station.\n"
        "\n"
        "  SOUNDFILE     the sound to play, for example test2.raw\n"
        "  SETTINGSFILE  the board settings, normally hardware.zel; they are shown,\n"
        "                and playing goes on when the file is missing\n"
        "\n"
        "Raw sound files have no header: unsigned 8-bit samples (0x80 is silence),\n"
        "one channel, 11025 samples a second. The recorders write the same format.\n"
        "Press Esc or q to stop playing early.\n"
        "\n"
        "On a terminal (the station's screen) it writes one line, on the row below\n"
        "the cursor, saying what it plays; without a sound device it says so and\n"
        "keeps the line a second, as when temp.raw, the recorders' file, is missing\n"
        "or empty: nothing was recorded. Elsewhere it writes a full account.\n"
        "\n"
        "Sound goes to the default ALSA device. ZQ_AUDIO=alsa:NAME picks another\n"
        "ALSA device, ZQ_AUDIO=file:PATH writes the samples to PATH at the pace of a\n"
        "device, ZQ_AUDIO=none plays on no device.\n"
        "\n"
        "Exit status: 0 played or stopped by a key, 1 the device failed while\n"
        "playing, 2 wrong arguments, 3 the sound file cannot be read, 4 no audio\n"
        "device, 128+N ended by signal N.\n",
        program.c_str(), program.c_str());
}

int Play(const std::string& soundPath, const std::string& settingsPath) {
    Console console;
    // Messages come in pairs: Show has the short line for the station's screen, Log the full
    // account for output that is not a terminal.
    Narration say(console.OutputIsTerminal());
    say.Log("vplay: ZQ410 test station sound player\n");
    for (const std::string& line :
         DescribeBoardSettings(ReadBoardSettings(settingsPath), settingsPath)) {
        say.Log(line + "\n");
    }
    // Ends without a sound: the operator reads why before the station goes on.
    auto unheard = [&](const std::string& line, const std::string& log, int status) {
        say.Show("vplay: " + line);
        say.Log(log);
        say.Hold();
        return status;
    };

    // The recorders' file missing or empty: there is no recording to play,
    // which is the recorder's news, not a fault of this program.
    if (BaseName(soundPath) == kRecording) {
        // Looked at before opening, because a missing recording gets its own message. Only ENOENT
        // counts as missing; other stat errors fall through to fopen, which names the cause. A
        // missing file ends with status 3, an empty one with 0.
        struct stat recording;
        bool found = stat(soundPath.c_str(), &recording) == 0;
        bool missing = !found && errno == ENOENT;
        if (missing || (found && S_ISREG(recording.st_mode) && recording.st_size == 0))
            return unheard("nothing was recorded",
                           soundPath + " holds no recording: nothing was recorded.\n",
                           missing ? kBadSoundFile : kPlayed);
    }
    std::FILE* sound = std::fopen(soundPath.c_str(), "rb");
    if (!sound) {
        // Taken at once, before building the messages can change errno.
        std::string why = std::strerror(errno);
        return unheard("cannot play " + soundPath + ": " + why,
                       "Cannot open the sound file " + soundPath + ": " + why + ".\n",
                       kBadSoundFile);
    }
    struct stat info;
    if (fstat(fileno(sound), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(sound);
        return unheard("cannot play " + soundPath + ": it is a folder",
                       soundPath + " is not a sound file (it is a folder).\n", kBadSoundFile);
    }
    // One byte is one sample, so the file size is also the length in samples: 55125 bytes are 5
    // seconds. A pipe or device has no known size; -1 then leaves the length out of the messages.
    long long total = S_ISREG(info.st_mode) ? (long long)info.st_size : -1;

    std::string error;
    // The device is opened after the sound file, so an unreadable file gives status 3 even on a
    // host without sound.
    std::unique_ptr<SoundOutput> output = OpenSoundOutput(&error);
    if (!output) {
        std::fclose(sound);
        return unheard("no sound device, " + soundPath + " is not heard",
                       "No audio device: " + error + ".\nNothing was played.\n", kNoDevice);
    }

    std::string length = total >= 0 ? ", " + Seconds(total) : "";
    say.Log("Playing " + soundPath + " (8-bit mono 11025 Hz" + length + "). Press Esc to stop.\n");
    // Raw before the first line on a terminal: once the line shows, a key
    // stops the sound.
    console.EnterRawMode();

    std::string of = total >= 0 ? " of " + Seconds(total) : "";
    std::uint8_t chunk[kChunk];
    long long played = 0;
    int result = kPlayed;
    bool stoppedByKey = false;
    say.Show("vplay: playing " + soundPath + ", " + Seconds(0) + of);
    for (;;) {
        // A signal or key is looked for once a chunk, so the size of kChunk sets how soon a stop
        // is noticed. A wait of 0 keeps the key check from holding up the sound.
        if (Console::PendingSignal() != 0) break;
        Key key = console.ReadKey(0);
        if (key.IsEscape() || key.bytes == "q" || key.bytes == "Q") {
            stoppedByKey = true;
            break;
        }
        std::size_t got = std::fread(chunk, 1, sizeof chunk, sound);
        // Zero bytes mean the end of the file or a read error, and ferror tells which. A short
        // last chunk is not zero and is played with its own length.
        if (got == 0) {
            if (std::ferror(sound)) {
                std::string why = std::strerror(errno);
                say.Show("vplay: cannot read " + soundPath + ": " + why);
                say.Log("Cannot read " + soundPath + ": " + why + ".\n");
                result = kBadSoundFile;
            }
            break;
        }
        if (!output->Write(chunk, got)) {
            // A signal can also make Write fail, so it is asked about first; otherwise a stop
            // would be reported as a failed device.
            if (Console::PendingSignal() != 0) break;
            say.Show("vplay: the sound device failed: " + output->error());
            say.Log("The audio device failed: " + output->error() + ".\n");
            result = kDeviceFailed;
            break;
        }
        // Counts samples handed to the output, which may be ahead of what has been heard.
        played += (long long)got;
        say.Show("vplay: playing " + soundPath + ", " + Seconds(played) + of);
    }
    std::fclose(sound);

    // Shared by a signal seen in the loop and one that comes during Finish. Signal 15 gives status
    // 143.
    auto stopped = [&](int signal) {
        say.Show("vplay: stopped by signal " + std::to_string(signal));
        say.Log("Stopped by signal " + std::to_string(signal) + ".\n");
        return 128 + signal;
    };
    // The signal goes first, so it decides the status even if a read or write failed as well. The
    // early endings call Stop; only a file read to its end reaches Finish.
    if (int signal = Console::PendingSignal(); signal != 0) {
        output->Stop();
        return stopped(signal);
    }
    if (result != kPlayed) {
        output->Stop();
        say.Hold();
        return result;
    }
    if (stoppedByKey) {
        output->Stop();
        say.Show("vplay: stopped " + soundPath + " after " + Seconds(played));
        say.Log("Stopped after " + Seconds(played) + ".\n");
        // Stopping by key is a normal end, so the status is 0 however little was played.
        return kPlayed;
    }
    bool finished = output->Finish();
    // Finish can take a while and a signal may cut it short, so the signal is checked before its
    // result is taken as a device failure.
    if (int signal = Console::PendingSignal(); signal != 0) return stopped(signal);
    if (!finished) {
        say.Show("vplay: the sound device failed: " + output->error());
        say.Log("The audio device failed: " + output->error() + ".\n");
        say.Hold();
        return kDeviceFailed;
    }
    // Reached by an empty file under another name than temp.raw, or by a pipe that gave no bytes.
    // It is not an error: the status is 0.
    if (played == 0) {
        return unheard(soundPath + " is empty, there is nothing to play",
                       soundPath + " is empty; there was nothing to play.\n", kPlayed);
    }
    say.Show("vplay: played " + soundPath + ", " + Seconds(played));
    say.Log("Done: played " + Seconds(played) + ".\n");
    return kPlayed;
}

}  // namespace
}  // namespace zqtools

int main(int argc, char** argv) {
    std::string name = zqtools::BaseName(argc > 0 ? argv[0] : "vplay.com");
    // The lambdas hold name by reference, so name must stay alive as long as program is used.
    command_line::Program program{
        name, [&] { zqtools::Help(name); }, [&] { zqtools::Usage(name); }, {}};
    std::vector<std::string> operands;
    if (int answered = command_line::Take(argc, argv, program, {}, &operands); answered >= 0)
        return answered;
    // Both operands are required, even though the settings file itself may be missing.
    if (operands.size() != 2) {
        zqtools::Usage(name);
        return zqtools::kUsage;
    }
    return zqtools::Play(operands[0], operands[1]);
}
