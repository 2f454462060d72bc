// The host PC: the station's PC on Linux. A real terminal for its screen and
// keyboard, the real clock, real child programs, and the simulated bench on
// its bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "bench/cpu.h"
#include "host/terminal.h"
#include "pc/machine.h"

namespace host {

class HostPc final : public pc::Machine, public bench::Cpu {
   public:
    // The bench file read at start and each time the fixture slot powers up.
    static constexpr const char* kBenchFile = "bench.ini";

    HostPc();
    ~HostPc() override;

    // Reads the bench file of the current directory; false with the message
    // when it refuses a line.
    bool LoadBench(std::string* error);

    // The environment's ZQ_STATION, or the host's name when it is unset or empty.
    std::string StationName() override;

    // --- bench::Cpu (NowMicros is the machine's clock as well)
    std::uint64_t NowMicros() override;
    bool InterruptsEnabled() override { return pc::Machine::InterruptsEnabled(); }
    void Interrupt(std::uint8_t vector) override { pc::Machine::Interrupt(vector); }
    std::uint8_t* Memory() override { return pc::Machine::Memory(); }

   protected:
    void BusCycle() override;
    pc::LocalTime Now() override;
    void Idle(Until until) override;
    void PollKeyboard() override;
    pc::Byte VideoMode() override { return videoMode_; }
    void StartScreen() override;
    void WriteStandardOutput(const char* text, std::size_t length) override;
    void Beep() override;
    pc::Byte PortIn(pc::Word port) override;
    void PortOut(pc::Word port, pc::Byte value) override;
    void InterruptsNowEnabled() override;
    void TimePassed() override;
    int Exec(const std::string& hostPath, const char* const* argv) override;
    [[noreturn]] void EndProcess(int code) override;

   private:
    std::uint64_t MonotonicNanos() const;
    // Sleeps until the time given (host microseconds; kForever: no time), a
    // byte at the keyboard or a signal; false when it cannot wait at all.
    bool AwaitInput(std::uint64_t untilMicros);
    static constexpr std::uint64_t kForever = ~std::uint64_t(0);
    void Render();
    // Takes what the signal handlers noted: stops the station, redraws, or
    // raises interrupt 23h.
    void ServiceSignals();
    void TakeStop();
    // Reads the terminal and puts its keys into the key buffer.
    void TakeKeys();
    void ReloadBench(bench::BenchConfig& config);

    TerminalTraits traits_;
    pc::Byte videoMode_ = 1;
    std::unique_ptr<TerminalInput> input_;
    Screen screen_;
    std::unique_ptr<bench::Bench> bench_;
    std::uint64_t startNanos_ = 0;
    int benchDepth_ = 0;      // inside a bench call
    std::string benchError_;  // a bench file refused when the slot powered up
    bool ending_ = false;
    bool lineOpen_ = false;   // standard output's last line has no end yet
};

}  // namespace host
