/*
 * Models a sound board behind a block of I/O ports: Read and Write decode the port, and the rest
 * works on one shared State. Bytes for the command port go through Busy and Command, which gathers
 * arguments, to RunCommand, whose results leave as queued replies, an interrupt or a DMA request.
 * Raising a line can run an interrupt handler that re-enters these methods, so the line flags are
 * set before a controller is called. PowerOn has to come first, and CatchUp must be called from
 * outside as time passes, or held-back requests stay held.
 */
#include "bench/zq410_board.h"

namespace bench {

namespace {

// Commands.
constexpr std::uint8_t kCloseFifoGroup = 0x00;
constexpr std::uint8_t kMidiPassThrough = 0x34;
constexpr std::uint8_t kSetFifoControl = 0xB8;
constexpr std::uint8_t kReadRegister = 0xC0;
constexpr std::uint8_t kUnlockFifo = 0xC6;
constexpr std::uint8_t kSpeakerOn = 0xD1;
constexpr std::uint8_t kSpeakerOff = 0xD3;
constexpr std::uint8_t kSpeakerStatus = 0xD8;
constexpr std::uint8_t kVersion = 0xE1;
constexpr std::uint8_t kDmaAnswer = 0xE2;
constexpr std::uint8_t kIdentification = 0xE7;
constexpr std::uint8_t kRaiseIrq = 0xF2;
constexpr std::uint8_t kSendRom = 0xF9;
constexpr std::uint8_t kSelectRom = 0xFC;

// Controller registers.
constexpr std::uint8_t kRegisterA4 = 0xA4;
constexpr std::uint8_t kRegisterA5 = 0xA5;
constexpr std::uint8_t kIrqSelect = 0xB1;
constexpr std::uint8_t kDmaSelect = 0xB2;
constexpr std::uint8_t kRegisterB4 = 0xB4;
constexpr std::uint8_t kFifoControl = 0xB8;
constexpr std::uint8_t kSelectBase = 0xF1;  // reserved bits 7-4 and the enable bit 0

// FIFO control bits.
constexpr std::uint8_t kFifoEnable = 0x04;
constexpr std::uint8_t kFifoFill = 0x05;
constexpr std::uint8_t kFifoDrain = 0x07;

// Also caps the queue of late interrupts. The largest ROM block, 256 bytes, fits with room to
// spare.
constexpr std::size_t kMaxReplies = 512;
constexpr std::size_t kMaxRecorded = 1 << 20;  // FM writes and MIDI bytes kept per power-up

// Command waits for this many bytes before it runs anything. A byte that is no known command needs
// none, so it runs at once and RunCommand ignores it. No count may exceed the five slots of the
// arguments array.
int ArgumentsOf(std::uint8_t command) {
    switch (command) {
        case kSetFifoControl:
        case kReadRegister:
        case kDmaAnswer:
            return 1;
        case kSelectRom:
            return 5;
    }
    return 0;
}

// PowerOn shifts the result into bits 3-2 of the select register: IRQ 7 gives 2, and 0xF1 | 2 << 2
// reads back as 0xF9.
std::uint8_t IrqSelectBits(int irq) {
    switch (irq) {
        case 5:
            return 1;
        case 7:
            return 2;
        case 10:
            return 3;
    }
    return 0;  // IRQ 9
}

std::uint8_t DmaSelectBits(int channel) {
    switch (channel) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 3:
            return 3;
    }
    return 0;  // none
}

}  // namespace

// Keeps references only, so the CPU, both controllers and the plug must outlive the board.
Zq410Board::Zq410Board(Cpu& cpu, Pic8259& pic, Dma8237& dma, const Plug& plug)
    : cpu_(cpu), pic_(pic), dma_(dma), plug_(plug) {}

