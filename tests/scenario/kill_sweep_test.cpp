// A day of one lot killed at every step of its file writing that changes the
// disk (each create, write, fsync, close, rename and folder fsync of every
// save: the login's product file, the record and the lot state files of a
// counted board, and those and the summary line of a close-out), one program
// run a step, as kill -9 or a power cut would end the station there. The
// station is started again on what the kill left, logs into the lot and ends
// the job. Then the lot's records count each board once, as many as were
// labelled with their record on the disk; the lot state files, the summary
// lines of its close-outs and linereport's report all count the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "scenario/station_process.h"
#include "support/prompts.h"
#include "support/record_fields.h"
#include "support/virtual_pc.h"

namespace {

using scenario::RunStationProgram;
using scenario::StationDirectory;

const char kLoginForm[] = "Test Login Date:";

// The killed day: board 1 passed and counted, board 2 failed and closed with
// Next Lot, the same lot again, board 3 failing the IRQ check and counted,
// board 4 passed and closed with End Of Job. The day after the kill: the
// lot's next board, passed, and End Of Job.
void KilledDay(vpc::VirtualPc& pc) {
    auto powerOns = std::make_shared<int>(0);
    pc.Bench().SetSlotPowerHook([powerOns](bench::BenchConfig& bench) {
        bench.faults = bench::Faults{};
        if (++*powerOns == 3) {
            ASSERT_TRUE(bench.SetFault("irq_none", 1));
        }
    });
    auto& op = pc.op();
    op.When(prompt::kMenu).AfterTicks(1).Type(" ");
    op.When(kLoginForm).AfterTicks(1).Type("AB1\rLOT00042\r");
    op.When(prompt::kVerdict).AfterTicks(2).Type("0").When(prompt::kPassed).AfterTicks(2).Type("7");
    op.When(prompt::kVerdict).AfterTicks(2).Type("+").When(prompt::kFailed).AfterTicks(2).Type("8");
    op.When(kLoginForm).AfterTicks(1).Type("\r");
    op.When(prompt::kAutoFail).AfterTicks(2).Type("7");
    op.When(prompt::kVerdict).AfterTicks(2).Type("+").When(prompt::kFailed).AfterTicks(2).Type("9");
    op.When(prompt::kMenu).AfterTicks(1).Type("q");
}

void DayAfter(vpc::VirtualPc& pc) {
    pc.SetDateTime(1990, 12, 3, 11, 0, 0);
    auto& op = pc.op();
    op.When(prompt::kMenu).AfterTicks(1).Type(" ");
    // The fields as the product file left them, or empty: typed over either way.
    op.When(kLoginForm).AfterTicks(1).Type("AB1\rLOT00042\r");
    op.When(prompt::kVerdict).AfterTicks(2).Type("0").When(prompt::kPassed).AfterTicks(2).Type("9");
    op.When(prompt::kMenu).AfterTicks(1).Type("q");
}

// A record that counts a board of the lot.
struct Counted {
    int board;
    bool passed, closedOut;
    int items[10];
};

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    return lines;
}

std::vector<Counted> CountedRecords(const StationDirectory& dir) {
    std::vector<Counted> counted;
    std::vector<std::string> lines = Lines(dir.Bytes("records/rec1290.csv"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = vpc::RecordFields(lines[i]);
        if (f.size() < 24 || f[5] != "LOT00042") continue;
        if (f[22] != "counted" && f[22] != "closed out") continue;
        Counted c{std::stoi(f[6]), f[21] == "QA OK", f[22] == "closed out", {}};
        for (int item = 0; item < 7; ++item) c.items[item] = f[10 + item] == "fail";
        c.items[9] = f[20] == "+";
        counted.push_back(c);
    }
    return counted;
}

std::string Counts(int tested, int passed, int failed, const int items[10], bool summary) {
    char text[96];
    int at = std::snprintf(text, sizeof text, "%5d %5d %5d", tested, passed, failed);
    for (int i = 0; i < 10; ++i)
        at += std::snprintf(text + at, sizeof text - std::size_t(at), " %3d", items[i]);
    return (summary ? "LOT00042 12/03 AB1 " : "") + std::string(text);
}

// What linereport's report of the station directory counts of the lot:
// "tested passed failed", from its CSV of lots.
std::string Reported(const StationDirectory& dir) {
    std::string csv = dir.Path() + "/report";
    std::string command = std::string(ZQ_LINEREPORT) + " --database " + dir.Path() +
                          "/line.db --csv " + csv + " " + dir.Path() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "linereport failed";
    std::istringstream in(scenario::FileBytes(csv + "/by-lot.csv"));
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names = vpc::RecordFields(line);
    std::string counts;
    while (std::getline(in, line)) {
        std::vector<std::string> f = vpc::RecordFields(line);
        for (std::size_t i = 0; i < names.size() && i < f.size(); ++i)
            if (names[i] == "tested" || names[i] == "passed" || names[i] == "failed")
                counts += (counts.empty() ? "" : " ") + f[i];
    }
    return counts;
}

// The step of the killed day that puts each board's record on the disk: its
// append's write, or the rename of the file it creates.
std::vector<std::size_t> RecordCommits(const std::vector<std::string>& steps) {
    std::vector<std::size_t> commits;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] == "write records/rec1290.csv" || steps[i] == "rename records/rec1290.csv")
            commits.push_back(i + 1);
    return commits;
}

