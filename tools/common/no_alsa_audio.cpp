// Built when the host's audio library was missing at build time.
#include "audio.h"

namespace zqtools {

std::unique_ptr<SoundOutput> OpenAlsaOutput(const std::string& device, std::string* error) {
    *error = "this build has no ALSA support, so ALSA device " + device + " cannot be used";
    return nullptr;
}

std::unique_ptr<SoundInput> OpenAlsaInput(const std::string& device, std::string* error) {
    *error = "this build has no ALSA support, so ALSA device " + device + " cannot be used";
    return nullptr;
}

}  // namespace zqtools