std::uint8_t Zq410Board::MixerDefault(std::uint8_t reg) {
    switch (reg) {
        case 0x04:
            return 0x99;  // voice
        case 0x0A:
            return 0x11;  // microphone
        case 0x0C:
            return 0x31;  // input select
        case 0x0E:
            return 0x11;  // output select
        case 0x14:
            return 0x99;
        case 0x22:
            return 0x99;  // master
        case 0x26:
            return 0x99;  // FM
        case 0x28:
            return 0x11;  // CD
        case 0x2E:
            return 0x11;  // line
        case 0x32:
            return 0x99;
        case 0x36:
            return 0x88;
        case 0x38:
            return 0x11;
        case 0x3E:
            return 0x00;
    }
    return 0x00;
}

void Zq410Board::PowerOn(const BoardConfig& config, const BoardFaults& faults) {
    // Requests of the previous session are withdrawn while its jumpers and faults are still known.
    // Once State is replaced, IrqLine and DmaChannel could name other lines and leave the old ones
    // raised.
    PowerOff();
    state_ = State{};
    state_.powered = true;
    state_.config = config;
    state_.faults = faults;
    state_.busyPollsLeft = faults.busyPolls;
    state_.registers[kRegisterA4] = std::uint8_t(faults.registerA4);
    state_.registers[kRegisterA5] = std::uint8_t(faults.registerA5);
    state_.registers[kRegisterB4] = std::uint8_t(faults.registerB4);
    state_.registers[kIrqSelect] = std::uint8_t(kSelectBase | IrqSelectBits(config.irq) << 2);
    state_.registers[kDmaSelect] = std::uint8_t(kSelectBase | DmaSelectBits(config.dma) << 2);
}

// A second call does nothing. The rest of the state stays readable through state() until the next
// PowerOn.
void Zq410Board::PowerOff() {
    if (!state_.powered) return;
    DropDmaRequest();
    WithdrawIrq();
    state_.powered = false;
}

void Zq410Board::CatchUp() {
    if (!state_.powered) return;
    // The time is taken once, so a request falling due while a handler runs here waits for the
    // next call. One due exactly now goes out.
    std::uint64_t now = cpu_.NowMicros();
    if (state_.dmaLate && now >= state_.dmaDue) {
        state_.dmaLate = false;
        RequestDma(state_.dmaByte);
    }
    // A handler run by one of them may come back here: each is taken off first.
    while (state_.powered && !state_.irqLate.empty() && state_.irqLate.front().due <= now) {
        bool extra = state_.irqLate.front().extra;
        state_.irqLate.pop_front();
        // The extra request is owed only from the moment its own request goes out; noted earlier,
        // it would be paid at the acknowledgement of a previous one.
        if (extra) state_.irqExtraOwed = true;
        RaiseIrq();
    }
}

void Zq410Board::ResetMixer() {
    for (int reg = 0; reg < 256; ++reg) state_.mixer[reg] = MixerDefault(std::uint8_t(reg));
}

// What the reset line clears; the mixer, FM part and game port are not the
// chip's command side and keep their state.
void Zq410Board::ResetChip() {
    // The per-reset counters restart here, so a fault set for the second DMA answer strikes again
    // after each reset. The counts of resets, bytes taken and MIDI bytes run on from power-up, and
    // lastReply survives, so the data port goes on giving the last byte read.
    state_.replies.clear();
    state_.readyByteWaiting = false;
    state_.command = -1;
    state_.argumentCount = 0;
    state_.midiPassThrough = false;
    state_.speaker = false;
    state_.romBank = 1;
    state_.romAddress = kRomSignatureAddress;
    state_.romLastIndex = sizeof(kRomSignature) - 1;
    state_.irqRequests = 0;
    state_.irqExtraOwed = false;
    state_.irqLate.clear();
    WithdrawIrq();
    state_.dmaState = kDmaStateAfterReset;
    state_.dmaAnswers = 0;
    state_.dmaLate = false;
    DropDmaRequest();
    state_.fifoUnlocked = false;
    state_.registers[kFifoControl] = 0;
    state_.fifoHead = 0;
    state_.fifoCount = 0;
    state_.fifoError = false;
    state_.fifoWrites = 0;
    state_.fifoAccesses = 0;
}

