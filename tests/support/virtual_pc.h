// The virtual PC: the station's PC in memory, in virtual time, with the
// simulated bench on its bus and a scripted operator at its keyboard.
//
//   VirtualPc pc;                       // installs itself, in a fresh directory
//   pc.op().When("Please select the choice.").Type("q");
//   int code = pc.Run([] { StationMain(); });
//   EXPECT_EQ(code, 0);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench.h"
#include "bench/cpu.h"
#include "pc/machine.h"
#include "support/scripted_operator.h"

namespace vpc {

// Microseconds of one BIOS tick, rounded.
constexpr std::uint64_t kTickMicros = 54925;

// A fresh empty directory that is the current directory while it lives.
class TempDirectory {
   public:
    TempDirectory();
    ~TempDirectory();
    const std::string& Path() const { return path_; }

   private:
    std::string path_;
    std::string previous_;
};

class VirtualPc : public pc::Machine, public bench::Cpu {
   public:
    // Installs itself as the station's PC, in a fresh current directory
    // holding config, tmp, summary and records (as the station's directory does).
    VirtualPc();
    ~VirtualPc() override;

    // What Run() gives back when the body returns without ending the process.
    static constexpr int kReturned = -1000;
    // Runs station code until it returns or ends the process; the exit code.
    // A run that idles past the limit fails the test with the screen dump.
    int Run(const std::function<void()>& body);

    // --- the clock: local date and time at machine time 0 (12/03/90 08:15:30
    // unless set), moving on only in virtual time
    void SetDateTime(int year, int month, int day, int hour, int minute, int second);
    std::uint64_t Micros() const { return micros_; }
    std::uint32_t Ticks();   // the BIOS tick count now, without the idle rule
    // Lets virtual time pass (as if the station were busy elsewhere).
    void AdvanceMicros(std::uint64_t micros) { micros_ += micros; }

    // --- the station's name (default "VPC")
    void SetStationName(const std::string& name) { stationName_ = name; }
    std::string StationName() override { return stationName_; }

    // --- the screen
    std::string RowText(int row) const;   // the 80 characters of a row
    // Characters of a row from column, count of them.
    std::string Text(int row, int column, int count) const;
    int Attr(int row, int column) const { return CellAttribute(row, column); }
    int Char(int row, int column) const { return CellCharacter(row, column); }
    bool ScreenContains(const std::string& text) const;
    std::string Dump() const;   // the screen as text, with the cursor
    int CursorRow() const;
    int CursorColumn() const;
    void SetVideoMode(pc::Byte mode) { videoMode_ = mode; }

    // --- the keyboard
    ScriptedOperator& op() { return operator_; }
    void Type(const std::string& text);   // straight into the key buffer
    void Press(pc::Word code) { PushKey(code); }
    // Raises an interrupt as the keyboard does for print screen (05h) or Ctrl-Break (23h).
    void RaiseInterrupt(int vector) { Interrupt(vector); }
    // Virtual time allowed without the operator taking a step (default 30 minutes).
    void SetIdleLimit(std::uint64_t micros) { idleLimit_ = micros; }
    // The times the station went idle until this, so far: each is a wake of
    // the host PC, whose sleep ends where the idle ends. Virtual time moves
    // a tick at a time in every idle, the operator asked at each tick.
    int Idles(Until until) const { return idles_[int(until)]; }
    int Idles() const;

    // --- console output: everything written, before and after the screen started
    const std::string& Console() const { return console_; }
    int Beeps() const { return beeps_; }

    // --- programs run
    struct ProgramRun {
        std::string path;   // as executed, e.g. ./sumprint.exe
        std::vector<std::string> argv;
    };
    const std::vector<ProgramRun>& ProgramsRun() const { return programs_; }
    // A stand-in for a program (by the name the station asks for, any case):
    // called with the argument list, its result is the exit status.
    void OnProgram(const std::string& name,
                   std::function<int(const std::vector<std::string>&)> program);
    // Programs without a stand-in are started for real (fork and exec) when on,
    // else they cannot be started (-1).
    void RunRealPrograms(bool on) { realPrograms_ = on; }

    // --- a stop from outside, as the host takes SIGTERM (exit code 143) or SIGHUP (129)
    using pc::Machine::StopFromOutside;

