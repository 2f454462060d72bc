#include <gtest/gtest.h>

#include "station_steps.h"

namespace {

using bench::BenchConfig;
using bench::Direction;
using bench_test::Station;
using bench_test::TestPc;

BenchConfig CardAt(std::uint16_t port) {
    BenchConfig config;
    config.fixture.port = port;
    return config;
}

class FixturePort : public testing::TestWithParam<std::uint16_t> {};

TEST_P(FixturePort, IsFoundThereAfterTheLowerCandidatesWereProbed) {
    TestPc pc(CardAt(GetParam()));
    pc.bench.SetTracing(true);
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    EXPECT_EQ(station.fixturePort, GetParam());
    int probed = 0;
    for (const bench::TraceEntry& entry : pc.bench.Trace())
        if (entry.direction == Direction::kOut && entry.value == 1 &&
            std::find(Station::kCandidates.begin(), Station::kCandidates.end(), entry.port - 2) !=
                Station::kCandidates.end())
            ++probed;
    EXPECT_EQ(probed,
              std::find(Station::kCandidates.begin(), Station::kCandidates.end(), GetParam()) -
                  Station::kCandidates.begin() + 1);
    EXPECT_FALSE(pc.bench.fixture().state().slotOn) << "detection does not switch the slot";
}

INSTANTIATE_TEST_SUITE_P(Candidates, FixturePort, testing::ValuesIn(Station::kCandidates),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Port%X", info.param);
                             return std::string(name);
                         });

TEST(Fixture, NoCardIsFoundWhenThereIsNone) {
    BenchConfig config;
    config.fixture.present = false;
    TestPc pc(config);
    Station station(pc);
    EXPECT_FALSE(station.FixtureDetect());
    EXPECT_EQ(station.fixturePort, 0x3E8);
    EXPECT_EQ(pc.In(0x22E), 0x00) << "the board sits in the PC, powered";
}

TEST(Fixture, ASwitchedOffSlotReadsFFAndSwitchingOnIsAFreshPowerUp) {
    TestPc pc;
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    for (std::uint16_t port : {0x224, 0x225, 0x22A, 0x22C, 0x22E, 0x22F, 0x201})
        EXPECT_EQ(pc.In(port), 0xFF) << port;
    ASSERT_EQ(station.FixturePowerOn(), 0);
    station.DspReset();
    EXPECT_EQ(station.DspRead(), 0xAA);
    pc.Out(0x224, 0x04);
    pc.Out(0x225, 0x42);
    ASSERT_EQ(station.FixturePowerOff(), 0);
    EXPECT_EQ(pc.In(0x225), 0xFF);
    ASSERT_EQ(station.FixturePowerOn(), 0);
    pc.Out(0x224, 0x04);
    EXPECT_EQ(pc.In(0x225), 0x00) << "the mixer came up cleared, waiting for its reset";
}

TEST(Fixture, TheCardTakesNoWriteBeforeItsEnable) {
    TestPc pc;
    pc.Out(0x301, 1);
    pc.Out(0x300, 1);
    EXPECT_EQ(pc.In(0x300) & 0x10, 0);
    EXPECT_EQ(pc.In(0x22E), 0xFF);
    pc.Out(0x302, 1);
    pc.Out(0x300, 1);
    pc.Out(0x301, 1);
    EXPECT_EQ(pc.In(0x300) & 0x10, 0x10);
    EXPECT_EQ(pc.In(0x22E), 0x00);
}

BenchConfig WithFault(const char* fault) {
    BenchConfig config;
    if (!config.SetFault(fault, 1)) ADD_FAILURE() << "no fault " << fault;
    return config;
}

TEST(Fixture, ASlotWithoutPowerFailsOnlyThePowerOn) {
    TestPc pc(WithFault("slot_no_power"));
    Station station(pc);
    EXPECT_TRUE(station.FixtureDetect());
    EXPECT_EQ(station.FixturePowerOn(), 1);
    EXPECT_EQ(pc.In(0x22E), 0xFF);
    EXPECT_EQ(station.FixturePowerOff(), 0);
    EXPECT_EQ(station.FixturePowerOn(), 1) << "a second try repeats the failure";
}

TEST(Fixture, ASlotThatStaysPoweredKeepsItsBoardAndSaysSoInTheStatusBit) {
    TestPc pc(WithFault("slot_stays_powered"));
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    EXPECT_EQ(station.FixturePowerOff(), 0) << "a slot never switched on has no power";
    ASSERT_EQ(station.FixturePowerOn(), 0);
    pc.Out(0x224, 0x04);
    pc.Out(0x225, 0x42);
    EXPECT_EQ(station.FixturePowerOff(), 1);
    EXPECT_FALSE(pc.bench.fixture().state().slotOn);
    EXPECT_FALSE(pc.bench.fixture().state().echo);
    EXPECT_TRUE(pc.bench.fixture().state().powered);
    EXPECT_EQ(pc.In(0x225), 0x42) << "the board runs on, as it was";
    EXPECT_EQ(station.FixturePowerOff(), 1) << "and again";
    EXPECT_EQ(station.FixturePowerOn(), 0) << "switched on, the status bit follows the echo";
}

TEST(Fixture, AnEmptySlotPowersAndNothingAnswers) {
    BenchConfig config;
    config.board.present = false;
    TestPc pc(config);
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    EXPECT_EQ(station.FixturePowerOn(), 0);
    EXPECT_EQ(pc.In(0x22C), 0xFF);
    EXPECT_EQ(pc.In(0x201), 0xFF);
}

// The host PC re-reads its bench file here: the board in the slot changes.
TEST(SlotPowerHook, EditsApplyToTheBoardThatPowersUpButNotToTheCard) {
    TestPc pc;
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    int calls = 0;
    pc.bench.SetSlotPowerHook([&](BenchConfig& config) {
        ++calls;
        EXPECT_EQ(config, pc.bench.Config());
        config.board.base = 0x240;
        config.fixture.port = 0x100;
        ASSERT_TRUE(config.SetFault("reset_reply", 0x5A));
    });
    ASSERT_EQ(station.FixturePowerOn(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pc.bench.Config().board.base, 0x240);
    EXPECT_EQ(pc.bench.Config().fixture.port, 0x300);
    EXPECT_EQ(pc.In(0x22E), 0xFF) << "nothing left at the old base";
    Station moved(pc, 0x240);
    moved.DspReset();
    EXPECT_EQ(moved.DspRead(), 0x5A);
    station.FixturePowerOff();
    EXPECT_EQ(calls, 1) << "only switching on calls it";
}

TEST(SlotPowerHook, MayReconfigureTheBenchOrReplaceItself) {
    TestPc pc;
    Station station(pc);
    ASSERT_TRUE(station.FixtureDetect());
    BenchConfig inPc = bench_test::BoardInPc();
    pc.bench.SetSlotPowerHook([&](BenchConfig&) {
        pc.bench.Configure(inPc);
        pc.bench.SetSlotPowerHook(nullptr);
    });
    station.FixturePowerOn();
    EXPECT_EQ(pc.bench.Config(), inPc) << "applied once the switching write ended";
    EXPECT_EQ(pc.In(0x300), 0xFF) << "no card any more";
    EXPECT_EQ(pc.In(0x22E), 0x00) << "the board sits in the PC";
}

}  // namespace
