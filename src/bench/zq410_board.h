// The ZQ410 sound board: the chip's ports at its base B (0x220, 0x230, 0x240
// or 0x250), its interrupt and DMA lines as jumpered, and the game port at
// 0x201 with the plug on its connector. It answers only while powered;
// unpowered or absent, its ports read 0xFF like an empty bus.
//
// Ports (B + offset):
//   0x4 w  mixer index (reads back the index)
//   0x5 rw mixer data; any write to register 0 restores the defaults (the
//          registers hold 0x00 from power-up until then)
//   0x6 w  reset line, bit 0: 1 holds the chip in reset (replies dropped,
//          pass-through ended, FIFO emptied and locked, speaker off, the DMA
//          answer state restarted, interrupt and DMA requests withdrawn);
//          0 releases it and the ready byte 0xAA is waiting at once, until
//          it is read or the next command byte arrives
//   0x8 w  FM register index; read: FM status, always 0x00 (no timers)
//   0x9 w  FM register data; every write is recorded
//   0xA r  the next reply byte (the last one again when none is waiting)
//   0xC w  command and data bytes; r: write status, bit 7 busy (held in
//          reset, or a busy fault), bit 0 the FIFO flag, other bits 0
//   0xE r  read status: 0x80 when a reply byte is waiting, else 0x00; the
//          read also drops the interrupt request
//   0xF rw FIFO data
// Replies, interrupts and DMA answers come at once: a station's tick wait
// can end one bus cycle after the byte that asked for them. A late fault
// holds an interrupt or a DMA request back for a while; it goes out at the
// first moment the PC lets the bench act once that time has come (a bus
// access, an interrupt enable, a pass of a count-down wait).
//
// Commands (bytes to B+0xC; a byte written while busy is lost):
//   0x00        closes a group of FIFO settings; replies the FIFO control
//   0x34        MIDI pass-through until the next reset: bytes written go
//               out of MIDI OUT, bytes from MIDI IN are replies
//   0xB8 v      FIFO control := v (ignored until 0xC6 since the last reset)
//   0xC0 r      replies controller register r: 0xA4 = 0x00, 0xA5 = 0xF8,
//               0xB4 = 0xFF, 0xB1 = 0xF1 | line << 2 (line 0: IRQ 9,
//               1: 5, 2: 7, 3: 10), 0xB2 = 0xF1 | channel << 2 (0: none,
//               1: DMA 0, 2: DMA 1, 3: DMA 3), 0xB8 the FIFO control, the
//               rest 0x00
//   0xC6        unlocks the FIFO control
//   0xD1 / 0xD3 speaker on / off; 0xD8 replies 0xFF when on, 0x00 when off
//   0xE1        replies the version 4.05: 0x04, 0x05
//   0xE7        replies the identification 0x44, 0x5A
//   0xE2 a      DMA answer: state := rotate-left(state) XOR a, the new state
//               goes out through the board's DMA channel (state 0xAA after a
//               reset); with kDmaTestArgument the first two answers after a
//               reset are kDmaTestAnswer1 and kDmaTestAnswer2
//   0xF2        raises one interrupt request, held until B+0xE is read
//   0xFC k h l n x  selects a ROM block: bank k (1: the program ROM), start
//               h << 8 | l, n + 1 bytes, x reserved. 0xF9 replies the block.
//               The block FC 01 FE 48 20 00 (also selected after a reset) is
//               the 33 bytes of kRomSignature, text and closing NUL; the rest
//               of the ROM reads 0xFF
// Other bytes are ignored.
//
// The FIFO: 256 bytes, written and read at B+0xF as the FIFO control says:
// bit 2 enables the FIFO (clear: emptied), bit 0 connects the data port,
// bit 1 the direction (0 the host writes, 1 the host reads). So 0x05 fills,
// 0x07 drains, 0x04 and 0x06 hold. The FIFO flag is the FIFO error latch:
// set by a write that finds the FIFO full or the port not filling, or a read
// that finds it empty or the port not draining; cleared by a reset and by
// each FIFO control setting. A full or empty FIFO by itself reads 0.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "bench/bench_config.h"
#include "bench/bus.h"
#include "bench/cpu.h"
#include "bench/dma8237.h"
#include "bench/pic8259.h"
#include "bench/plug.h"

