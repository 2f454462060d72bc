/*
 * Passes the CPU's port accesses to the mapped devices and builds that set of devices from a
 * BenchConfig. Before an access or an interrupt delivery the board catches up with machine time,
 * and after an access a setup that had to wait is applied. The extender card calls back into the
 * bench when its slot switches, which edits the setup and powers the board.
 */
#include "bench/bench.h"

namespace bench {

namespace {
constexpr std::uint16_t kDmaPorts = 0x10;
}  // namespace

Bench::Bench(Cpu& cpu)
    : bus_(cpu),
      pic_(cpu),
      dma_(cpu),
      board_(cpu, pic_, dma_, plug_),
      fixture_([this] { SlotSwitchingOn(); }, [this](bool powered) { SlotSupply(powered); }) {
    bus_.Map(Pic8259::kMasterCommand, 2, &pic_);
    bus_.Map(Pic8259::kSlaveCommand, 2, &pic_);
    bus_.Map(0x00, kDmaPorts, &dma_);
    for (std::uint16_t port : Dma8237::kPagePorts) bus_.Map(port, 1, &dma_);
    Configure(BenchConfig{});
}

std::uint8_t Bench::In(std::uint16_t port) {
    board_.CatchUp();
    std::uint8_t value = bus_.Read(port);
    ApplyPending();
    return value;
}

void Bench::Out(std::uint16_t port, std::uint8_t value) {
    board_.CatchUp();
    bus_.Write(port, value);
    ApplyPending();
}

void Bench::InterruptsEnabled() {
    board_.CatchUp();
    pic_.Deliver();
}

void Bench::TimePassed() {
    InterruptsEnabled();  // the same catching up; the PIC delivers only when the CPU lets it
}

void Bench::ApplyPending() {
    // An access made inside another one finds the bus still busy here, so the outermost access
    // applies the waiting setup.
    if (!pending_ || bus_.Busy()) return;
    BenchConfig config = std::move(*pending_);
    pending_.reset();
    Configure(config);
}

void Bench::Configure(const BenchConfig& config) {
    if (bus_.Busy()) {
        pending_ = config;
        return;
    }
    config_ = config;
    board_.PowerOff();
    pic_.Reset();
    dma_.Reset();
    plug_.Configure(config_.plug, config_.faults.plug);
    bus_.Unmap(&fixture_);
    fixture_.Reset(config_.fixture.port, config_.faults.fixture);
    if (config_.fixture.present) bus_.Map(config_.fixture.port, ExtenderCard::kPorts, &fixture_);
    MapBoard();
    // With the extender card present the board stays off here, though its ports are mapped;
    // SlotSupply powers it later.
    if (!config_.fixture.present && config_.board.present)
        board_.PowerOn(config_.board, config_.faults.board);
    OpenTraceFile();
}

void Bench::SlotSwitchingOn() {
    BenchConfig edited = config_;
    if (slotPowerHook_) {
        auto hook = slotPowerHook_;  // the hook may replace itself
        hook(edited);
    }
    // Undoes the hook's fixture edits before the copy becomes the current setup.
    edited.fixture = config_.fixture;
    config_ = edited;
    plug_.Configure(config_.plug, config_.faults.plug);
    fixture_.SetFaults(config_.faults.fixture);
    OpenTraceFile();
    MapBoard();
}

void Bench::SlotSupply(bool powered) {
    if (!powered) {
        board_.PowerOff();
    } else if (config_.board.present) {
        board_.PowerOn(config_.board, config_.faults.board);
    }
}

void Bench::MapBoard() {
    bus_.Unmap(&board_);
    if (!config_.board.present) return;
    bus_.Map(config_.board.base, Zq410Board::kPorts, &board_);
    bus_.Map(Zq410Board::kGamePort, 1, &board_);
}

void Bench::OpenTraceFile() {
    // A file already open under this name is left alone, while one that failed to open is tried
    // again.
    if (config_.traceFile == traceFileOpen_ && traceFileError_.empty()) return;
    traceFileError_.clear();
    traceFileOpen_ = config_.traceFile;
    bus_.SetTraceFile(config_.traceFile, &traceFileError_);
}

}  // namespace bench
