#include "chip/fm_play.h"

#include "chip/dsp.h"
#include "pc/pc.h"

namespace {
constexpr int kPhraseNotes = 6;
constexpr int kChannels = 9;
constexpr int kNoteGapTicks = 5;
constexpr int kKeyOn = 0x20;

// C3, F3, A3, C4, F4, A4 on channels 0 to 5.
const pc::Word FmFnum[kPhraseNotes] = {686, 458, 577, 686, 458, 577};
const pc::Word FmBlock[kPhraseNotes] = {2, 3, 3, 3, 4, 4};

// Operator 1 (modulator) slot of each channel; operator 2 (carrier) is 3 above.
const int kModulatorSlot[kChannels] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr int kCarrierOffset = 3;

// The one instrument: word 0 unused, operator 1 from word 1, operator 2 from
// word 14, both in this field order; word 27 is operator 1's wave select.
enum Field { kKsl, kMult, kFb, kAr, kSl, kEg, kDr, kRr, kTl, kAm, kVib, kKsr, kCon };
constexpr int kOperator1 = 1;
constexpr int kOperator2 = 14;
constexpr int kOperator1Wave = 27;
// clang-format off
const pc::Word FmVoice[28] = {
    0,
    1, 1, 0, 15, 5, 0, 3, 6, 35, 1, 0, 0, 1,   // operator 1
    2, 1, 0, 15, 5, 0, 2, 4, 0, 0, 0, 0, 1,    // operator 2
    0,
};
// clang-format on
// Operator 2 has no wave select word; the plain sine wave, as operator 1.
constexpr int kOperator2Wave = 0;

int Characteristic(int op) {
    const pc::Word* f = FmVoice + op;
    return f[kAm] * 0x80 + f[kVib] * 0x40 + f[kEg] * 0x20 + f[kKsr] * 0x10 + f[kMult];
}
int Level(int op) {
    return FmVoice[op + kKsl] * 0x40 + FmVoice[op + kTl];
}
int AttackDecay(int op) {
    return FmVoice[op + kAr] * 0x10 + FmVoice[op + kDr];
}
int SustainRelease(int op) {
    return FmVoice[op + kSl] * 0x10 + FmVoice[op + kRr];
}

int BlockAndHighBits(int note) {
    return FmBlock[note] * 4 + FmFnum[note] / 256;
}
}  // namespace

void FmWrite(int reg, int value) {
    pc::Word address = ChipPort(kFmAddress);
    // The FM part needs time after each byte; reading its status passes it.
    pc::OutPort(address, pc::Byte(reg));
    for (int i = 0; i < 3; ++i) pc::InPort(address);
    pc::OutPort(ChipPort(kFmData), pc::Byte(value));
    for (int i = 0; i < 23; ++i) pc::InPort(address);
}

void FmSetVoices() {
    for (int channel = 0; channel < kChannels; ++channel) {
        int m = kModulatorSlot[channel];
        int k = m + kCarrierOffset;
        FmWrite(0x20 + m, Characteristic(kOperator1));
        FmWrite(0x20 + k, Characteristic(kOperator2));
        FmWrite(0x40 + m, Level(kOperator1));
        FmWrite(0x40 + k, Level(kOperator2));
        FmWrite(0x60 + m, AttackDecay(kOperator1));
        FmWrite(0x60 + k, AttackDecay(kOperator2));
        FmWrite(0x80 + m, SustainRelease(kOperator1));
        FmWrite(0x80 + k, SustainRelease(kOperator2));
        FmWrite(0xC0 + channel, FmVoice[kOperator1 + kFb] * 2 + FmVoice[kOperator1 + kCon]);
        FmWrite(0xE0 + m, FmVoice[kOperator1Wave]);
        FmWrite(0xE0 + k, kOperator2Wave);
    }
}

void FmPlayOnce() {
    FmSetVoices();
    for (int note = 0; note < kPhraseNotes; ++note) {
        FmWrite(0xA0 + note, FmFnum[note] & 0xFF);
        FmWrite(0xB0 + note, kKeyOn + BlockAndHighBits(note));
        TickDelay(kNoteGapTicks);
    }
    // Release all notes together, at the pitch they were started with.
    for (int note = 0; note < kPhraseNotes; ++note) FmWrite(0xB0 + note, BlockAndHighBits(note));
}

void FmPlayTest() {
    for (int pass = 0; pass < 4; ++pass) FmPlayOnce();
}
