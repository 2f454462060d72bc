// The hardware on the PC's bus: the interrupt and DMA controllers, the
// extender card with the ZQ410 board in its slot (or the board directly in
// the PC), and the plug on the board's connector, as a BenchConfig describes
// them. The PC forwards every port access here after advancing machine time
// by 1 us; the bench reads the time, never advances it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/bus.h"
#include "bench/cpu.h"
#include "bench/dma8237.h"
#include "bench/extender_card.h"
#include "bench/pic8259.h"
#include "bench/plug.h"
#include "bench/zq410_board.h"

namespace bench {

class Bench {
   public:
    // The default bench (BenchConfig{}).
    explicit Bench(Cpu& cpu);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // A device whose held-back request is due acts before the access.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    // The CPU has just enabled interrupts or returned from a handler.
    void InterruptsEnabled();
    // Time passed without a bus access (a pass of a count-down wait).
    void TimePassed();

    // Replaces the whole setup; every device starts afresh (the slot off).
    // Called while a port access is under way (from a handler or the slot
    // power hook), it takes effect when that access ends.
    void Configure(const BenchConfig& config);
    const BenchConfig& Config() const { return config_; }

    // Called each time the extender card switches the slot on, before the
    // board powers, with a copy of the current setup to edit: its board,
    // plug, fault and trace settings apply to the board that powers up (the
    // card itself cannot move while the PC runs, so fixture edits are
    // dropped). It runs inside the port write that switched the slot.
    void SetSlotPowerHook(std::function<void(BenchConfig&)> hook) {
        slotPowerHook_ = std::move(hook);
    }

    // The in-memory port trace (off until switched on); the [trace] file is
    // written whatever this says.
    void SetTracing(bool on) { bus_.SetTracing(on); }
    bool Tracing() const { return bus_.Tracing(); }
    const std::vector<TraceEntry>& Trace() const { return bus_.Trace(); }
    void ClearTrace() { bus_.ClearTrace(); }
    // Why the [trace] file could not be opened; empty when all is well.
    const std::string& TraceFileError() const { return traceFileError_; }

    Bus& bus() { return bus_; }
    Pic8259& pic() { return pic_; }
    Dma8237& dma() { return dma_; }
    Plug& plug() { return plug_; }
    Zq410Board& board() { return board_; }
    ExtenderCard& fixture() { return fixture_; }

   private:
    void SlotSwitchingOn();
    void SlotSupply(bool powered);
    void MapBoard();
    void OpenTraceFile();
    void ApplyPending();

    BenchConfig config_;
    Bus bus_;
    Pic8259 pic_;
    Dma8237 dma_;
    Plug plug_;
    Zq410Board board_;
    ExtenderCard fixture_;
    std::function<void(BenchConfig&)> slotPowerHook_;
    std::optional<BenchConfig> pending_;
    std::string traceFileOpen_;
    std::string traceFileError_;
};

}  // namespace bench