namespace bench {

// The DMA answer: what 0xE2 with argument a sends when the chip's state is s.
constexpr std::uint8_t DmaAnswer(std::uint8_t state, std::uint8_t argument) {
    return std::uint8_t(((state << 1) | (state >> 7)) ^ argument);
}
constexpr std::uint8_t kDmaStateAfterReset = 0xAA;
constexpr std::uint8_t kDmaTestArgument = 0x96;
constexpr std::uint8_t kDmaTestAnswer1 = DmaAnswer(kDmaStateAfterReset, kDmaTestArgument);
constexpr std::uint8_t kDmaTestAnswer2 = DmaAnswer(kDmaTestAnswer1, kDmaTestArgument);
static_assert(kDmaTestAnswer1 == 0xC3 && kDmaTestAnswer2 == 0x11);

constexpr std::uint8_t kReadyByte = 0xAA;
constexpr char kRomSignature[] = "ZQ410 Audio Controller ROM v4.05";
static_assert(sizeof(kRomSignature) == 33);
constexpr std::uint16_t kRomSignatureAddress = 0xFE48;

class Zq410Board : public PortDevice, public DmaDevice {
   public:
    static constexpr std::uint16_t kMixerIndex = 0x4;
    static constexpr std::uint16_t kMixerData = 0x5;
    static constexpr std::uint16_t kReset = 0x6;
    static constexpr std::uint16_t kFmAddress = 0x8;
    static constexpr std::uint16_t kFmData = 0x9;
    static constexpr std::uint16_t kReadData = 0xA;
    static constexpr std::uint16_t kWriteData = 0xC;
    static constexpr std::uint16_t kReadStatus = 0xE;
    static constexpr std::uint16_t kFifoData = 0xF;
    static constexpr int kPorts = 16;
    static constexpr std::uint16_t kGamePort = 0x201;
    static constexpr int kFifoSize = 256;

    struct FmWrite {
        std::uint8_t reg;
        std::uint8_t value;
        std::uint64_t micros;
        bool operator==(const FmWrite&) const = default;
    };

    struct LateIrq {
        std::uint64_t due;
        bool extra;  // a second request follows its acknowledgement
    };

    struct State {
        bool powered = false;
        BoardConfig config;
        BoardFaults faults;
        // command interface
        bool inReset = false;
        std::deque<std::uint8_t> replies;
        bool readyByteWaiting = false;  // the front reply is the ready byte
        std::uint8_t lastReply = 0;
        int command = -1;  // a command still taking argument bytes
        std::array<std::uint8_t, 5> arguments{};
        int argumentCount = 0;
        Setting busyPollsLeft = 0;
        bool midiPassThrough = false;
        Setting resets = 0;  // since power-up
        std::array<std::uint8_t, 256> registers{};
        bool speaker = false;
        std::uint8_t romBank = 1;
        std::uint16_t romAddress = kRomSignatureAddress;
        std::uint8_t romLastIndex = sizeof(kRomSignature) - 1;
        Setting bytesTaken = 0;  // command and data bytes since power-up
        Setting midiSent = 0;    // bytes out of MIDI OUT since power-up
        // interrupt and DMA lines
        bool irqAsserted = false;
        Setting irqRequests = 0;  // 0xF2 since the last reset
        bool irqExtraOwed = false;
        std::deque<LateIrq> irqLate;  // requests held back, oldest first
        std::uint8_t dmaState = kDmaStateAfterReset;
        Setting dmaAnswers = 0;  // 0xE2 since the last reset
        bool dmaPending = false;
        bool dmaLate = false;  // the answer waits for dmaDue
        std::uint64_t dmaDue = 0;
        std::uint8_t dmaByte = 0;
        // FIFO
        bool fifoUnlocked = false;
        std::array<std::uint8_t, kFifoSize> fifo{};
        int fifoHead = 0;
        int fifoCount = 0;
        bool fifoError = false;
        Setting fifoWrites = 0;    // since the last reset
        Setting fifoAccesses = 0;  // reads and writes since the last reset
        // mixer and FM
        std::uint8_t mixerIndex = 0;
        std::array<std::uint8_t, 256> mixer{};
        std::uint8_t fmIndex = 0;
        std::array<std::uint8_t, 256> fm{};
        std::vector<FmWrite> fmWrites;
        // connector
        bool timersStarted = false;
        std::uint64_t timerStart = 0;
        std::vector<std::uint8_t> midiOut;
    };

    Zq410Board(Cpu& cpu, Pic8259& pic, Dma8237& dma, const Plug& plug);

    // A fresh power-up with these jumpers and faults.
    void PowerOn(const BoardConfig& config, const BoardFaults& faults);
    void PowerOff();
    bool Powered() const { return state_.powered; }
    // Sends the held-back requests whose time has come.
    void CatchUp();

    std::uint8_t Read(std::uint16_t port) override;
    void Write(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t DmaReadDevice() override;
    void DmaWriteDevice(std::uint8_t value) override;

    const State& state() const { return state_; }
    // The mixer's value of a register after a reset (0 for unused ones).
    static std::uint8_t MixerDefault(std::uint8_t reg);

   private:
    void ResetChip();
    void Command(std::uint8_t value);
    void RunCommand(std::uint8_t command, std::array<std::uint8_t, 5> arguments);
    void Reply(std::uint8_t value);
    std::uint8_t WriteStatus();
    bool Busy() const;
    int IrqLine() const;
    int DmaChannel() const;
    void RequestIrq(bool extra);
    void RaiseIrq();
    void AcknowledgeIrq();
    void WithdrawIrq();
    void RequestDma(std::uint8_t answer);
    void DropDmaRequest();
    void WriteFifo(std::uint8_t value);
    std::uint8_t ReadFifo();
    void SetFifoControl(std::uint8_t value);
    bool FifoFlag() const;
    std::uint8_t ReadGamePort();
    std::uint8_t RomByte(int index) const;
    void ResetMixer();

    Cpu& cpu_;
    Pic8259& pic_;
    Dma8237& dma_;
    const Plug& plug_;
    State state_;
};

}  // namespace bench
