// What a lot counts into: the lot number as the login form shows it names
// one lot state file, whatever blanks or path characters it holds, and a lot
// state file with counts no lot can have stops the lot at its limit; the
// board that takes a lot to its limit closes it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "screen/windows.h"
#include "support/lot_identities.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/login.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kVerdict;
using prompt::kPassed;
using prompt::kLimit;

namespace fs = std::filesystem;
using testrun::Exists;
using testrun::FileBytes;
using testrun::WriteBytes;

const char kLoginForm[] = " Test Entry Window ";

using Keys = std::vector<pc::Word>;

Keys Text(const std::string& text) {
    Keys keys;
    for (char c : text) keys.push_back(pc::key::ForChar(c));
    return keys;
}
Keys Times(int count, pc::Word key) {
    return Keys(std::size_t(count), key);
}
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Keys kToLot = {pc::key::kTab};
const Keys kClearLot = Times(8, pc::key::kDelete);

// The lot state files in tmp (lastfile aside) and the boards each counts.
std::map<std::string, int> LotFiles() {
    std::map<std::string, int> files;
    for (const auto& entry : fs::directory_iterator("tmp")) {
        std::string name = entry.path().filename().string();
        if (name == "lastfile") continue;
        std::string line = FileBytes(entry.path().string());
        std::size_t counts = line.size() >= 58 ? line.size() - 58 : 0;
        files[name] = std::stoi(line.substr(counts, 6));
    }
    return files;
}

// The lot number of each summary line, as the line holds it.
std::vector<std::string> SummaryLots() {
    std::vector<std::string> lots;
    std::string lines = testrun::SummaryLots();
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find("\r\n", at);
        std::string line = lines.substr(at, end - at);
        lots.push_back(line.substr(0, line.find(" 12/03 ")));
        at = end + 2;
    }
    return lots;
}

// --- the lot the operator sees is the lot that is counted

struct SeenCase {
    const char* name;
    const char* offered;       // the lot number product.men offers first
    std::vector<Keys> logins;  // typed at each login before Enter; the first starts
                               // in the operator ID, the others in the lot number
    std::map<std::string, int> files;
    std::vector<std::string> summaryLots;
    const char* productFile;    // the fields product.men holds at the end
    const char* formHeld = "";  // the lot number field before the first showing
};

class LotsAsSeen : public testing::TestWithParam<SeenCase> {};

// Each login tests one good board and closes the lot with Next Lot, the last
// with End Of Job.
TEST_P(LotsAsSeen, CountIntoTheFileOfTheLotShown) {
    const SeenCase& c = GetParam();
    vpc::VirtualPc pc;
    WriteBytes(
        "config/product.men",
        std::string("; This is a product testing configuration file\r\n|AB1|") + c.offered + "|");
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < c.logins.size(); ++i) {
        const Keys& keys = c.logins[i];
        pc.op().When(kLoginForm);
        // A few keys at a time: the key buffer holds 15.
        for (std::size_t at = 0; at < keys.size(); at += 8) {
            Keys part(keys.begin() + long(at), keys.begin() + long(std::min(keys.size(), at + 8)));
            pc.op().AfterTicks(1).Do([part](vpc::VirtualPc& pc) {
                for (pc::Word key : part) pc.Press(key);
            });
        }
        pc.op().AfterTicks(1).Do([&shown](vpc::VirtualPc& pc) {
            shown.push_back(pc.Text(14, 35, 8));
            pc.Press(pc::key::kEnter);
        });
        pc.op().When(kVerdict).AfterTicks(2).Type("0");
        pc.op().When(kPassed).AfterTicks(2).Type(i + 1 < c.logins.size() ? "8" : "9");
    }
    int code = pc.Run([&c] {
        testrun::StartStation();
        std::strcpy(owindowTable[1].value[1], c.formHeld);
        RunLogin();
    });
    EXPECT_EQ(code, vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(LotFiles(), c.files);
    EXPECT_EQ(SummaryLots(), c.summaryLots);
    // What the form showed at each Enter is what the summary line holds.
    ASSERT_EQ(shown.size(), c.summaryLots.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string lot = c.summaryLots[i];
        lot = lot.substr(lot.find_first_not_of(' '));
        EXPECT_EQ(shown[i], (lot + std::string(8, ' ')).substr(0, 8)) << i;
    }
    EXPECT_EQ(FileBytes("config/product.men"),
              std::string("; This is a product testing configuration file\r\n") + c.productFile);
}