// Reading is not passive: the data port takes a reply off the queue, the write status counts down
// busy polls, the read status acknowledges the interrupt and the FIFO port moves its head. A port
// below the base gives a negative offset and reads 0xFF like the write-only ones.
std::uint8_t Zq410Board::Read(std::uint16_t port) {
    if (!state_.powered) return 0xFF;
    if (port == kGamePort) return ReadGamePort();
    switch (port - state_.config.base) {
        case kMixerIndex:
            return state_.mixerIndex;
        case kMixerData:
            // The fault changes only what is read, not the stored value. Register number 0 means
            // no fault.
            if (state_.faults.mixerRegister != 0 &&
                state_.mixerIndex == state_.faults.mixerRegister)
                return std::uint8_t(state_.faults.mixerValue);
            return state_.mixer[state_.mixerIndex];
        case kFmAddress:
            return 0x00;
        case kReadData:
            if (!state_.inReset && !state_.replies.empty()) {
                state_.lastReply = state_.replies.front();
                state_.replies.pop_front();
                state_.readyByteWaiting = false;
            }
            return state_.lastReply;
        case kWriteData:
            return WriteStatus();
        case kReadStatus:
            // Acknowledging comes before the status is worked out, because it can raise an owed
            // second request whose handler may take replies.
            AcknowledgeIrq();
            return !state_.inReset && !state_.replies.empty() ? 0x80 : 0x00;
        case kFifoData:
            return ReadFifo();
    }
    return 0xFF;
}

void Zq410Board::Write(std::uint16_t port, std::uint8_t value) {
    if (!state_.powered) return;
    if (port == kGamePort) {
        // Any value starts the four axis timers together, and a further write restarts them.
        state_.timersStarted = true;
        state_.timerStart = cpu_.NowMicros();
        return;
    }
    switch (port - state_.config.base) {
        case kMixerIndex:
            state_.mixerIndex = value;
            break;
        case kMixerData:
            if (state_.mixerIndex != 0)
                state_.mixer[state_.mixerIndex] = value;
            else if (!state_.faults.mixerNoReset)
                ResetMixer();
            break;
        case kReset:
            // Each write with bit 0 set clears the chip again; a write with it clear acts only
            // after such a one, so a lone 0 brings no ready byte.
            if (value & 1) {
                state_.inReset = true;
                ResetChip();
            } else if (state_.inReset) {
                state_.inReset = false;
                state_.busyPollsLeft = state_.faults.busyPolls;
                ++state_.resets;
                // The release is counted before the test, so the first is number 1: with
                // resetReplyFrom 3 two resets answer properly and the third gives the faulty byte.
                Reply(state_.resets >= state_.faults.resetReplyFrom
                          ? std::uint8_t(state_.faults.resetReply)
                          : kReadyByte);
                // The queue is asked because Reply may have dropped the byte; the flag must not
                // mark a later reply as the ready byte.
                state_.readyByteWaiting = !state_.replies.empty();
            }
            break;
        case kFmAddress:
            state_.fmIndex = value;
            break;
        case kFmData:
            state_.fm[state_.fmIndex] = value;
            // Past the limit only the record stops; the register still takes its value.
            if (state_.fmWrites.size() < kMaxRecorded)
                state_.fmWrites.push_back({state_.fmIndex, value, cpu_.NowMicros()});
            break;
        case kWriteData:
            if (Busy()) break;  // the chip was not ready: the byte is lost
            ++state_.bytesTaken;
            // Set before the command acts, so that a handler run by it finds the chip busy too.
            state_.busyPollsLeft = state_.faults.busyPolls;
            Command(value);
            break;
        case kFifoData:
            WriteFifo(value);
            break;
    }
}

