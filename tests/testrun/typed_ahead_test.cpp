// Only a key pressed at a question answers it: keys typed before a prompt box
// came (during the automatic tests, while a sound program ran, or after the
// key that answered the box before) leave the box waiting for the operator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kAutoFail;
using prompt::kFailed;
using prompt::kLimit;
using prompt::kPassed;
using prompt::kVerdict;

struct AheadCase {
    const char* name;
    const char* fault;    // nullptr: a healthy board
    const char* lotLine;  // the lot's file before the run, "" for none
    std::vector<std::pair<const char*, const char*>> before;  // the operator's answers first
    const char* at;                                           // then when the screen shows this ...
    const char* typed;                                        // ... these keys are typed
    bool byPlayer;      // typed while the first sound program ran, not read by it
    const char* waits;  // the box that must wait for the operator
    std::vector<std::pair<const char*, const char*>> then;  // the operator's answers
    const char* tested;                                     // boards in the lot's file at the end
};

void PrintTo(const AheadCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(TypedAhead, LeavesTheNextBoxWaiting) {
    const AheadCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.fault) {
        bench::BenchConfig config = pc.Bench().Config();
        ASSERT_TRUE(config.SetFault(c.fault, 1));
        pc.ConfigureBench(config);
    }
    if (*c.lotLine) testrun::WriteBytes("tmp/L0042.bak", c.lotLine);
    bool played = false;
    pc.OnProgram("vplay.com", [&](const std::vector<std::string>&) {
        if (c.byPlayer && !played) pc.Type(c.typed);
        played = true;
        return 0;
    });
    for (const auto& [box, key] : c.before) pc.op().When(box).AfterTicks(2).Type(key);
    if (!c.byPlayer) pc.op().When(c.at).Type(c.typed);
    // A box that took a key typed before it would be gone long before this.
    std::string after = "(never shown)";
    pc.op().When(c.waits).AfterTicks(40).Do(
        [&](vpc::VirtualPc& pc) { after = pc.ScreenContains(c.waits) ? "waiting" : "answered"; });
    for (const auto& [box, key] : c.then) pc.op().When(box).AfterTicks(2).Type(key);
    pc.Run([] {
        testrun::StartStation();
        RunLot(testrun::Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(after, "waiting");
    EXPECT_EQ(testrun::FileBytes("tmp/L0042.bak").substr(30, 6), c.tested);
}

const char kLot499[] =
    "   L0042 12/01/90 07:00:00 ZZ9   499   490     9   0   0   0   0   0   0   0   0   0   9";

INSTANTIATE_TEST_SUITE_P(Prompts, TypedAhead,
                         testing::Values(
                             // 7, then 0 0 0 during the tests: no QA OK that nobody judged.
                             AheadCase{"DuringTheAutomaticTests",
                                       nullptr,
                                       "",
                                       {},
                                       "Please wait...",
                                       "7000",
                                       false,
                                       kVerdict,
                                       {{kVerdict, "+"}, {kFailed, "9"}},
                                       "     1"},
                             AheadCase{"DuringTheAutomaticTestsOfAFailingBoard",
                                       "irq_none",
                                       "",
                                       {},
                                       "Please wait...",
                                       "777",
                                       false,
                                       kAutoFail,
                                       {{kAutoFail, "9"}},
                                       "     1"},
                             AheadCase{"WhileASoundProgramRan",
                                       nullptr,
                                       "",
                                       {},
                                       "",
                                       "0",
                                       true,
                                       kVerdict,
                                       {{kVerdict, "+"}, {kFailed, "9"}},
                                       "     1"},
                             AheadCase{"AfterThePassVerdict",
                                       nullptr,
                                       "",
                                       {},
                                       kVerdict,
                                       "07",
                                       false,
                                       kPassed,
                                       {{kPassed, "9"}},
                                       "     1"},
                             AheadCase{"AfterTheFailVerdict",
                                       nullptr,
                                       "",
                                       {},
                                       kVerdict,
                                       "+7",
                                       false,
                                       kFailed,
                                       {{kFailed, "9"}},
                                       "     1"},
                             AheadCase{"AfterTheLastBoardsLabel",
                                       nullptr,
                                       kLot499,
                                       {{kVerdict, "0"}},
                                       kPassed,
                                       "7 ",
                                       false,
                                       kLimit,
                                       {{kLimit, " "}},
                                       "   500"}),
                         [](const testing::TestParamInfo<AheadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
