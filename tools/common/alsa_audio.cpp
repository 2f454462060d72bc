// The host's audio system: ALSA PCM devices in blocking mode.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>

#include "audio.h"
#include "console.h"

namespace zqtools {

namespace {

// ALSA prints its own diagnostics on stderr; the programs say what failed in
// their own words instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// At 11025 one-byte frames a second, 200 ms comes to 2205 samples, the same lead that FileOutput
// allows.
constexpr unsigned kLatencyMicros = 200000;

// Returns a configured, blocking PCM that the caller must close, or null with *error set and
// nothing left open.
snd_pcm_t* OpenPcm(const std::string& device, snd_pcm_stream_t stream, std::string* error) {
    // Set before the open, which can itself print diagnostics.
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    // Opened non-blocking so that a busy device is reported, not waited for.
    int result = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK);
    if (result < 0) {
        *error = "cannot open ALSA device " + device + ": " + snd_strerror(result);
        return nullptr;
    }
    result = snd_pcm_nonblock(pcm, 0);
    if (result >= 0) {
        // The 1 after the rate lets alsa-lib resample, so hardware without a native 11025 Hz rate
        // can still be accepted. One channel of U8 makes a frame one byte, which is why Write and
        // Read pass byte counts as frame counts.
        result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                    kSampleRate, 1, kLatencyMicros);
    }
    if (result < 0) {
        *error = "ALSA device " + device +
                 " does not take 8-bit mono sound at 11025 Hz: " + snd_strerror(result);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

class AlsaOutput : public SoundOutput {
   public:
    explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
    // Closing does not drain, so Finish has to run first if the queued tail is to be heard.
    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    bool Write(const std::uint8_t* samples, std::size_t count) override {
        while (count > 0) {
            // Looked at on every pass, so a wait that a stop signal broke off with -EINTR comes
            // back here and ends, with error_ untouched.
            if (Console::PendingSignal() != 0) return false;
            snd_pcm_sframes_t done = snd_pcm_writei(pcm_, samples, count);
            if (done == -EINTR || done == -EAGAIN) continue;
            // Recovery returns 0 on success, so the code below advances by nothing and the loop
            // writes the same samples again.
            if (done < 0) done = snd_pcm_recover(pcm_, int(done), 1);  // an underrun
            if (done < 0) {
                error_ = snd_strerror(int(done));
                return false;
            }
            samples += done;
            count -= std::size_t(done);
        }
        return true;
    }
    bool Finish() override {
        int result = snd_pcm_drain(pcm_);
        // An interrupted drain also yields false but sets no error_; Console::PendingSignal gives
        // the reason.
        if (result < 0 && result != -EINTR) {
            error_ = snd_strerror(result);
            return false;
        }
        return result >= 0;
    }
    void Stop() override { snd_pcm_drop(pcm_); }

   private:
    snd_pcm_t* pcm_;
};

class AlsaInput : public SoundInput {
   public:
    explicit AlsaInput(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaInput() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    long Read(std::uint8_t* samples, std::size_t count) override {
        for (;;) {
            if (Console::PendingSignal() != 0) {
                error_ = "interrupted by a signal";
                return -1;
            }
            snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples, count);
            if (got == -EINTR || got == -EAGAIN) continue;
            if (got < 0) got = snd_pcm_recover(pcm_, int(got), 1);  // an overrun
            if (got < 0) {
                error_ = snd_strerror(int(got));
                return -1;
            }
            // After a recovered overrun got is 0; returning that would read as the end of the
            // input, so the loop reads again.
            if (got > 0) return long(got);
        }
    }

   private:
    snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenAlsaOutput(const std::string& device, std::string* error) {
    snd_pcm_t* pcm = OpenPcm(device, SND_PCM_STREAM_PLAYBACK, error);
    if (!pcm) return nullptr;
    return std::make_unique<AlsaOutput>(pcm);
}

std::unique_ptr<SoundInput> OpenAlsaInput(const std::string& device, std::string* error) {
    snd_pcm_t* pcm = OpenPcm(device, SND_PCM_STREAM_CAPTURE, error);
    if (!pcm) return nullptr;
    return std::make_unique<AlsaInput>(pcm);
}

}  // namespace zqtools