bool Zq410Board::Busy() const {
    const BoardFaults& faults = state_.faults;
    // The sum is the number the next byte would get: busyFrom 5 lets four bytes in and refuses the
    // fifth. As bytesTaken is not cleared by a reset, neither is this fault.
    bool stuck = faults.busyFrom > 0 && state_.bytesTaken + 1 >= faults.busyFrom;
    return faults.busyAlways || stuck || state_.inReset || state_.busyPollsLeft > 0;
}

std::uint8_t Zq410Board::WriteStatus() {
    // Busy is sampled before the countdown, so busyPolls 2 gives two busy reads and the third
    // shows ready. Only these reads count down, not time: a program that writes without polling
    // stays locked out.
    bool busy = Busy();
    if (state_.busyPollsLeft > 0) --state_.busyPollsLeft;
    return std::uint8_t((busy ? 0x80 : 0x00) | (FifoFlag() ? 0x01 : 0x00));
}

void Zq410Board::Reply(std::uint8_t value) {
    // A full queue loses the new byte and keeps the older ones. The noReply fault silences
    // everything that comes this way, ready byte and MIDI input included.
    if (state_.faults.noReply || state_.replies.size() >= kMaxReplies) return;
    state_.replies.push_back(value);
}

void Zq410Board::Command(std::uint8_t value) {
    // Tested before anything else, so in this mode no byte is seen as a command and only a reset
    // leads out of it.
    if (state_.midiPassThrough) {
        ++state_.midiSent;
        if (state_.midiOut.size() < kMaxRecorded) state_.midiOut.push_back(value);
        if (std::optional<std::uint8_t> back = plug_.MidiLoop(value, state_.midiSent))
            Reply(*back);
        return;
    }
    if (state_.command < 0) {
        // The ready byte waits only for the next command: the station resets
        // without reading it before the ROM read and the register reads.
        if (state_.readyByteWaiting && !state_.replies.empty()) state_.replies.pop_front();
        state_.readyByteWaiting = false;
        state_.command = value;
        state_.argumentCount = 0;
    } else {
        state_.arguments[state_.argumentCount++] = value;
    }
    // 0xC6 needs no argument and goes straight on; 0xFC returns here until its fifth argument is
    // stored.
    if (state_.argumentCount < ArgumentsOf(std::uint8_t(state_.command))) return;
    // An interrupt handler may talk to the chip while the command acts.
    std::uint8_t command = std::uint8_t(state_.command);
    state_.command = -1;
    RunCommand(command, state_.arguments);
}

// The arguments come as a copy, since a handler run from here may start another command and
// overwrite the stored ones.
void Zq410Board::RunCommand(std::uint8_t command, std::array<std::uint8_t, 5> arguments) {
    const BoardFaults& faults = state_.faults;
    switch (command) {
        case kCloseFifoGroup:
            // Closing only replies: fifoUnlocked stays set, and 0xB8 still works until a reset.
            Reply(state_.registers[kFifoControl]);
            break;
        case kMidiPassThrough:
            if (!faults.midiModeIgnored) state_.midiPassThrough = true;
            break;
        case kSetFifoControl:
            if (state_.fifoUnlocked) SetFifoControl(arguments[0]);
            break;
        case kReadRegister:
            Reply(state_.registers[arguments[0]]);
            break;
        case kUnlockFifo:
            state_.fifoUnlocked = true;
            break;
        case kSpeakerOn:
            if (!faults.speakerStuckOff) state_.speaker = true;
            break;
        case kSpeakerOff:
            state_.speaker = false;
            break;
        case kSpeakerStatus:
            Reply(state_.speaker ? 0xFF : 0x00);
            break;
        case kVersion:
            Reply(std::uint8_t(faults.versionMajor));
            Reply(std::uint8_t(faults.versionMinor));
            break;
        case kIdentification:
            Reply(std::uint8_t(faults.idByte1));
            Reply(std::uint8_t(faults.idByte2));
            break;
        case kDmaAnswer: {
            // The first test answer: 0xAA rotated left is 0x55, and 0x55 XOR 0x96 is 0xC3. The
            // state moves on even when no request follows, and the bad-answer fault inverts only
            // the byte sent, so later answers are still right.
            state_.dmaState = DmaAnswer(state_.dmaState, arguments[0]);
            std::uint8_t answer = state_.dmaState;
            if (++state_.dmaAnswers == faults.dmaBadAnswer) answer = std::uint8_t(~answer);
            if (state_.config.dma == kNone || faults.dmaNoRequest) break;
            if (faults.dmaLateMicros == 0) {
                RequestDma(answer);
                break;
            }
            DropDmaRequest();  // the new answer replaces one still standing
            state_.dmaByte = answer;
            state_.dmaLate = true;
            state_.dmaDue = cpu_.NowMicros() + std::uint64_t(faults.dmaLateMicros);
            break;
        }
        case kRaiseIrq:
            // Dropped requests count too, so the numbers in irqDrop and irqExtra refer to 0xF2
            // commands, not to interrupts seen. Counting starts at 1, so 0 matches none.
            ++state_.irqRequests;
            if (faults.irqNone || state_.irqRequests == faults.irqDrop) break;
            RequestIrq(state_.irqRequests == faults.irqExtra);
            break;
        case kSelectRom:
            state_.romBank = arguments[0];
            state_.romAddress = std::uint16_t(arguments[1] << 8 | arguments[2]);
            state_.romLastIndex = arguments[3];
            break;
        case kSendRom:
            // The last index is inclusive: 0x20 sends 33 bytes, and 0 still sends one.
            for (int i = 0; i <= state_.romLastIndex; ++i) Reply(RomByte(i));
            break;
    }
}

