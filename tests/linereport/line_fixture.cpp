#include "line_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "bench/bench_config.h"
#include "scenario/station_process.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"

namespace linetest {
namespace {

using prompt::kMenu;
using prompt::kAutoFail;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;
using prompt::kPowerFailed;

const char kLoginForm[] = "Test Login Date:";

// The operator types keys when the screen shows a text. A step that puts
// the next board in the slot names its fault (nullptr: a healthy board).
struct Step {
    // The keys are typed once this text is on the screen, so a step waiting for a text that does
    // not come holds up the script.
    const char* when;
    std::string keys;
    bool nextBoard = false;
    const char* fault = nullptr;
    bench::Setting value = 1;
};

// The fault belongs to the board going in, not to the one just finished: the step that answers
// board 1's pass with irq_none makes board 2 fail its IRQ check.
Step Next(const char* when, std::string keys, const char* fault = nullptr,
          bench::Setting value = 1) {
    return {when, std::move(keys), true, fault, value};
}

struct ProgramRun {
    int day, hour, minute;  // of December 1990, when the menu first shows
    std::vector<Step> steps;
    int exitCode;
};

struct Station {
    const char* name;
    std::vector<ProgramRun> runs;
    bool serials = false;   // station.cfg asks for them
    bool extender = true;   // without one, Space runs the quick test
};

const Station kStations[] = {
    {"ST-A",
     {{3,
       8,
       15,
       {Next(kMenu, " "),
        {kLoginForm, "AB1\rL100\r"},
        {kVerdict, "0"},
        Next(kPassed, "7", "irq_none"),  // board 1 passes
        Next(kAutoFail, "7"),            // board 2: the IRQ check
        {kVerdict, "1"},                 // board 3: re-tested, then passed
        {kVerdict, "0"},
        Next(kPassed, "7"),
        {kVerdict, "+"},  // board 4: failed by the operator
        Next(kFailed, "7"),
        {kVerdict, "0"},  // board 5 passes: Next Lot
        Next(kPassed, "8", "dma_no_request"),
        {kLoginForm, "L200\r"},
        {kAutoFail, "\x1b"},  // L200 board 1: the DMA check twice
        Next(kAutoFail, "9"),
        {kMenu, "q"}},
       0}}},
    {"ST-B",
     {{4,
       14,
       0,
       {Next(kMenu, " "),
        {kLoginForm, "CD2\rL100\r"},
        {kVerdict, "0"},
        Next(kPassed, "7"),
        {kVerdict, "0"},
        Next(kPassed, "7", "fifo_drop_byte"),
        Next(kAutoFail, "7"),  // board 3: a FIFO byte lost
        {kVerdict, "0"},
        Next(kPassed, "9", "busy_polls", 10),
        {kMenu, " "},
        {kLoginForm, "\rL400\r"}},  // the chip stops the station
       1},
      {5, 10, 0, {Next(kMenu, " "), {kLoginForm, "\r\r"}, {kVerdict, "0"}, Next(kPassed, "9"), {kMenu, "q"}}, 0}}},
    {"ST-C",
     {{4,
       9,
       30,
       {Next(kMenu, " ", "slot_no_power"),
        {kLoginForm, "AB1\rL300\r"},
        Next(kPowerFailed, " "),  // the slot stays off: the lot run ends
        {kLoginForm, "\r"},
        {kVerdict, "0"},
        Next(kPassed, "7"),
        {kVerdict, "0"},
        Next(kPassed, "X"),  // board 2: X, nothing counted
        {kMenu, " "},
        {kLoginForm, "\r\r"},
        {kVerdict, "0"},
        Next(kPassed, "7", "mixer_register", 0x22),
        Next(kAutoFail, "9"),  // board 3: the mixer
        {kMenu, "q"}},
       0}}},
};

const char kSerialAsked[] = " Board Serial Number:";

const Station kSerialStations[] = {
    {"ST-1",
     {{3,
       8,
       0,
       {Next(kMenu, " "),
        {kLoginForm, "AB1\rL1\r"},
        {kSerialAsked, "SN-0815\r"},
        {kVerdict, "+"},
        Next(kFailed, "7"),
        {kSerialAsked, "SN-0816\r"},
        {kVerdict, "0"},
        Next(kPassed, "9"),
        {kMenu, "q"}},
       0}},
     true},
    {"ST-2",
     {{10,
       10,
       0,
       {Next(kMenu, " "),
        {kLoginForm, "CD2\rR-7\r"},
        {kSerialAsked, "sn-0815\r"},
        {kVerdict, "1"},  // re-tested: the same board, its serial not asked again
        {kVerdict, "0"},
        Next(kPassed, "9"),
        {kMenu, "q"}},
       0}},
     true},
    {"ST-3",
     {{5, 9, 0, {{kMenu, " "}, {kSerialAsked, "SN-0815\r"}, {kMenu, "q"}}, 0}},
     true,
     false},
};

void Script(vpc::VirtualPc& pc, const Station& station, const ProgramRun& run) {
    pc.SetStationName(station.name);
    if (!station.extender) {
        bench::BenchConfig config;
        config.fixture.present = false;
        pc.ConfigureBench(config);
    }
    struct Slot {
        const char* fault = nullptr;
        bench::Setting value = 0;
    };
    auto slot = std::make_shared<Slot>();
    pc.Bench().SetSlotPowerHook([slot](bench::BenchConfig& bench) {
        bench.faults = bench::Faults{};
        if (slot->fault) {
            ASSERT_TRUE(bench.SetFault(slot->fault, slot->value)) << slot->fault;
        }
    });
    pc.op().When(kMenu).Do([run](vpc::VirtualPc& pc) {
        pc.SetDateTime(1990, 12, run.day, run.hour, run.minute, 0);
    });
    // A step that answers the same box again waits for the first to go: with
    // serial numbers a box stays two ticks after its key, to see that no
    // other key follows.
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        const Step& step = run.steps[i];
        if (i > 0 && std::string(run.steps[i - 1].when) == step.when) {
            const std::string again = step.when;
            pc.op().WhenTrue([again](vpc::VirtualPc& pc) { return !pc.ScreenContains(again); },
                             "\"" + again + "\" answered");
        }
        pc.op().When(step.when).AfterTicks(2).Type(step.keys);
        if (step.nextBoard)
            pc.op().Do([slot, step](vpc::VirtualPc&) { *slot = {step.fault, step.value}; });
    }
}

// Lays out the station directory and makes each program run there.
void RunStation(const std::string& root, const Station& station) {
    std::string dir = root + "/" + station.name;
    for (const char* sub : {"", "/config", "/tmp", "/summary", "/records"})
        std::filesystem::create_directory(dir + sub);
    scenario::WriteFile(dir + "/hardware.zel", scenario::kDefaultHardware);
    if (station.serials) scenario::WriteFile(dir + "/station.cfg", "serial = on\r\n");
    for (const ProgramRun& run : station.runs) {
        scenario::ProgramRun result = scenario::RunStationProgram(
            dir, [&](vpc::VirtualPc& pc) { Script(pc, station, run); });
        EXPECT_TRUE(result.checksPassed) << station.name;
        EXPECT_TRUE(result.operatorDone) << station.name;
        EXPECT_EQ(result.exitCode, run.exitCode) << station.name;
    }
}

std::string TempRoot() {
    char pattern[] = "/tmp/zq410-line-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder");
    return pattern;
}

}  // namespace

LineFixture::LineFixture() : root_(TempRoot()) {
    for (const Station& station : kStations) RunStation(root_, station);
}

LineFixture::~LineFixture() {
    // With an error code remove_all reports a failed removal instead of throwing, which in a
    // destructor would end the program.
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

// The directories come in the order of kStations: ST-A, ST-B, ST-C.
std::vector<std::string> LineFixture::Stations() const {
    std::vector<std::string> dirs;
    for (const Station& station : kStations) dirs.push_back(root_ + "/" + station.name);
    return dirs;
}

SerialLineFixture::SerialLineFixture() : root_(TempRoot()) {
    for (const Station& station : kSerialStations) RunStation(root_, station);
}

SerialLineFixture::~SerialLineFixture() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

std::vector<std::string> SerialLineFixture::Stations() const {
    return {root_ + "/ST-1", root_ + "/ST-2", root_ + "/ST-3"};
}

}  // namespace linetest
