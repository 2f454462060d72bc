// The lot run's interactive steps as the operator reads them, and the board
// limit of a lot.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "files/hardware_file.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kVerdict;
using prompt::kPassed;
using prompt::kLimit;


// A line from the column to column 74, as PutLine leaves it.
std::string ToColumn74(const std::string& text, int column) {
    std::string line = text;
    // From column c to 74 there are 75 - c cells: 72 for a status line at column 3, 69 for row 12
    // at column 6. Look reads the same widths, so expected and seen strings have equal length.
    line.resize(std::size_t(75 - column), ' ');
    return line;
}

// What stood on the screen while a step ran.
struct StepScreen {
    std::string step;  // the program and its file, or "FM" at the phrase's first note
    std::string status;
    bool statusInReverse;  // row 6 from column 3 to 74 in 0x70
    std::string row12;     // from column 6 to 74
    int row12Attribute;

    // The test compares whole vectors of these, so a new field takes part in the check as soon as
    // it is added.
    bool operator==(const StepScreen&) const = default;
};
void PrintTo(const StepScreen& s, std::ostream* os) {
    *os << "{" << s.step << " | \"" << s.status << "\" " << s.statusInReverse << " | \"" << s.row12
        << "\" " << std::hex << s.row12Attribute << "}";
}

StepScreen Look(vpc::VirtualPc& pc, const std::string& step) {
    bool reverse = true;
    // One cell of another attribute anywhere in the 72 is enough to turn this false.
    for (int column = 3; column <= 74; ++column) reverse = reverse && pc.Attr(6, column) == 0x70;
    // The text of row 12 is read to column 74, but its attribute only at column 6.
    return {step, pc.Text(6, 3, 72), reverse, pc.Text(12, 6, 69), pc.Attr(12, 6)};
}

// Leaving out row12 still demands something: 69 blanks, with 0x07 at column 6.
StepScreen Step(const char* step, const char* status, const char* row12 = "",
                int row12Attribute = 0x07) {
    return {step, ToColumn74(status, 3), true, ToColumn74(row12, 6), row12Attribute};
}

// The step text must match argv[0] and argv[1] letter for letter, hence vplay.COM here although
// the handler is registered as vplay.com.
const StepScreen kSoundPlay = Step("vplay.COM test2.raw", " Sound Play Test: Playing .... ");
const StepScreen kFm = Step("FM", " FM Music Play Test: Playing .... ");
const StepScreen kVolume = Step("vplay.COM test.raw", " Volume Control Test: Try Control Knob");
const StepScreen kRecord =
    Step("record.com temp.raw", " MIC-In Record And Playback Test: Recording ....",
         " Press Any Key To Stop Recording ", 0x70);
// The record prompt is gone once the recorder has ended.
const StepScreen kPlayback =
    Step("vplay.COM temp.raw", " MIC-In Record And Playback Test: Playing ....");

struct StepsCase {
    const char* name;
    bool fm;
    std::vector<StepScreen> steps;
};
void PrintTo(const StepsCase& c, std::ostream* os) {
    *os << c.name;
}

class InteractiveSteps : public ::testing::TestWithParam<StepsCase> {};

TEST_P(InteractiveSteps, ShowTheirStatusLinesAndThenTheVerdictOnAClearedScreen) {
    const StepsCase& c = GetParam();
    vpc::VirtualPc pc;
    std::vector<StepScreen> seen;
    for (const char* name : {"vplay.com", "record.com"}) {
        // The handler stands in for the program, so it samples the screen while the step is still
        // showing.
        pc.OnProgram(name, [&](const std::vector<std::string>& argv) {
            seen.push_back(Look(pc, argv[0] + " " + argv[1]));
            return 0;
        });
    }
    if (c.fm) {
        // Music has no program to hook, so the first FM write marks the step. It is queued ahead
        // of the verdict because the run reaches it first.
        pc.op()
            .WhenTrue(
                [](vpc::VirtualPc& pc) { return !pc.Bench().board().state().fmWrites.empty(); },
                "the FM phrase")
            .Do([&](vpc::VirtualPc& pc) { seen.push_back(Look(pc, "FM")); });
    }
    std::vector<std::string> verdictScreen;
    pc.op()
        .When(kVerdict)
        .Do([&](vpc::VirtualPc& pc) {
            // Row 4 holds the running clock and rows 11 to 18 the box, which leaves 16 rows that
            // must be blank.
            for (int row = 0; row < 25; ++row)
                if (row != 4 && (row < 11 || row > 18)) verdictScreen.push_back(pc.RowText(row));
        })
        .AfterTicks(2)
        .Type("0");
    pc.op().When(kPassed).AfterTicks(2).Type("X");
    pc.Run([&] {
        testrun::StartStation();
        // Set between the two calls, so RunLot finds the case's value whatever StartStation leaves
        // there.
        gwFmTest = c.fm ? 1 : 0;
        RunLot(testrun::Header());
    });
    // This must stop the test: with the verdict step never reached, verdictScreen would be empty
    // and equal to the empty vector it is compared with.
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
    // Order and number count too: a step shown twice or out of turn fails.
    EXPECT_EQ(seen, c.steps);
    // Only the clock and the box: the steps' lines and the panel are gone.
    EXPECT_EQ(verdictScreen, std::vector<std::string>(verdictScreen.size(), std::string(80, ' ')));
}