std::uint8_t Zq410Board::RomByte(int index) const {
    std::uint8_t value = 0xFF;
    // The address wraps at 16 bits before the comparison: start 0xFFFF with index 1 is address 0,
    // which lies below the text and reads 0xFF.
    int offset = int(std::uint16_t(state_.romAddress + index)) - kRomSignatureAddress;
    if (state_.romBank == 1 && offset >= 0 && offset < int(sizeof(kRomSignature)))
        value = std::uint8_t(kRomSignature[offset]);
    // romBadByte counts from 1 within the block sent, not from the start of the ROM, and 0 matches
    // nothing.
    if (index + 1 == state_.faults.romBadByte) value = std::uint8_t(~value);
    return value;
}

// The line and channel the board drives, which a fault may put elsewhere
// than the select registers report.
int Zq410Board::IrqLine() const {
    Setting other = state_.faults.irqOtherLine;
    return other != kNone ? int(other) : state_.config.irq;
}

int Zq410Board::DmaChannel() const {
    Setting other = state_.faults.dmaOtherChannel;
    return other != kNone ? int(other) : state_.config.dma;
}

void Zq410Board::RequestIrq(bool extra) {
    Setting late = state_.faults.irqLateMicros;
    if (late == 0) {
        if (extra) state_.irqExtraOwed = true;
        RaiseIrq();
    } else if (state_.irqLate.size() < kMaxReplies) {
        state_.irqLate.push_back({cpu_.NowMicros() + std::uint64_t(late), extra});
    }
}

void Zq410Board::RaiseIrq() {
    if (state_.irqAsserted) return;  // still held: no new edge
    // Set before the line rises: the handler may run inside SetLine and acknowledge there. Set
    // afterwards, the flag would stay up with the line already low and block later requests.
    state_.irqAsserted = true;
    pic_.SetLine(IrqLine(), true);
}

void Zq410Board::AcknowledgeIrq() {
    if (!state_.irqAsserted) return;
    // The line has to fall first, as the controller sees only a rising edge as a new request.
    WithdrawIrq();
    if (state_.irqExtraOwed) {
        // Cleared before raising, or the second handler's own acknowledgement would find it still
        // owed and raise a third.
        state_.irqExtraOwed = false;
        RaiseIrq();
    }
}

void Zq410Board::WithdrawIrq() {
    if (!state_.irqAsserted) return;
    state_.irqAsserted = false;
    pic_.SetLine(IrqLine(), false);
}