std::vector<std::string> ListSteps() {
    StationDirectory dir;
    scenario::ProgramRun run = RunStationProgram(dir.Path(), KilledDay, [](vpc::VirtualPc& pc, int) {
        std::string list;
        for (const std::string& step : pc.FileSteps()) list += step + "\n";
        return list;
    });
    EXPECT_TRUE(run.checksPassed && run.operatorDone);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> steps;
    std::istringstream in(run.report);
    for (std::string line; std::getline(in, line);) steps.push_back(line);
    return steps;
}

TEST(KillSweep, EveryLabelledBoardWithItsRecordIsCountedOnceEverywhere) {
    const std::vector<std::string> steps = ListSteps();
    const std::vector<std::size_t> commits = RecordCommits(steps);
    ASSERT_EQ(commits.size(), 4u) << "one record a board of the killed day";
    for (const char* kind : {"write", "fsync", "rename", "fsync dir"}) {
        bool seen = false;
        for (const std::string& step : steps) seen = seen || step.rfind(std::string(kind) + " ", 0) == 0;
        EXPECT_TRUE(seen) << kind;
    }

    std::printf("the killed day's file steps, each killed in a run of its own: %zu\n", steps.size());
    for (std::size_t kill = 1; kill <= steps.size(); ++kill) {
        SCOPED_TRACE("killed at step " + std::to_string(kill) + ": " + steps[kill - 1]);
        StationDirectory dir;
        scenario::ProgramRun killed = RunStationProgram(dir.Path(), [kill](vpc::VirtualPc& pc) {
            KilledDay(pc);
            pc.KillAtFileStep(kill);
        });
        EXPECT_EQ(killed.exitCode, -1) << "the kill ended the run";
        scenario::ProgramRun after = RunStationProgram(dir.Path(), DayAfter);
        ASSERT_TRUE(after.checksPassed && after.operatorDone && after.exitCode == 0);

        // The boards whose record reached the disk, and the day after's.
        std::size_t committed = 0;
        for (std::size_t step : commits) committed += step < kill;
        std::vector<Counted> counted = CountedRecords(dir);
        ASSERT_EQ(counted.size(), committed + 1) << dir.Bytes("records/rec1290.csv");
        int passed = 0, failed = 0;
        int items[10] = {};
        std::string summary;
        for (std::size_t i = 0; i < counted.size(); ++i) {
            const Counted& c = counted[i];
            EXPECT_EQ(c.board, int(i) + 1) << "no board number twice, none left out";
            (c.passed ? passed : failed) += 1;
            for (int k = 0; k < 10; ++k) items[k] += c.items[k];
            if (c.closedOut) summary += Counts(c.board, passed, failed, items, true) + "\n";
        }
        const int tested = int(counted.size());
        std::string lot = dir.Bytes("tmp/LOT00042.bak");
        EXPECT_EQ(lot.substr(lot.size() < 88 ? 0 : lot.size() - 88 + 27),
                  Counts(tested, passed, failed, items, false).insert(0, "AB1 "));
        EXPECT_EQ(dir.Bytes("tmp/lastfile"), lot);
        std::string lotLines;
        for (const std::string& line : Lines(dir.Bytes("summary/sum1290.txt")))
            if (line.rfind("LOT00042 ", 0) == 0) lotLines += line + "\n";
        EXPECT_EQ(lotLines, summary);
        EXPECT_EQ(Reported(dir), std::to_string(tested) + " " + std::to_string(passed) + " " +
                                     std::to_string(failed));
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
