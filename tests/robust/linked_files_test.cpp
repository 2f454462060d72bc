// A link where the station appends (the summary, the board records): a
// symlink or a second hard link to a file elsewhere. The station writes
// nothing through it: it shows the file's notice, as for a failed write, and
// holds the board at the save's prompt with the reason; the files saved
// before it stay, and nothing after it is written.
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
    const char* dosPath;
    const char* shown;  // the notice of the failed save
    int row;
    const char* lotFile;  // after the Esc at the save's prompt: the counts it holds, or none
};

const Appended kAppended[] = {
    // At the close-out: the record and the lot state files are saved first.
    {"Summary", "summary/sum1290.txt", ".\\summary\\sum1290.txt",
     "Error: cannot create file .\\summary\\sum1290.txt.", 12, "AB1     2     1   "},
    // At the first board's 7: nothing is counted without its record.
    {"Records", "records/rec1290.csv", ".\\records\\rec1290.csv",
     "Error: Cannot Open File To Write: .\\records\\rec1290.csv", 23, nullptr},
};
void PrintTo(const Appended& a, std::ostream* os) {
    *os << a.name;
}

enum class Link { kSymlink, kHardLink };

const char kOutside[] = "outside/kept.txt";
const std::string kOutsideBytes = "a file of someone else's\r\n";

class ALinkAt : public testing::TestWithParam<std::tuple<Appended, Link>> {};

TEST_P(ALinkAt, IsNotWrittenThroughAndHoldsTheBoard) {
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
    op.At(robust::kVerdict, "0").At(robust::kPassed, "7");
    if (appended.lotFile) op.At(robust::kVerdict, "+").At(robust::kFailed, "9");
    bool shown = false;
    pc.op().WhenTrue(
        [&](vpc::VirtualPc& pc) {
            return pc.Text(appended.row, appended.row == 12 ? 5 : 3,
                           int(std::string(appended.shown).size())) == appended.shown;
        },
        appended.shown);
    pc.op().Do([&](vpc::VirtualPc&) { shown = true; });
    const std::string reason =
        link == Link::kSymlink ? "Too many levels of symbolic links" : "Too many links";
    op.Look(robust::kCannotSave + appended.dosPath + ":", [&](vpc::VirtualPc& pc) {
        EXPECT_EQ(pc.Text(13, 6, int(reason.size()) + 1), " " + reason);
    });
    op.GiveUpSave(appended.dosPath).Quit();
    EXPECT_EQ(robust::RunStation(pc), 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();
    EXPECT_TRUE(shown);

    EXPECT_EQ(robust::FileBytes(kOutside), kOutsideBytes);
    EXPECT_EQ(fs::symlink_status(appended.path).type(),
              link == Link::kSymlink ? fs::file_type::symlink : fs::file_type::regular);
    if (appended.lotFile) {
        // Both boards counted and saved before the summary line.
        EXPECT_EQ(robust::FileBytes("tmp/L0042.bak").substr(27, 18), appended.lotFile);
        EXPECT_NE(robust::FileBytes("records/rec1290.csv").find("L0042"), std::string::npos);
    } else {
        EXPECT_FALSE(fs::exists("tmp/L0042.bak"));
        EXPECT_FALSE(fs::exists("tmp/lastfile"));
    }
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
