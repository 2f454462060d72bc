// The sound files the station plays: made the same on every build and
// sounding as the operator expects.
#include <gtest/gtest.h>

#include <cmath>

#include "process.h"

namespace {

// Samples per second. A sample is one unsigned byte with silence at 0x80, so a byte count divided
// by this gives seconds; being a double, it keeps those divisions from truncating.
constexpr double kRate = 11025;

std::string Built(const char* name) {
    return std::string(ZQ_STATION_FILES) + "/" + name;
}

// Frequency from the rising crossings of the centre line.
double Frequency(const std::string& samples, std::size_t from, std::size_t count) {
    // Counts whole periods between the first and last rising crossing, so cut-off periods at the
    // window's ends don't matter. Crossings at 100, 125 and 150 are two periods in 50 samples: 2 *
    // 11025 / 50 = 441 Hz.
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < from + count && i < samples.size(); ++i) {
        // The casts matter where char is signed: bytes from 0x80 up would be negative there and no
        // crossing would be seen.
        if ((unsigned char)samples[i - 1] < 0x80 && (unsigned char)samples[i] >= 0x80) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // A single crossing leaves first equal to last, which would divide by zero.
    if (crossings < 2) return 0;
    return (crossings - 1) * kRate / double(last - first);
}

int Peak(const std::string& samples, std::size_t from, std::size_t count) {
    // The result is the largest distance from the centre, from 0 for silence or an empty window to
    // 128 for a byte of 0.
    int peak = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(int((unsigned char)samples[i]) - 0x80));
    }
    return peak;
}

// Runs of sound between stretches of silence, as (start, length).
std::vector<std::pair<std::size_t, std::size_t>> Notes(const std::string& samples) {
    std::vector<std::pair<std::size_t, std::size_t>> notes;
    std::size_t i = 0;
    while (i < samples.size()) {
        while (i < samples.size() && (unsigned char)samples[i] == 0x80) ++i;
        if (i >= samples.size()) break;
        std::size_t start = i, quiet = 0;
        // A tone touches 0x80 as it crosses the centre, so only 100 such samples in a row, about 9
        // ms, end a note.
        while (i < samples.size() && quiet < 100) {
            quiet = (unsigned char)samples[i] == 0x80 ? quiet + 1 : 0;
            ++i;
        }
        // The silent samples that ended the note, or that the file ran out in, are taken off. With
        // start 10, i 160 and quiet 100 the length is 50.
        notes.push_back({start, i - quiet - start});
    }
    return notes;
}

TEST(StationSounds, AreMadeTheSameEachTime) {
    toolstest::TempFolder folder;
    toolstest::Launch launch;
    launch.program = ZQ_MAKE_SOUNDS;
    launch.argv = {"make_sounds", folder.path()};
    ASSERT_EQ(toolstest::Run(launch).status, 0);
    for (const char* name : {"test.raw", "test2.raw"}) {
        std::string built = toolstest::FileBytes(Built(name));
        // Two empty files would compare equal, so emptiness is ruled out before the bytes are
        // compared.
        EXPECT_FALSE(built.empty()) << name;
        EXPECT_EQ(toolstest::FileBytes(folder / name), built) << name;
    }
}

TEST(StationSounds, PlayTestIsARisingScaleOfEightNotes) {
    std::string samples = toolstest::FileBytes(Built("test2.raw"));
    ASSERT_GT(samples.size(), 2 * kRate);
    EXPECT_LT(samples.size(), 6 * kRate) << "a few seconds at most";
    std::vector<std::pair<std::size_t, std::size_t>> notes = Notes(samples);
    ASSERT_EQ(notes.size(), 8u);
    const double scale[] = {523.3, 587.3, 659.3, 698.5, 784.0, 880.0, 987.8, 1046.5};
    for (std::size_t n = 0; n < notes.size(); ++n) {
        auto [start, length] = notes[n];
        // The tolerance is about 220 samples either way. The pitch may be off by 1 %, well under
        // the narrowest step of the scale, 659.3 to 698.5, which is nearly 6 %.
        EXPECT_NEAR(length / kRate, 0.3, 0.02) << "note " << n;
        EXPECT_NEAR(Frequency(samples, start, length), scale[n], scale[n] * 0.01) << "note " << n;
        EXPECT_GT(Peak(samples, start, length), 90) << "note " << n;
    }
    EXPECT_EQ((unsigned char)samples.front(), 0x80);
    EXPECT_EQ((unsigned char)samples.back(), 0x80);
}

TEST(StationSounds, VolumeTestIsOneSteadyTone) {
    std::string samples = toolstest::FileBytes(Built("test.raw"));
    std::vector<std::pair<std::size_t, std::size_t>> notes = Notes(samples);
    ASSERT_EQ(notes.size(), 1u);
    auto [start, length] = notes[0];
    EXPECT_GT(length / kRate, 4.0) << "time enough to turn the knob";
    EXPECT_LT(samples.size(), 6 * kRate);
    // Every half second sounds the same: one pitch, one loudness.
    for (std::size_t at = start + 200; at + 5512 < start + length; at += 5512) {
        // 5512 samples are half a second, rounded down. Windows begin 200 samples into the tone,
        // and a remainder too short for a whole window is not measured.
        EXPECT_NEAR(Frequency(samples, at, 5512), 440.0, 2.0) << "at " << at;
        EXPECT_NEAR(Peak(samples, at, 5512), 100, 1) << "at " << at;
    }
}

}  // namespace
