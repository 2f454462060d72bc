// The slot's power where a lot run tells the operator to take the board out,
// and where each Esc of the prompts leads.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kAutoFail;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;

const char kStillPowered[] = " Slot still powered: do not remove the board.";

constexpr std::uint16_t kCard = 0x300;

bool SlotPowered(vpc::VirtualPc& pc) {
    return pc.Bench().fixture().state().powered;
}

// Power-off sequences since this board's power-on: each writes 0 to the echo.
int PowerOffsSincePowerOn(vpc::VirtualPc& pc) {
    const auto& trace = pc.Bench().Trace();
    int offs = 0;
    for (auto entry = trace.rbegin(); entry != trace.rend(); ++entry) {
        if (entry->direction != bench::Direction::kOut) continue;
        if (entry->port == kCard && entry->value == 1) break;
        if (entry->port == kCard + 1 && entry->value == 0) ++offs;
    }
    return offs;
}

// What the operator has in front of him at a label prompt.
struct AtLabel {
    bool slotPowered = false;
    bool boardPowered = false;
    int powerOffs = 0;
    std::string row20;                 // from column 3, as long as the notice
    int row20Start = 0, row20End = 0;  // attributes at columns 3 and 74
};

struct LabelCase {
    const char* name;
    const char* fault;    // nullptr: the board passes the automatic tests
    const char* verdict;  // the key at the verdict prompt, if the board gets there
    const char* prompt;
    bool staysPowered;
};
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelPrompt : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelPrompt, ComesWithTheSlotOffOrSaysThatItIsStillPowered) {
    const LabelCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    if (c.fault) {
        ASSERT_TRUE(config.SetFault(c.fault, 1));
    }
    if (c.staysPowered) {
        ASSERT_TRUE(config.SetFault("slot_stays_powered", 1));
    }
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    AtLabel seen;
    if (c.verdict) pc.op().When(kVerdict).AfterTicks(2).Type(c.verdict);
    pc.op()
        .When(c.prompt)
        .Do([&](vpc::VirtualPc& pc) {
            seen.slotPowered = SlotPowered(pc);
            seen.boardPowered = pc.Bench().board().Powered();
            seen.powerOffs = PowerOffsSincePowerOn(pc);
            seen.row20 = pc.Text(20, 3, int(std::strlen(kStillPowered)));
            seen.row20Start = pc.Attr(20, 3);
            seen.row20End = pc.Attr(20, 74);
        })
        .AfterTicks(2)
        .Type("X");
    int result = -1;
    EXPECT_EQ(pc.Run([&] {
        testrun::StartStation();
        result = RunLot(testrun::Header());
    }),
              vpc::VirtualPc::kReturned);
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.slotPowered, c.staysPowered);
    EXPECT_EQ(seen.boardPowered, c.staysPowered);
    if (c.staysPowered) {
        EXPECT_EQ(seen.powerOffs, 2) << "tried once more";
        EXPECT_EQ(seen.row20, kStillPowered);
        EXPECT_EQ(seen.row20Start, 0x4F);
        EXPECT_EQ(seen.row20End, 0x4F);
    } else {
        EXPECT_EQ(seen.powerOffs, 1);
        EXPECT_NE(seen.row20, kStillPowered);
        EXPECT_NE(seen.row20Start, 0x4F);
    }
}

