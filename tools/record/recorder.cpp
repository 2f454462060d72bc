// Records the microphone or the line input into a raw sound file until the
// operator presses a key. The recording goes into a temporary file beside the
// target, which replaces the target only when the recording is complete, so
// a failure or a signal leaves the previous recording as it was.
#include "recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_settings.h"
#include "command_line/options.h"
#include "console.h"
#include "files.h"
#include "progress.h"

namespace zqtools {
namespace {

// Help lists these numbers for callers, so the two must change together. An end by signal is 128
// plus its number, outside this enum, which is why Record returns an int.
enum ExitStatus { kRecorded = 0, kFailed = 1, kUsage = 2, kCannotWrite = 3, kNoDevice = 4 };

// 11025 * 0.05 is 551.25, cut to whole samples. At one byte a sample this is also the buffer's
// size in bytes. Record looks for a key or a signal between chunks, so a larger chunk would make
// it slower to stop.
constexpr std::size_t kChunk = 551;  // 50 ms at 11025 Hz

const char* InputName(SoundSource source) {
    return source == SoundSource::kMicrophone ? "the microphone" : "the line input";
}

void Usage(const std::string& program) {
    std::fprintf(stderr, "Usage: %s SOUNDFILE SETTINGSFILE   (%s --help tells more)\n",
                 program.c_str(), program.c_str());
}

void Help(const std::string& program, SoundSource source) {
    // The arguments must keep the order of the four %s: the program twice, the input's name, then
    // the environment variable that names that input's device.
    std::printf(
        "Usage: %s SOUNDFILE SETTINGSFILE\n"
        "       %s --help | --version\n"
        "Records %s into a raw sound file until a key is pressed.\n"
        "\n"
        "  SOUNDFILE     the file to record into, for example temp.raw; it is\n"
        "                replaced only when the recording is complete\n"
        "  SETTINGSFILE  the board settings, normally hardware.zel (shown only)\n"
        "\n"
        "The recording is unsigned 8-bit, one channel, 11025 samples a second, no\n"
        "header: the format that vplay plays.\n"
        "\n"
        "On a terminal (the station's screen) it writes one line, on the row below\n"
        "the cursor, saying what it records; without a sound device it says so and\n"
        "waits for the key all the same, recording nothing. Elsewhere it writes a\n"
        "full account.\n"
        "\n"
        "Sound comes from the default ALSA device, or the ALSA device named by\n"
        "%s. ZQ_AUDIO=alsa:NAME picks another ALSA device for all\n"
        "programs, ZQ_AUDIO=file:PATH reads the samples from PATH at the pace of a\n"
        "device, ZQ_AUDIO=none records from no device.\n"
        "\n"
        "Exit status: 0 recorded, 1 the recording failed, 2 wrong arguments,\n"
        "3 the sound file cannot be written, 4 no audio device, 128+N ended by\n"
        "signal N. On any failure the old sound file is left as it was.\n",
        program.c_str(), program.c_str(), InputName(source),
        source == SoundSource::kMicrophone ? "ZQ_MIC_DEVICE" : "ZQ_LINE_DEVICE");
}

// The loudest sample of a chunk as a bar of `width` marks.
std::string Level(const std::uint8_t* samples, long count, int width) {
    // The peak is the greatest distance from kSilence in either direction, so a swing below it
    // counts as much as one above. An empty chunk gives 0.
    int peak = 0;
    for (long i = 0; i < count; ++i) {
        int distance = samples[i] >= kSilence ? samples[i] - kSilence : kSilence - samples[i];
        if (distance > peak) peak = distance;
    }
    return Bar(peak, 128, width);
}

// Opens the input, then the temporary file, then copies chunk by chunk until a key, a signal, the
// end of the input or an error. Only a key or the end of the input leads on to Commit. Each
// outcome is told twice, as a short line through Show and as a fuller account through Log.
int Record(SoundSource source, const std::string& target, const std::string& settingsPath,
           const std::string& program) {
    Console console;
    Narration say(console.OutputIsTerminal());
    say.Log(program + ": ZQ410 test station recorder (" + InputName(source) + ")\n");
    // The settings are only described in the log; nothing in the recording depends on them.
    for (const std::string& line :
         DescribeBoardSettings(ReadBoardSettings(settingsPath), settingsPath)) {
        say.Log(line + "\n");
    }
    // Ends without a recording: the operator reads why before the station goes on.
    auto unrecorded = [&](const std::string& line, const std::string& log, int status) {
        say.Show(program + ": " + line);
        say.Log(log);
        say.Hold();
        // Handed back so that a caller can tell the operator and leave in a single return
        // statement.
        return status;
    };

    std::string error;
    // Opened before the temporary file, so a missing device is reported as kNoDevice even where
    // the target could not be written, and no temporary file is made for it.
    std::unique_ptr<SoundInput> input = OpenSoundInput(source, &error);
    if (!input) {
        // The operator's key ends the recording, with a device or without:
        // it is this program's, not the next reader's of the keyboard. Raw
        // before the line shows, so that a key pressed as it shows is not echoed.
        console.EnterRawMode();
        say.Show(program + ": no sound device, nothing is recorded");
        say.Log("No audio device: " + error + ".\nNothing is recorded; " + target +
                " is left as it was. Press any key to go on.\n");
        console.WaitKey();
        // A signal during the wait outranks the missing device: signal 15 gives 143, not 4.
        if (int signal = Console::PendingSignal(); signal != 0) return 128 + signal;
        return kNoDevice;
    }
    TemporaryFile file(target);
    if (file.fd() < 0) {
        return unrecorded(
            "cannot write beside " + target + ": " + file.error(),
            "Cannot write a recording beside " + target + ": " + file.error() + ".\n",
            kCannotWrite);
    }

    say.Log("Recording from " + std::string(InputName(source)) + " into " + target +
            ". Press any key to stop.\n");
    // Raw before the first line on a terminal: once the line shows, a key
    // stops the recording.
    console.EnterRawMode();
    // The fixed start of the line; each chunk shows it again with the new time and level after it.
    std::string recording = program + ": recording " + InputName(source) + " until a key, ";
    say.Show(recording + Seconds(0));
    std::uint8_t chunk[kChunk];
    long long recorded = 0;
    bool inputEnded = false;
    for (;;) {
        if (Console::PendingSignal() != 0) break;
        // Any key will do. One pressed before the first chunk also ends the loop normally, with
        // recorded still 0.
        if (console.ReadKey(0).kind != Key::kNone) break;
        long got = input->Read(chunk, sizeof chunk);
        // Asked again because the signal may have come during the read. Whatever Read returned
        // then, the end counts as a signal; otherwise a read cut short could be reported as a
        // failed recording or as the end of the input.
        if (Console::PendingSignal() != 0) break;
        // Below zero is an error, zero the end of the input, above zero the number of bytes read.
        // An error gives up the whole recording, including chunks already written.
        if (got < 0) {
            return unrecorded("recording failed: " + input->error() + "; " + target + " kept",
                              "Recording failed: " + input->error() + ".\n" + target +
                                  " was left as it was.\n",
                              kFailed);
        }
        if (got == 0) {
            // The end of the input completes a recording just as a key does; the flag only changes
            // the closing words.
            inputEnded = true;
            break;
        }
        if (!WriteAll(file.fd(), chunk, std::size_t(got))) {
            // Copied at once, since later calls may change errno before the message is put
            // together.
            std::string why = std::strerror(errno);
            return unrecorded("cannot write the recording: " + why + "; " + target + " kept",
                              "Cannot write the recording: " + why + ".\n" + target +
                                  " was left as it was.\n",
                              kFailed);
        }
        // Counted only once written. One byte is one sample, so the same figure serves as the size
        // in bytes and as the length: 11025 is one second.
        recorded += got;
        say.Show(recording + Seconds(recorded) + " " + Level(chunk, got, 8));
    }
    // Every break comes through here, so a signal that arrives just after the stopping key still
    // discards the recording instead of replacing the target.
    if (int signal = Console::PendingSignal(); signal != 0) {
        file.Discard();
        say.Show(program + ": stopped by signal " + std::to_string(signal) + "; " + target +
                 " kept");
        say.Log("Stopped by signal " + std::to_string(signal) + "; " + target +
                " was left as it was.\n");
        return 128 + signal;
    }
    // The one step that touches the target, taken after the last chunk is written and no signal is
    // pending.
    if (!file.Commit(target)) {
        return unrecorded("cannot save " + target + ": " + file.error(),
                          "Cannot save the recording as " + target + ": " + file.error() +
                              ".\n" + target + " was left as it was.\n",
                          kFailed);
    }
    say.Show(program + ": " + (inputEnded ? "the input ended; " : "") + "recorded " +
             Seconds(recorded) + " into " + target);
    say.Log(std::string(inputEnded ? "The input ended. " : "") + "Recorded " + Seconds(recorded) +
            " (" + std::to_string(recorded) + " bytes) into " + target + ".\n");
    return kRecorded;
}

}  // namespace

int RecorderMain(SoundSource source, int argc, char** argv) {
    // argv may be empty, and the name is needed for each message, so a fixed one stands in.
    std::string program = BaseName(argc > 0 ? argv[0] : "record.com");
    std::vector<std::string> operands;
    // An answer of zero or more is the exit status of a run that is already over; a negative one
    // means that the operands are ready to use.
    if (int answered = command_line::Take(
            argc, argv, {program, [&] { Help(program, source); }, [&] { Usage(program); }, {}}, {},
            &operands);
        answered >= 0)
        return answered;
    // Both operands are required, even though the settings file is only shown.
    if (operands.size() != 2) {
        Usage(program);
        return kUsage;
    }
    return Record(source, operands[0], operands[1], program);
}

}  // namespace zqtools
