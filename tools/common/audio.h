// The sound device behind the player and the recorders, in the one sample
// format of the station's raw sound files.
//
// The back end is the host's audio system (ALSA) unless ZQ_AUDIO says
// otherwise:
//   ZQ_AUDIO unset or "alsa"  the default ALSA device
//   ZQ_AUDIO=alsa:NAME        the ALSA device NAME (for example hw:1,0)
//   ZQ_AUDIO=file:PATH        samples go to (or come from) the file PATH, at
//                             the pace of a real device
//   ZQ_AUDIO=none             no audio device at all
// ZQ_MIC_DEVICE and ZQ_LINE_DEVICE name the ALSA capture device of the
// microphone and of the line input when they are not the default one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zqtools {

// Raw sound files: unsigned 8-bit samples, one channel, 11025 samples a
// second, no header; 0x80 is silence.
constexpr int kSampleRate = 11025;
constexpr std::uint8_t kSilence = 0x80;

enum class SoundSource { kMicrophone, kLineIn };

class SoundOutput {
   public:
    virtual ~SoundOutput() = default;
    // Queues the samples; waits while the device is full. False on a device
    // error (see error()) or when a signal cut the wait short (check
    // Console::PendingSignal).
    virtual bool Write(const std::uint8_t* samples, std::size_t count) = 0;
    // Waits until everything queued has been heard.
    virtual bool Finish() = 0;
    // Drops what is still queued.
    virtual void Stop() = 0;
    const std::string& error() const { return error_; }

   protected:
    std::string error_;
};

class SoundInput {
   public:
    virtual ~SoundInput() = default;
    // Waits for samples and reads up to count of them. Returns how many were
    // read, 0 when the input has ended, -1 on a device error or when a stop
    // signal cut the wait short (see error()).
    virtual long Read(std::uint8_t* samples, std::size_t count) = 0;
    const std::string& error() const { return error_; }

   protected:
    std::string error_;
};

// What the environment selects, for messages: "ALSA device default", ...
std::string DescribeOutput();
std::string DescribeInput(SoundSource source);

// Null with *error set when there is no such device.
std::unique_ptr<SoundOutput> OpenSoundOutput(std::string* error);
std::unique_ptr<SoundInput> OpenSoundInput(SoundSource source, std::string* error);

}  // namespace zqtools