INSTANTIATE_TEST_SUITE_P(
    Lots, LotsAsSeen,
    testing::Values(SeenCase{"ACharacterPastTheEndFillsTheGapWithBlanks",
                             "AB",
                             {kToLot + Times(4, pc::key::kRight) + Text("C")},
                             {{"AB  C.bak", 1}},
                             {"   AB  C"},
                             "|AB1|AB  C|"},
                    // A longer text that an earlier showing left in the field (its save
                    // to product.men failed) stays out of sight, and out of the lot.
                    SeenCase{"ACharacterPastTheEndEndsTheText",
                             "AB",
                             {kToLot + Times(3, pc::key::kRight) + Text("Z")},
                             {{"AB Z.bak", 1}},
                             {"    AB Z"},
                             "|AB1|AB Z|",
                             "ABCDE"},
                    SeenCase{"TrailingBlanksMakeNoOtherLot",
                             "        ",
                             {kToLot + Text("L0042"),
                              kClearLot + Text("   ") + Times(3, pc::key::kLeft) + Text("L0042")},
                             {{"L0042.bak", 2}},
                             {"L0042   ", "   L0042"},
                             "|AB1|L0042|"},
                    SeenCase{
                        "PathCharactersNameLotsOfTheirOwn",
                        "L0042",
                        {kToLot + kClearLot + Text("A/B"), kClearLot + Text("A:B"),
                         kClearLot + Text("A_B"), kClearLot + Text("A%2FB")},
                        {{"A%2FB.bak", 1}, {"A%3AB.bak", 1}, {"A_B.bak", 1}, {"A%252FB.bak", 1}},
                        {"     A/B", "     A:B", "     A_B", "   A%2FB"},
                        "|AB1|A%2FB|"},
                    SeenCase{"BarsAndSemicolonsAreRefused",
                             "L0042",
                             {Text("|;") + kToLot + Times(5, pc::key::kRight) + Text("|;X"), {}},
                             {{"L0042X.bak", 2}},
                             {"  L0042X", "  L0042X"},
                             "|AB1|L0042X|"}),
    [](const testing::TestParamInfo<SeenCase>& info) { return std::string(info.param.name); });

std::string LotLine(int tested, int passed, int failed, int item0, int item9) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "   L0042 12/01/90 07:00:00 ZZ9 %5d %5d %5d %3d   0   0   0   0   0   0   0   0 "
                  "%3d",
                  tested, passed, failed, item0, item9);
    return line;
}

// --- the lot's identity

// A file for each lot of the shared table but the typed LASTFILE's, with a
// count of its own: every way of typing a lot continues that lot's file, and
// a typed LASTFILE starts a lot of its own, not the blank lot's.
TEST(LotIdentities, EachTypedLotContinuesTheFileOfItsLot) {
    std::map<std::string, int> counts;       // by identity
    std::map<std::string, std::string> file;  // by identity: the name of its file in tmp
    for (const LotIdentityCase& c : kLotIdentities) {
        if (file.count(c.identity) || std::string(c.identity) == "%4CASTFILE") continue;
        file[c.identity] = std::string(c.stem) + ".bak";
        counts[c.identity] = 10 + int(counts.size());
    }
    for (const LotIdentityCase& c : kLotIdentities) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        vpc::VirtualPc pc;
        for (const auto& [identity, name] : file)
            WriteBytes("tmp/" + name, LotLine(counts[identity], counts[identity], 0, 0, 0));
        std::string board = "(no board)";
        pc.op().When("Please wait...").Do([&](vpc::VirtualPc& pc) { 
            board = pc.Text(2, 3, 26);
            board.erase(board.find_last_not_of(' ') + 1);
        });
        pc.op().When(kVerdict).AfterTicks(2).Type("0").When(kPassed).AfterTicks(2).Type("9");
        pc.Run([&] {
            testrun::StartStation();
            RunLot(testrun::Header(c.typed));
        });
        ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();
        bool known = file.count(c.identity) != 0;
        int tested = known ? counts[c.identity] + 1 : 1;
        EXPECT_EQ(board, " Current Board Count: " + std::to_string(tested));
        std::map<std::string, int> expected;
        for (const auto& [identity, name] : file)
            expected[name] = identity == c.identity ? tested : counts[identity];
        if (!known) expected[std::string(c.stem) + ".bak"] = 1;
        EXPECT_EQ(LotFiles(), expected);
    }
}

// --- counts out of range

struct DamagedCase {
    const char* name;
    std::string line;
    bool atLimit;  // else one more board is tested before the limit
};

