// Writes the two sound files that the station plays, in the raw format of
// vplay (unsigned 8-bit, mono, 11025 Hz, no header):
//   test2.raw  the play test: a rising C major scale, one note at a time, so a
//              missing, doubled or distorted note is easy to hear
//   test.raw   the volume knob test: one steady tone, so that only the knob
//              changes what is heard
// Only basic floating-point arithmetic is used, so the bytes are the same on
// every build.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 100.0;       // of 127: loud, with room to spare
constexpr int kFadeSamples = kRate / 100;  // 10 ms: no clicks at note edges

// sin(2 pi cycles) from a polynomial on a quarter wave.
double SineOfCycles(double cycles) {
    double x = cycles - double(static_cast<long long>(cycles));  // 0 <= x < 1
    double sign = 1.0;
    if (x >= 0.5) {
        x -= 0.5;
        sign = -1.0;
    }
    if (x > 0.25) x = 0.5 - x;
    double a = 2.0 * kPi * x;  // 0 .. pi/2
    double a2 = a * a;
    // Taylor series to a^15: error below 1e-9 on the quarter wave.
    double term = a, sum = a;
    for (int n = 1; n <= 7; ++n) {
        term *= -a2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sign * sum;
}

std::uint8_t Sample(double value) {
    double v = 128.0 + value;
    long rounded = static_cast<long>(v + 0.5);
    if (rounded < 0) rounded = 0;
    if (rounded > 255) rounded = 255;
    return static_cast<std::uint8_t>(rounded);
}

void AppendSilence(std::vector<std::uint8_t>* out, int samples) {
    out->insert(out->end(), std::size_t(samples), 0x80);
}

void AppendTone(std::vector<std::uint8_t>* out, double frequency, int samples) {
    for (int i = 0; i < samples; ++i) {
        double envelope = 1.0;
        if (i < kFadeSamples) envelope = double(i) / kFadeSamples;
        if (samples - 1 - i < kFadeSamples) envelope = double(samples - 1 - i) / kFadeSamples;
        out->push_back(Sample(kAmplitude * envelope * SineOfCycles(frequency * i / kRate)));
    }
}

std::vector<std::uint8_t> PlayTest() {
    // C5 D5 E5 F5 G5 A5 B5 C6, equal temperament from A4 = 440 Hz.
    const double notes[] = {523.2511, 587.3295, 659.2551, 698.4565,
                            783.9909, 880.0000, 987.7666, 1046.5023};
    std::vector<std::uint8_t> out;
    AppendSilence(&out, kRate / 10);
    for (double note : notes) {
        AppendTone(&out, note, kRate * 3 / 10);
        AppendSilence(&out, kRate / 20);
    }
    AppendSilence(&out, kRate / 10);
    return out;
}

std::vector<std::uint8_t> VolumeTest() {
    std::vector<std::uint8_t> out;
    AppendSilence(&out, kRate / 10);
    AppendTone(&out, 440.0, kRate * 5);
    AppendSilence(&out, kRate / 10);
    return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_sounds: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_sounds FOLDER   (writes test.raw and test2.raw there)\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = WriteFile(folder + "/test2.raw", PlayTest());
    ok = WriteFile(folder + "/test.raw", VolumeTest()) && ok;
    return ok ? 0 : 1;
}