void Zq410Board::RequestDma(std::uint8_t answer) {
    state_.dmaByte = answer;
    // Byte and flag are in place before the controller is told, so a transfer made within the call
    // would find both.
    state_.dmaPending = true;
    dma_.SetRequest(DmaChannel(), this, true);
}

void Zq410Board::DropDmaRequest() {
    if (!state_.dmaPending) return;
    state_.dmaPending = false;
    if (DmaChannel() != kNone) dma_.SetRequest(DmaChannel(), this, false);
}

std::uint8_t Zq410Board::DmaReadDevice() {
    // One request is good for one byte; the request drops as soon as it is fetched.
    std::uint8_t value = state_.dmaByte;
    DropDmaRequest();
    return value;
}

// A channel programmed the wrong way round: the controller hands the board a
// byte from memory, and the answer is gone.
void Zq410Board::DmaWriteDevice(std::uint8_t) {
    DropDmaRequest();
}

void Zq410Board::SetFifoControl(std::uint8_t value) {
    state_.registers[kFifoControl] = value;
    state_.fifoError = false;
    // Contents survive as long as the enable bit stays set, so going from 0x05 to 0x07 turns a
    // filled FIFO round for reading, while 0x00 between them would empty it.
    if (!(value & kFifoEnable)) {
        state_.fifoHead = 0;
        state_.fifoCount = 0;
    }
}

bool Zq410Board::FifoFlag() const {
    const BoardFaults& faults = state_.faults;
    if (faults.fifoFlagStuck) return true;
    if (faults.fifoFlagStuckAfter > 0 && state_.fifoAccesses >= faults.fifoFlagStuckAfter)
        return true;
    return state_.fifoError;
}

void Zq410Board::WriteFifo(std::uint8_t value) {
    // Refused accesses count here, but fifoWrites below counts only writes made while filling. The
    // dropped byte sets no error and simply leaves the FIFO one short.
    ++state_.fifoAccesses;
    if ((state_.registers[kFifoControl] & 0x07) != kFifoFill) {
        state_.fifoError = true;
        return;
    }
    ++state_.fifoWrites;
    if (state_.fifoWrites == state_.faults.fifoDropByte) return;
    if (state_.fifoWrites == state_.faults.fifoAlterByte) value ^= 0x01;
    if (state_.fifoCount == kFifoSize) {
        state_.fifoError = true;
        return;
    }
    // The ring wraps: with the head at 250 and 10 bytes held, the next goes to 260 % 256 = 4.
    state_.fifo[(state_.fifoHead + state_.fifoCount) % kFifoSize] = value;
    ++state_.fifoCount;
}

std::uint8_t Zq410Board::ReadFifo() {
    ++state_.fifoAccesses;
    // A refused read leaves head and count alone, so the contents can still be drained once the
    // control is right.
    if ((state_.registers[kFifoControl] & 0x07) != kFifoDrain || state_.fifoCount == 0) {
        state_.fifoError = true;
        return 0xFF;
    }
    std::uint8_t value = state_.fifo[state_.fifoHead];
    state_.fifoHead = (state_.fifoHead + 1) % kFifoSize;
    --state_.fifoCount;
    return value;
}

std::uint8_t Zq410Board::ReadGamePort() {
    std::uint64_t now = cpu_.NowMicros();
    // Open buttons fill bits 4-7 and running timers bits 0-3, which read 0 until the first write
    // to the port.
    std::uint8_t value = std::uint8_t(plug_.OpenButtons(now) << 4);
    if (!state_.timersStarted) return value;
    for (int axis = 0; axis < 4; ++axis) {
        std::optional<std::uint64_t> micros = plug_.AxisMicros(axis);
        // Started at 1000 with 426 us, an axis reads 1 up to 1425 and 0 from 1426; one without an
        // end stays 1.
        if (!micros || now < state_.timerStart + *micros) value |= std::uint8_t(1 << axis);
    }
    return value;
}

}  // namespace bench
