// A link where the station appends (the summary, the board records): a
// symlink or a second hard link to a file elsewhere. The station writes
// nothing through it: it shows the file's notice, as for a failed write, and
// the lot goes on with its other files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "station_run.h"
#include "support/virtual_pc.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;

struct Appended {
    const char* name;
    const char* path;
    const char* other;  // the appended file that stays the station's own
    const char* shown;  // the notice, once the lot has ended
    int row;
};

const Appended kAppended[] = {
    {"Summary", "summary/sum1290.txt", "records/rec1290.csv",
     "Error: cannot create file .\\summary\\sum1290.txt.", 12},
    {"Records", "records/rec1290.csv", "summary/sum1290.txt",
     "Error: Cannot Open File To Write: .\\records\\rec1290.csv", 23},
};
void PrintTo(const Appended& a, std::ostream* os) {
    *os << a.name;
}

enum class Link { kSymlink, kHardLink };

const char kOutside[] = "outside/kept.txt";
const std::string kOutsideBytes = "a file of someone else's\r\n";

class ALinkAt : public testing::TestWithParam<std::tuple<Appended, Link>> {};

TEST_P(ALinkAt, IsNotWrittenThroughAndTheLotGoesOn) {
    const auto& [appended, link] = GetParam();
    vpc::Watchdog watchdog(60);
    vpc::VirtualPc pc;
    robust::LayOutStation();
    fs::create_directory("outside");
    robust::WriteBytes(kOutside, kOutsideBytes);
    if (link == Link::kSymlink)
        fs::create_symlink(fs::absolute(kOutside), appended.path);
    else
        fs::create_hard_link(kOutside, appended.path);

    robust::Operator op(pc);
    op.TestBoards().Login("AB1", "L0042", false);
    op.At(robust::kVerdict, "0").At(robust::kPassed, "7").At(robust::kVerdict, "+");
    op.At(robust::kFailed, "9");
    bool shown = false;
    pc.op().WhenTrue(
        [&](vpc::VirtualPc& pc) {
            return pc.Text(appended.row, appended.row == 12 ? 5 : 3,
                           int(std::string(appended.shown).size())) == appended.shown;
        },
        appended.shown);
    pc.op().Do([&](vpc::VirtualPc&) { shown = true; });
    op.Quit();
    EXPECT_EQ(robust::RunStation(pc), 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();
    EXPECT_TRUE(shown);

    EXPECT_EQ(robust::FileBytes(kOutside), kOutsideBytes);
    EXPECT_EQ(fs::symlink_status(appended.path).type(),
              link == Link::kSymlink ? fs::file_type::symlink : fs::file_type::regular);
    // Both boards counted, the lot closed and its other file written.
    EXPECT_EQ(robust::FileBytes("tmp/L0042.bak").substr(27, 18), "AB1     2     1   ");
    EXPECT_NE(robust::FileBytes(appended.other).find("L0042"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Robust, ALinkAt,
                         testing::Combine(testing::ValuesIn(kAppended),
                                          testing::Values(Link::kSymlink, Link::kHardLink)),
                         [](const testing::TestParamInfo<ALinkAt::ParamType>& info) {
                             return std::string(std::get<1>(info.param) == Link::kSymlink
                                                    ? "Symlink"
                                                    : "HardLink") +
                                    "At" + std::get<0>(info.param).name;
                         });

}  // namespace