const LabelCase kLabelCases[] = {
    {"AutoFail", "irq_none", nullptr, kAutoFail, false},
    {"ResetFail", "no_reply", nullptr, kAutoFail, false},
    {"Passed", nullptr, "0", kPassed, false},
    {"Failed", nullptr, "+", kFailed, false},
    {"AutoFailSlotStaysPowered", "irq_none", nullptr, kAutoFail, true},
    {"ResetFailSlotStaysPowered", "no_reply", nullptr, kAutoFail, true},
    {"PassedSlotStaysPowered", nullptr, "0", kPassed, true},
    {"FailedSlotStaysPowered", nullptr, "+", kFailed, true},
};
INSTANTIATE_TEST_SUITE_P(LotRun, LabelPrompt, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After Esc at the pass prompt the verdict comes back with the slot off; a
// pass then powers it off again and says again what it found.
TEST(LotRun, TheNoticeComesWithEveryLabelPromptOfTheBoard) {
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    ASSERT_TRUE(config.SetFault("slot_stays_powered", 1));
    pc.ConfigureBench(config);
    std::vector<std::string> row20;
    const int length = int(std::strlen(kStillPowered));
    auto look = [&](vpc::VirtualPc& pc) { row20.push_back(pc.Text(20, 3, length)); };
    pc.op().When(kVerdict).AfterTicks(2).Type("0");
    pc.op().When(kPassed).Do(look).AfterTicks(2).Press(pc::key::kEscape);
    pc.op().When(kVerdict).Do(look).AfterTicks(2).Type("0");
    pc.op().When(kPassed).Do(look).AfterTicks(2).Type("X");
    pc.Run([] {
        testrun::StartStation();
        RunLot(testrun::Header());
    });
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(row20, (std::vector<std::string>{kStillPowered, std::string(std::size_t(length), ' '),
                                               kStillPowered}));
}

// Where each Esc of a board's prompts leads, and the slot's power there.
struct EscCase {
    const char* name;
    const char* fault;
    std::vector<std::pair<const char*, const char*>> before;  // prompt, key
    const char* escAt;
    const char* next;  // the prompt that shows next, looked at there
    std::vector<std::pair<const char*, const char*>> after;
    int powerOns;
    int plays;          // sound files played by the time the next prompt shows
    bool poweredThere;  // the slot at the next prompt
};
void PrintTo(const EscCase& c, std::ostream* os) {
    *os << c.name;
}

class EscAtAPrompt : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscAtAPrompt, LeadsOnWithTheSlotPoweredOnlyForTesting) {
    const EscCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config;
    if (c.fault) {
        ASSERT_TRUE(config.SetFault(c.fault, 1));
    }
    pc.ConfigureBench(config);
    int powerOns = 0;
    int plays = 0;
    int playsWithTheSlotOff = 0;
    pc.Bench().SetSlotPowerHook([&](bench::BenchConfig&) { ++powerOns; });
    pc.OnProgram("vplay.com", [&](const std::vector<std::string>&) {
        ++plays;
        playsWithTheSlotOff += !SlotPowered(pc);
        return 0;
    });
    for (const auto& [prompt, key] : c.before) pc.op().When(prompt).AfterTicks(2).Type(key);
    pc.op().When(c.escAt).AfterTicks(2).Press(pc::key::kEscape);
    int powerOnsThere = -1, playsThere = -1;
    bool poweredThere = false;
    pc.op().When(c.next).Do([&](vpc::VirtualPc& pc) {
        powerOnsThere = powerOns;
        playsThere = plays;
        poweredThere = SlotPowered(pc);
    });
    for (const auto& [prompt, key] : c.after) pc.op().When(prompt).AfterTicks(2).Type(key);
    int result = -1;
    pc.Run([&] {
        testrun::StartStation();
        result = RunLot(testrun::Header());
    });
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(powerOnsThere, c.powerOns);
    EXPECT_EQ(playsThere, c.plays);
    EXPECT_EQ(poweredThere, c.poweredThere);
    // Only a pass or fail verdict switches the slot off before the sounds are done.
    EXPECT_EQ(playsWithTheSlotOff, 0);
    EXPECT_FALSE(testrun::Exists("tmp/L0042.bak")) << "an Esc counts nothing";
}

const EscCase kEscCases[] = {
    // The same board again, from the power cycle, not counted.
    {"AtTheAutoFailPrompt", "irq_none", {}, kAutoFail, kAutoFail, {{kAutoFail, "X"}}, 2, 0, false},
    // The board starts over: power cycle, automatic tests, sounds, then the
    // verdict again; it is not asked again at once.
    {"AtTheVerdict",
     nullptr,
     {},
     kVerdict,
     kVerdict,
     {{kVerdict, "0"}, {kPassed, "X"}},
     2,
     6,
     true},
    // Back to the verdict with the slot off.
    {"AtThePassPrompt",
     nullptr,
     {{kVerdict, "0"}},
     kPassed,
     kVerdict,
     {{kVerdict, "0"}, {kPassed, "X"}},
     1,
     3,
     false},
    {"AtTheFailPrompt",
     nullptr,
     {{kVerdict, "+"}},
     kFailed,
     kVerdict,
     {{kVerdict, "+"}, {kFailed, "X"}},
     1,
     3,
     false},
};
INSTANTIATE_TEST_SUITE_P(LotRun, EscAtAPrompt, ::testing::ValuesIn(kEscCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
