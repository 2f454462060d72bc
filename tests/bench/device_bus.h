// Not a PC: what a device's unit tests poke its ports through, as a bus
// would. A clock that moves 1 us before every port access, an interrupt flag,
// a vector table of callbacks and 1 MB of memory, with a bench on its bus and
// no station. Tests that run the station's code use the virtual PC of
// tests/support instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/bench.h"
#include "bench/cpu.h"

namespace bench_test {

constexpr std::uint64_t kTickMicros = 54925;  // one BIOS tick

class FakeCpu : public bench::Cpu {
   public:
    std::uint64_t NowMicros() override { return now; }
    bool InterruptsEnabled() override { return interruptsEnabled; }
    void Interrupt(std::uint8_t vector) override {
        taken.push_back(vector);
        bool wasEnabled = interruptsEnabled;
        interruptsEnabled = false;
        if (vectors[vector]) vectors[vector]();
        interruptsEnabled = wasEnabled;  // IRET
        if (wasEnabled && returned) returned();
    }
    std::uint8_t* Memory() override { return memory.data(); }

    std::uint64_t now = 0;
    bool interruptsEnabled = true;
    std::array<std::function<void()>, 256> vectors;
    std::vector<std::uint8_t> taken;  // every vector taken, in order
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(bench::kMemoryBytes, 0);
    std::function<void()> returned;
};

class DeviceBus {
   public:
    DeviceBus() {
        cpu.returned = [this] { bench.InterruptsEnabled(); };
    }
    explicit DeviceBus(const bench::BenchConfig& config) : DeviceBus() { bench.Configure(config); }

    std::uint8_t In(std::uint16_t port) {
        ++cpu.now;
        return bench.In(port);
    }
    void Out(std::uint16_t port, std::uint8_t value) {
        ++cpu.now;
        bench.Out(port, value);
    }
    void Cli() { cpu.interruptsEnabled = false; }
    void Sti() {
        if (cpu.interruptsEnabled) return;
        cpu.interruptsEnabled = true;
        bench.InterruptsEnabled();
    }
    void Wait(std::uint64_t micros) { cpu.now += micros; }
    // A pass of a count-down wait: 1 us, and the devices catch up.
    void CountDownPass() {
        ++cpu.now;
        bench.TimePassed();
    }

    FakeCpu cpu;
    bench::Bench bench{cpu};
};

// A bench with the board directly in the PC, powered from the start.
inline bench::BenchConfig BoardInPc() {
    bench::BenchConfig config;
    config.fixture.present = false;
    return config;
}

}  // namespace bench_test
