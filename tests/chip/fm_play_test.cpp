/*
 * Checks the FM music test by the register writes that reach the simulated board and by the port
 * accesses that carry them. OnePass builds the expected stream of 117 writes, and the tests
 * compare it with the recorded stream for one pass and then for the four passes of the full test.
 * Time stamps on the writes show where the player waits and where it goes straight on.
 */
#include "chip/fm_play.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "files/hardware_file.h"
#include "support/virtual_pc.h"

namespace {

using FmRecord = bench::Zq410Board::FmWrite;

struct RegisterWrite {
    int reg;
    int value;
};

// The register stream of one pass as the FM part must see it: the instrument
// in channels 0 to 8, then the six key-ons, then the six key-offs.
std::vector<RegisterWrite> OnePass() {
    // Register offsets of the first operator in each channel; the second lies 3 higher. Channel 3,
    // for example, uses 0x08 and 0x0B, so its first two writes go to 0x28 and 0x2B.
    const int modulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    std::vector<RegisterWrite> pass;
    for (int c = 0; c < 9; ++c) {
        int m = modulator[c], k = m + 3;
        pass.insert(pass.end(), {{0x20 + m, 0x81},
                                 {0x20 + k, 0x01},
                                 {0x40 + m, 0x63},
                                 {0x40 + k, 0x80},
                                 {0x60 + m, 0xF3},
                                 {0x60 + k, 0xF2},
                                 {0x80 + m, 0x56},
                                 {0x80 + k, 0x54},
                                 {0xC0 + c, 0x01},
                                 {0xE0 + m, 0x00},
                                 {0xE0 + k, 0x00}});
    }
    const int low[6] = {0xAE, 0xCA, 0x41, 0xAE, 0xCA, 0x41};
    const int keyOn[6] = {0x2A, 0x2D, 0x2E, 0x2E, 0x31, 0x32};
    // Each value is the matching key-on value less 0x20: 0x2A becomes 0x0A. The rest of the
    // register stays the same, so the release does not alter the note's pitch.
    const int keyOff[6] = {0x0A, 0x0D, 0x0E, 0x0E, 0x11, 0x12};
    // Note i plays in channel i with its low byte written first, since the write to 0xB0 + i is
    // the one that starts it.
    for (int i = 0; i < 6; ++i) pass.insert(pass.end(), {{0xA0 + i, low[i]}, {0xB0 + i, keyOn[i]}});
    for (int i = 0; i < 6; ++i) pass.push_back({0xB0 + i, keyOff[i]});
    return pass;
}

class FmPlay : public ::testing::Test {
   protected:
    void SetUp() override {
        bench::BenchConfig config;
        config.fixture.present = false;  // the board straight in the PC: always powered
        config.board.base = 0x240;
        pc.ConfigureBench(config);
        gwIoBase = 0x240;
        // Index 2 must agree with the base: 0x220 + 2 * 0x10 = 0x240.
        gwBaseIndex = 2;
        pc.Bench().SetTracing(true);
    }
    const std::vector<FmRecord>& Recorded() { return pc.Bench().board().state().fmWrites; }

    vpc::VirtualPc pc;
};

void ExpectStream(const std::vector<FmRecord>& got, std::size_t from,
                  const std::vector<RegisterWrite>& want) {
    // A longer recording is accepted so that one pass can be compared inside a stream of four.
    // Callers check the total length themselves, and the ASSERT leaves only this helper.
    ASSERT_GE(got.size(), from + want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[from + i].reg, want[i].reg) << "write " << from + i;
        EXPECT_EQ(got[from + i].value, want[i].value) << "write " << from + i;
    }
}

