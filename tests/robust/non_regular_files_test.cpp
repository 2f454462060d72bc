// A named pipe, a device or a directory where the station keeps a data file:
// each is a file that cannot be opened, at once. The station shows what its
// reader shows for such a file and goes on, unless the file is one it must
// write: a default hardware.zel it cannot make stops it, and a lot state file
// or summary it cannot save holds the board at the save's prompt. Nothing
// waits on the pipe or reads the device without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "station_run.h"
#include "support/non_regular_file.h"
#include "support/virtual_pc.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;

// Where the operator looks for what the station shows.
enum class Seen { kConsole, kLoginForm, kFirstBoard, kEndOfJob };

struct DataPath {
    const char* name;
    const char* path;
    // What the station shows when it cannot open the file, and when.
    Seen when;
    const char* shown;
    // Whether a save puts a regular file in the place of a pipe or a
    // device's link (a replacement does; an append does not).
    bool replaced;
    const char* dosPath;
};

// A folder in the place of a file that is replaced, and anything in the
// place of one that is appended to, is a save that fails.
bool SaveFails(const DataPath& data, vpc::NonRegularFile thing) {
    return !data.replaced || thing == vpc::NonRegularFile::kDirectory;
}

const DataPath kPaths[] = {
    {"HardwareFile", "hardware.zel", Seen::kConsole,
     "Warning : Cannot Find Hardware Information File\n", true, "hardware.zel"},
    {"ProductFile", "config/product.men", Seen::kLoginForm,
     "Warning: cannot open file .\\config\\product.men", true, ".\\config\\product.men"},
    // A lot file that cannot be read starts the lot from zero, with no notice.
    {"LotStateFile", "tmp/L0042.bak", Seen::kFirstBoard, " Current Board Count: 1 ", true,
     ".\\tmp\\L0042.bak"},
    {"Summary", "summary/sum1290.txt", Seen::kEndOfJob,
     "Error: cannot create file .\\summary\\sum1290.txt.", false, ".\\summary\\sum1290.txt"},
};

void PrintTo(const DataPath& path, std::ostream* os) { *os << path.name; }

using vpc::NonRegularFile;

class AtADataPath : public testing::TestWithParam<std::tuple<DataPath, NonRegularFile>> {};

TEST_P(AtADataPath, IsAFileThatCannotBeOpened) {
    const auto& [data, thing] = GetParam();
    vpc::Watchdog watchdog(60);
    vpc::VirtualPc pc;
    robust::LayOutStation();
    robust::WriteBytes("tmp/L0042.bak", "   L0042 12/01/90 07:00:00 ZZ9     5     5     0");
    fs::remove(data.path);
    ASSERT_TRUE(vpc::MakeNonRegularFile(thing, data.path));

    robust::Operator op(pc);
    // The run waits at a look until the screen shows the text.
    auto look = [&] { op.Look(data.shown, [](vpc::VirtualPc&) {}); };
    if (data.when == Seen::kConsole) pc.op().AfterTicks(1).Type("x");   // the key it asks for
    const bool stops = data.when == Seen::kConsole && thing == NonRegularFile::kDirectory;
    const bool holds = !stops && data.when != Seen::kLoginForm && SaveFails(data, thing);
    if (!stops) {
        op.TestBoards();
        if (data.when == Seen::kLoginForm) look();
        op.Login("AB1", "L0042", false);
        if (data.when == Seen::kFirstBoard) look();
        op.At(robust::kVerdict, "0").At(robust::kPassed, "7");
        if (!holds || data.when == Seen::kEndOfJob) op.At(robust::kVerdict, "+").At(robust::kFailed, "9");
        if (data.when == Seen::kEndOfJob) look();
        if (holds) op.GiveUpSave(data.dosPath);
        op.Quit();
    }
    EXPECT_EQ(robust::RunStation(pc), stops ? 1 : 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();
    if (data.when == Seen::kConsole) {
        EXPECT_EQ(pc.Console().rfind(data.shown, 0), 0u) << pc.Console();
        EXPECT_EQ(pc.Console().find("\nCannot open a file") != std::string::npos, stops);
    }

    const fs::file_type now = fs::symlink_status(data.path).type();
    if (thing == NonRegularFile::kDirectory) {
        EXPECT_EQ(now, fs::file_type::directory);
    } else if (data.replaced) {
        EXPECT_EQ(now, fs::file_type::regular);
    } else {
        EXPECT_EQ(now, thing == NonRegularFile::kNamedPipe ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

INSTANTIATE_TEST_SUITE_P(Robust, AtADataPath,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::Values(NonRegularFile::kNamedPipe, NonRegularFile::kDevice,
                                                          NonRegularFile::kDirectory)),
                         [](const testing::TestParamInfo<AtADataPath::ParamType>& info) {
                             return std::string(vpc::NonRegularFileName(std::get<1>(info.param))) +
                                    "At" +
                                    std::get<0>(info.param).name;
                         });

}  // namespace