    // --- DOS resources
    void FailAllocationsAfter(int count) { allocationsLeft_ = count; }
    void FillDiskAfter(std::size_t bytes) { diskLeft_ = std::int64_t(bytes); }
    // The disk fills up just as the station starts writing a file whose path
    // holds this text ("tmp/L0042.bak"): it and everything after it fail.
    void FillDiskAtFile(const std::string& path) { fillAt_ = path; }

    // --- the steps of the station's file writing that change the disk
    // ("rename tmp/L0042.bak"), in order, from the start of the run
    const std::vector<std::string>& FileSteps() const { return fileSteps_; }
    // The process is killed (SIGKILL) just before step number (from 1) is
    // made, as a power cut or kill -9 there would end it: nothing of the
    // station runs on. Only for a run in a process of its own.
    void KillAtFileStep(std::size_t number) { killAt_ = number; }
    // The next step named so ("fsync dir records") fails once with this
    // errno, as a disk's I/O error would; only the flushes can fail so.
    void FailFileStep(const std::string& step, int error) {
        failStep_ = step;
        failError_ = error;
    }

    // --- the bench on the bus
    bench::Bench& Bench() { return *bench_; }
    void ConfigureBench(const bench::BenchConfig& config) { bench_->Configure(config); }

    // bench::Cpu
    std::uint64_t NowMicros() override { return micros_; }
    bool InterruptsEnabled() override { return pc::Machine::InterruptsEnabled(); }
    void Interrupt(std::uint8_t vector) override { pc::Machine::Interrupt(vector); }
    std::uint8_t* Memory() override { return pc::Machine::Memory(); }

    // DOS memory; what the station never freed goes back when its process ends.
    void* AllocateMemory(std::size_t bytes) override;
    void FreeMemory(void* block) override;

   protected:
    void BusCycle() override { ++micros_; }
    pc::LocalTime Now() override;
    void Idle(Until until) override;
    pc::Byte VideoMode() override { return videoMode_; }
    void WriteStandardOutput(const char* text, std::size_t length) override {}
    void ConsoleOutputSeen(char c) override { console_ += c; }
    void Beep() override { ++beeps_; }
    pc::Byte PortIn(pc::Word port) override { return bench_->In(port); }
    void PortOut(pc::Word port, pc::Byte value) override { bench_->Out(port, value); }
    void InterruptsNowEnabled() override { bench_->InterruptsEnabled(); }
    void TimePassed() override { bench_->TimePassed(); }
    int Exec(const std::string& hostPath, const char* const* argv) override;
    [[noreturn]] void EndProcess(int code) override;
    bool DiskAccepts(std::size_t bytes) override;
    int FileStep(const char* step, const std::string& path) override;

   private:
    friend class ScriptedOperator;
    // The operator asks about the screen at every idle point, and the screen
    // seldom changes between two: the answers hold until a cell changes.
    void ForgetScreenIfChanged() const;

    std::uint64_t micros_ = 0;
    std::string stationName_ = "VPC";
    std::int64_t startDays_ = 0;         // days since the civil epoch at time 0
    std::uint64_t startMicrosOfDay_ = 0;
    pc::Byte videoMode_ = 3;
    std::uint64_t idleLimit_ = 30ull * 60 * 1000000;
    std::array<int, 4> idles_{};
    std::string console_;
    int beeps_ = 0;
    std::vector<ProgramRun> programs_;
    std::map<std::string, std::function<int(const std::vector<std::string>&)>> standIns_;
    bool realPrograms_ = false;
    int allocationsLeft_ = -1;
    std::set<void*> blocks_;
    std::int64_t diskLeft_ = -1;
    std::string fillAt_;
    std::string failStep_;
    int failError_ = 0;
    std::vector<std::string> fileSteps_;
    std::size_t killAt_ = 0;
    TempDirectory directory_;
    std::unique_ptr<bench::Bench> bench_;
    ScriptedOperator operator_;
    bool running_ = false;
    mutable std::array<pc::Byte, pc::kRows * pc::kColumns * 2> seenCells_{};
    mutable std::string seenText_;  // the characters of seenCells_, row after row
    mutable std::unordered_map<std::string, bool> contains_;
};

}  // namespace vpc