class DamagedCounts : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCounts, CannotTakeALotPastItsLimit) {
    const DamagedCase& c = GetParam();
    vpc::VirtualPc pc;
    WriteBytes("tmp/L0042.bak", c.line);
    int powerOns = 0;
    pc.Bench().SetSlotPowerHook([&](bench::BenchConfig&) { ++powerOns; });
    if (!c.atLimit) pc.op().When(kVerdict).AfterTicks(2).Type("0").When(kPassed).Type("7");
    pc.op().When(kLimit).AfterTicks(2).Type(" ");
    int result = -1;
    pc.Run([&] {
        testrun::StartStation();
        result = RunLot(testrun::Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(result, 0);
    // The last panel: the lot stands at its limit.
    EXPECT_EQ(pc.Text(2, 3, 25), " Current Board Count: 501");
    EXPECT_EQ(pc.Text(2, 70, 4), "500 ");
    EXPECT_EQ(powerOns, c.atLimit ? 0 : 1);
    if (c.atLimit) {
        EXPECT_EQ(FileBytes("tmp/L0042.bak"), c.line) << "left as it was";
        EXPECT_FALSE(Exists("tmp/lastfile"));
        EXPECT_FALSE(Exists("summary/sum1290.txt"));
    } else {
        EXPECT_EQ(FileBytes("tmp/L0042.bak").substr(30, 6), "   500");
        EXPECT_EQ(SummaryLots(), std::vector<std::string>{"   L0042"}) << "its last board closed it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DamagedCounts,
    testing::Values(DamagedCase{"TestedAtItsLargest", LotLine(32767, 0, 0, 0, 0), true},
                    DamagedCase{"TestedBelowZero", LotLine(-1, 0, 0, 0, 0), true},
                    DamagedCase{"TestedFarBelowZero", LotLine(-32768, 0, 0, 0, 0), true},
                    DamagedCase{"TestedPastTheLimit", LotLine(501, 501, 0, 0, 0), true},
                    DamagedCase{"PassedAtItsLargest", LotLine(10, 32767, 0, 0, 0), true},
                    DamagedCase{"FailedBelowZero", LotLine(10, 14, -4, 0, 0), true},
                    DamagedCase{"AnItemPastTheLimit", LotLine(10, 0, 10, 600, 0), true},
                    DamagedCase{"AnItemBelowZero", LotLine(10, 0, 10, 0, -1), true},
                    // Counts a 16-bit counter cannot hold are never reduced into its range.
                    DamagedCase{"TestedAt65536", LotLine(65536, 0, 0, 0, 0), true},
                    DamagedCase{"TestedAt65537", LotLine(65537, 1, 0, 0, 0), true},
                    DamagedCase{"TestedOfSixDigits", LotLine(131073, 1, 0, 0, 0), true},
                    DamagedCase{"TestedBelowZeroAt65536", LotLine(-65536, 0, 0, 0, 0), true},
                    DamagedCase{"AnItemAt65537", LotLine(10, 9, 1, 65537, 0), true},
                    DamagedCase{"TestedAt65537InALineCutShort",
                                "   L0042 12/01/90 07:00:00 ZZ9 65537", true},
                    DamagedCase{"OneBoardBelowTheLimit", LotLine(499, 490, 9, 0, 9), false}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// --- the lot's last board

struct LastBoardCase {
    const char* name;
    const char* label;  // the key at the pass prompt of the lot's 500th board
    int result;
};

class LastBoard : public testing::TestWithParam<LastBoardCase> {};

// Whichever key labels the 500th board, the lot is finished: its line is in
// the summary once, before the limit prompt shows; the lot met again at its
// limit adds no line.
TEST_P(LastBoard, ClosesTheLotOnce) {
    const LastBoardCase& c = GetParam();
    vpc::VirtualPc pc;
    WriteBytes("tmp/L0042.bak", LotLine(499, 490, 9, 0, 9));
    int powerOns = 0;
    pc.Bench().SetSlotPowerHook([&](bench::BenchConfig&) { ++powerOns; });
    const bool nextBoard = std::strcmp(c.label, "7") == 0;
    std::string atTheLimit = "(no limit prompt)";
    pc.op().When(kVerdict).AfterTicks(2).Type("0").When(kPassed).Type(c.label);
    if (nextBoard) {
        pc.op()
            .When(kLimit)
            .Do([&](vpc::VirtualPc&) { atTheLimit = testrun::SummaryLots(); })
            .AfterTicks(2)
            .Type(" ");
    }
    pc.op().When(kLimit).AfterTicks(2).Type(" ");  // the same lot again
    int result = -1, again = -1;
    pc.Run([&] {
        testrun::StartStation();
        result = RunLot(testrun::Header());
        again = RunLot(testrun::Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(powerOns, 1);
    const std::string line =
        "   L0042 12/03 AB1   500   491     9   0   0   0   0   0   0   0   0   0   9\r\n";
    if (nextBoard) {
        EXPECT_EQ(atTheLimit, line);
    }
    EXPECT_EQ(testrun::SummaryLots(), line);
    EXPECT_EQ(FileBytes("tmp/L0042.bak").substr(27),
              "AB1   500   491     9   0   0   0   0   0   0   0   0   0   9");
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LastBoard,
    testing::Values(LastBoardCase{"NextBoard", "7", 0}, LastBoardCase{"NextLot", "8", 0},
                    LastBoardCase{"EndOfJob", "9", 1}),
    [](const testing::TestParamInfo<LastBoardCase>& info) { return std::string(info.param.name); });

}  // namespace