TEST_F(FmPlay, OnePassWritesTheInstrumentThenStartsAndReleasesTheSixNotes) {
    EXPECT_EQ(pc.Run([] { FmPlayOnce(); }), vpc::VirtualPc::kReturned);
    std::vector<RegisterWrite> want = OnePass();
    ASSERT_EQ(Recorded().size(), want.size());  // 99 + 12 + 6
    ExpectStream(Recorded(), 0, want);

    // The notes start 5 ticks apart; the releases follow the last gap at once,
    // all six together.
    auto at = [&](std::size_t i) { return Recorded()[i].micros; };
    for (int note = 1; note < 6; ++note) {
        // The instrument takes writes 0 to 98, and each note then takes two. Note 1 has its key-on
        // at 99 + 2 + 1 = 102 and note 0 at 100. A gap may be up to one tick short of 5 because
        // the wait can begin within a tick.
        std::uint64_t gap = at(99 + 2 * note + 1) - at(99 + 2 * (note - 1) + 1);
        EXPECT_GE(gap, 4 * vpc::kTickMicros) << "note " << note;
        EXPECT_LE(gap, 5 * vpc::kTickMicros + 100) << "note " << note;
    }
    EXPECT_GE(at(111) - at(110), 4 * vpc::kTickMicros);
    // Write 111 is the first release and 116 the last. The limit of 168 microseconds is far below
    // one tick, so a wait between releases would fail here.
    EXPECT_LT(at(116) - at(111), 6 * 28u);
}

TEST_F(FmPlay, EveryRegisterWriteIsPacedByReadsOfTheAddressPort) {
    EXPECT_EQ(pc.Run([] { FmPlayTest(); }), vpc::VirtualPc::kReturned);
    const std::vector<bench::TraceEntry>& trace = pc.Bench().Trace();
    // Four passes of 117 make 468 writes. Each takes 28 accesses: the register number, 3 reads,
    // the value and 23 more reads. With this fixed size, write w starts at entry w * 28.
    ASSERT_EQ(trace.size(), 468u * 28);
    for (std::size_t w = 0; w < 468; ++w) {
        const bench::TraceEntry* access = &trace[w * 28];
        EXPECT_EQ(access[0].port, 0x248);
        EXPECT_EQ(access[0].direction, bench::Direction::kOut);
        EXPECT_EQ(access[0].value, Recorded()[w].reg);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(access[i].port, 0x248) << "write " << w << " access " << i;
            EXPECT_EQ(access[i].direction, bench::Direction::kIn) << "write " << w;
        }
        EXPECT_EQ(access[4].port, 0x249);
        EXPECT_EQ(access[4].direction, bench::Direction::kOut);
        EXPECT_EQ(access[4].value, Recorded()[w].value);
        for (int i = 5; i < 28; ++i) {
            EXPECT_EQ(access[i].port, 0x248) << "write " << w << " access " << i;
            EXPECT_EQ(access[i].direction, bench::Direction::kIn) << "write " << w;
        }
    }
}

TEST_F(FmPlay, TheTestPlaysThePhraseFourTimesAndTouchesNoOtherRegister) {
    std::uint64_t start = pc.Micros();
    EXPECT_EQ(pc.Run([] { FmPlayTest(); }), vpc::VirtualPc::kReturned);
    ASSERT_EQ(Recorded().size(), 468u);
    std::vector<RegisterWrite> pass = OnePass();
    for (std::size_t p = 0; p < 4; ++p) ExpectStream(Recorded(), p * pass.size(), pass);

    // Each instrument load follows the previous release at once.
    for (std::size_t p = 1; p < 4; ++p)
        EXPECT_LT(Recorded()[p * 117].micros - Recorded()[p * 117 - 1].micros, 100u);
    // Six 5-tick gaps a pass: about 120 ticks in all.
    std::uint64_t ticks = (pc.Micros() - start) / vpc::kTickMicros;
    // The 24 gaps last 4 to 5 ticks each, which allows 96 to 120 ticks in total.
    EXPECT_GE(ticks, 4u * 6 * 4);
    EXPECT_LE(ticks, 4u * 6 * 5);
    for (const FmRecord& w : Recorded()) {
        EXPECT_NE(w.reg, 0x01);
        EXPECT_NE(w.reg, 0x08);
        EXPECT_NE(w.reg, 0xBD);
    }
}

}  // namespace