// Must stay below the StepScreen constants: it copies them at start-up, and objects in one source
// file are initialised in order of definition.
const StepsCase kStepsCases[] = {
    {"WithoutFm", false, {kSoundPlay, kVolume, kRecord, kPlayback}},
    {"WithFm", true, {kSoundPlay, kFm, kVolume, kRecord, kPlayback}},
};
INSTANTIATE_TEST_SUITE_P(LotRun, InteractiveSteps, ::testing::ValuesIn(kStepsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lot holds 500 boards, whether it starts from nothing or was saved before.
struct LimitCase {
    const char* name;
    int testedBefore;
};
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BoardLimit, StopsTheLotOnlyOnceItHolds500Boards) {
    const LimitCase& c = GetParam();
    vpc::VirtualPc pc;
    // With nothing tested before, no file is written and the lot starts from nothing.
    if (c.testedBefore > 0) {
        char line[96];
        // Three fields of 8, each with a space after it, take 27 characters, so the three-letter
        // field starts at offset 27, where the last check begins reading.
        std::snprintf(line, sizeof line, "%8s %8s %8s %3s %5d %5d %5d", "L0042", "12/01/90",
                      "07:00:00", "ZZ9", c.testedBefore, c.testedBefore, 0);
        std::string saved = line;
        for (int item = 0; item < 10; ++item) saved += "   0";
        testrun::WriteBytes("tmp/L0042.bak", saved);
    }
    // 500 boards from an empty lot, but a single one after 499.
    const int boards = 500 - c.testedBefore;
    int powerOns = 0;
    pc.Bench().SetSlotPowerHook([&](bench::BenchConfig&) { ++powerOns; });
    // The last board is answered with 7 as well, so the run is asked for one more board and must
    // show the limit instead.
    for (int board = 0; board < boards; ++board) {
        pc.op().When(kVerdict).Type("0");
        pc.op().When(kPassed).Type("7");
    }
    int powerOnsAtTheLimit = -1, boardCountAtTheLimit = -1;
    pc.op()
        .When(kLimit)
        .Do([&](vpc::VirtualPc&) {
            // Taken while the limit prompt is up. The later check of powerOns itself shows that
            // closing the prompt started no further board.
            powerOnsAtTheLimit = powerOns;
            boardCountAtTheLimit = gwBoardCount;
        })
        .AfterTicks(2)
        .Type(" ");
    int result = -1;
    pc.Run([&] {
        testrun::StartStation();
        result = RunLot(testrun::Header());
    });
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(powerOnsAtTheLimit, boards);
    // The counter has already moved on to the board that is refused, while the saved file still
    // says 500.
    EXPECT_EQ(boardCountAtTheLimit, 501);
    EXPECT_EQ(powerOns, boards);
    std::string saved = testrun::FileBytes("tmp/L0042.bak");
    // Skips the lot, date and time. The restored case also shows that AB1 has replaced the saved
    // ZZ9.
    EXPECT_EQ(saved.substr(27), "AB1   500   500     0   0   0   0   0   0   0   0   0   0   0");
}

const LimitCase kLimitCases[] = {{"FromAnEmptyLot", 0}, {"FromARestoredLotOf499", 499}};
INSTANTIATE_TEST_SUITE_P(LotRun, BoardLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
