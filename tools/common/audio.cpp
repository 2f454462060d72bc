// Back-end selection and the file back end, which stands in for a device in
// tests and keeps a device's pace so that the programs behave the same.
#include "audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console.h"

namespace zqtools {

// Defined in alsa_audio.cpp and declared here rather than in audio.h; the signatures have to match
// or the program does not link.
std::unique_ptr<SoundOutput> OpenAlsaOutput(const std::string& device, std::string* error);
std::unique_ptr<SoundInput> OpenAlsaInput(const std::string& device, std::string* error);

namespace {

// For kUnknown, name holds the whole ZQ_AUDIO text for the error message; for kNone it stays
// empty.
struct Selection {
    enum Kind { kAlsa, kFile, kNone, kUnknown } kind = kAlsa;
    std::string name;  // ALSA device or file path
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A null source means playback. The environment is read anew at each call, so the Describe and
// Open functions agree as long as the variables stay unchanged.
Selection Select(const SoundSource* source) {
    std::string setting = Environment("ZQ_AUDIO");
    Selection selection;
    if (setting.empty() || setting == "alsa") {
        selection.name = "default";
    } else if (setting.rfind("alsa:", 0) == 0 && setting.size() > 5) {
        selection.name = setting.substr(5);
    } else if (setting.rfind("file:", 0) == 0 && setting.size() > 5) {
        selection.kind = Selection::kFile;
        selection.name = setting.substr(5);
        return selection;
    } else if (setting == "none") {
        selection.kind = Selection::kNone;
        return selection;
    } else {
        // Also reached by a bare "alsa:" or "file:", whose length of 5 fails the size tests above.
        selection.kind = Selection::kUnknown;
        selection.name = setting;
        return selection;
    }
    // Only ALSA selections get this far, so the capture variables do not affect file: or none.
    // They outrank even a named device: with ZQ_AUDIO=alsa:hw:1,0 and ZQ_MIC_DEVICE=hw:2,0 the
    // microphone opens hw:2,0 while playback keeps hw:1,0.
    if (source) {
        std::string capture =
            Environment(*source == SoundSource::kMicrophone ? "ZQ_MIC_DEVICE" : "ZQ_LINE_DEVICE");
        if (!capture.empty()) selection.name = capture;
    }
    return selection;
}

std::string Describe(const Selection& selection) {
    switch (selection.kind) {
        case Selection::kAlsa:
            return "ALSA device " + selection.name;
        case Selection::kFile:
            return "file " + selection.name;
        case Selection::kNone:
            return "no audio device (ZQ_AUDIO=none)";
        case Selection::kUnknown:
            break;
    }
    return "unknown audio back end (ZQ_AUDIO=" + selection.name + ")";
}

// Fits kNone and kUnknown alone; the Open functions call it from their default case.
std::string RefusedSelection(const Selection& selection) {
    if (selection.kind == Selection::kNone) return "ZQ_AUDIO=none selects no audio device";
    return "ZQ_AUDIO=" + selection.name + " is not alsa, alsa:NAME, file:PATH or none";
}

// Real time, as a device that plays or captures kSampleRate samples a second.
class DevicePace {
   public:
    // Sleeps until `samples` samples are due, less `lead` that a device may
    // hold in advance. False when a stop signal cut the sleep short.
    bool WaitUntilDue(long long samples, long long lead) {
        // The clock starts at the first request, not at construction, so a delay between opening
        // and the first transfer does not count as playing time.
        if (!started_) {
            start_ = Clock::now();
            started_ = true;
        }
        // The deadline comes from the running total, so rounding does not add up from call to
        // call. 4410 samples with a lead of 2205 are due 2205 * 1000000 / 11025 = 200000
        // microseconds after the start; a total below the lead is due before the start and does
        // not wait.
        auto due = start_ + std::chrono::microseconds((samples - lead) * 1000000LL / kSampleRate);
        while (Clock::now() < due) {
            if (Console::PendingSignal() != 0) return false;
            auto left = due - Clock::now();
            // Slices of at most 20 ms keep a stop signal from going unnoticed through a long wait.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
        }
        return true;
    }

   private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_;
    bool started_ = false;
};

class FileOutput : public SoundOutput {
   public:
    explicit FileOutput(int fd) : fd_(fd) {}
    ~FileOutput() override { close(fd_); }

    // The wait comes before the file is touched, so when it is cut short nothing of this block has
    // been written and error_ is left alone.
    bool Write(const std::uint8_t* samples, std::size_t count) override {
        // A device holds about a fifth of a second ahead of what is heard.
        if (!pace_.WaitUntilDue(written_ + (long long)count, kSampleRate / 5)) return false;
        while (count > 0) {
            ssize_t done = write(fd_, samples, count);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) {
                error_ = std::strerror(errno);
                return false;
            }
            samples += done;
            count -= std::size_t(done);
            // Counts only what reached the file; after a short write the loop goes on with the
            // rest.
            written_ += done;
        }
        return true;
    }
    // With no lead, the wait lasts until the last sample's time has passed, the counterpart of
    // draining a device.
    bool Finish() override { return pace_.WaitUntilDue(written_, 0); }
    // Write leaves nothing queued that could be dropped: the samples have already gone to the
    // file.
    void Stop() override {}

   private:
    int fd_;
    long long written_ = 0;
    DevicePace pace_;
};

class FileInput : public SoundInput {
   public:
    explicit FileInput(int fd) : fd_(fd) {}
    ~FileInput() override { close(fd_); }

    long Read(std::uint8_t* samples, std::size_t count) override {
        // Samples arrive as they are captured: wait for a full request.
        if (!pace_.WaitUntilDue(read_ + (long long)count, 0)) {
            error_ = "interrupted by a signal";
            return -1;
        }
        ssize_t got;
        do {
            got = read(fd_, samples, count);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error_ = std::strerror(errno);
            return -1;
        }
        // A short read advances the pace only by what arrived. At the end of the file got is 0,
        // which passes through as the end of the input.
        read_ += got;
        return long(got);
    }

   private:
    int fd_;
    long long read_ = 0;
    DevicePace pace_;
};

}  // namespace

std::string DescribeOutput() {
    return Describe(Select(nullptr));
}

std::string DescribeInput(SoundSource source) {
    return Describe(Select(&source));
}

std::unique_ptr<SoundOutput> OpenSoundOutput(std::string* error) {
    Selection selection = Select(nullptr);
    switch (selection.kind) {
        case Selection::kAlsa:
            return OpenAlsaOutput(selection.name, error);
        case Selection::kFile: {
            // An existing file is emptied on opening. FileOutput then owns the descriptor and
            // closes it.
            int fd = open(selection.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                *error = "cannot open " + selection.name + ": " + std::strerror(errno);
                return nullptr;
            }
            return std::make_unique<FileOutput>(fd);
        }
        default:
            *error = RefusedSelection(selection);
            return nullptr;
    }
}

std::unique_ptr<SoundInput> OpenSoundInput(SoundSource source, std::string* error) {
    Selection selection = Select(&source);
    switch (selection.kind) {
        case Selection::kAlsa:
            return OpenAlsaInput(selection.name, error);
        case Selection::kFile: {
            int fd = open(selection.name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = "cannot open " + selection.name + ": " + std::strerror(errno);
                return nullptr;
            }
            return std::make_unique<FileInput>(fd);
        }
        default:
            *error = RefusedSelection(selection);
            return nullptr;
    }
}

}  // namespace zqtools
