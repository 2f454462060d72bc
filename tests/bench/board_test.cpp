/*
 * Drives a simulated sound board through its I/O ports and checks its replies, interrupts, DMA,
 * mixer, FIFO, FM log and the game port. A test takes the configuration from BoardInPc(), may
 * change a jumper, the plug or a fault in it, and builds a Board, which owns a DeviceBus of its
 * own. Commands and replies then pass through that bus, while pc.bench and pc.cpu show state that
 * the ports do not. Time moves with port accesses and with Wait. Building a Board does not reset
 * it, so a test that depends on a reset must ask for one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device_bus.h"

namespace {

using bench::BenchConfig;
using bench_test::BoardInPc;
using bench_test::DeviceBus;
using Bytes = std::vector<std::uint8_t>;

// The tests give port offsets from this base: offset 0xC, for example, is port 0x22C.
constexpr std::uint16_t kBase = 0x220;

// The board driven through its ports, byte by byte, without tick waits.
class Board {
   public:
    explicit Board(const BenchConfig& config = BoardInPc()) : pc(config) {}
    std::uint8_t Read(int offset) { return pc.In(std::uint16_t(base + offset)); }
    void Write(int offset, std::uint8_t value) { pc.Out(std::uint16_t(base + offset), value); }
    // Writing 1 holds the chip in reset and writing 0 lets it go. The ready byte 0xAA comes only
    // with the release, so both writes are needed, in this order.
    void Reset() {
        Write(0x6, 1);
        Write(0x6, 0);
    }
    void Send(const Bytes& bytes) {
        for (std::uint8_t value : bytes) {
            // A failed ASSERT_EQ returns from Send only: the remaining bytes stay unsent, but the
            // calling test goes on.
            ASSERT_EQ(Read(0xC) & 0x80, 0) << "busy before " << int(value);
            Write(0xC, value);
        }
    }
    // Reads from 0xA for as long as bit 7 of 0xE reports a waiting byte. Reading 0xE also
    // acknowledges an interrupt request, so calling this in an interrupt test changes the state of
    // the line.
    Bytes Replies() {
        Bytes replies;
        while (Read(0xE) & 0x80) replies.push_back(Read(0xA));
        return replies;
    }
    Bytes Exchange(const Bytes& bytes) {
        Send(bytes);
        return Replies();
    }
    DeviceBus pc;
    std::uint16_t base = kBase;
};

TEST(Board, ResetAnswersTheReadyByteAndDropsWhatWasWaiting) {
    Board board;
    // The two version bytes are left unread, so that something is waiting when the reset comes.
    board.Send({0xE1});
    board.Write(0x6, 1);
    EXPECT_EQ(board.Read(0xC) & 0x80, 0x80) << "busy while held in reset";
    EXPECT_EQ(board.Read(0xE), 0x00) << "nothing waiting while held";
    // If the chip took this byte, 0x44 and 0x5A would follow the ready byte in the replies below.
    board.Write(0xC, 0xE7);  // lost
    board.Write(0x6, 0);
    EXPECT_EQ(board.Read(0xE), 0x80);
    EXPECT_EQ(board.Replies(), Bytes{0xAA});
    EXPECT_EQ(board.Read(0xE), 0x00);
    EXPECT_EQ(board.Read(0xA), 0xAA) << "the data port keeps its last byte";
}

TEST(Board, TheReadyByteWaitsOnlyUntilTheNextCommand) {
    Board board;
    board.Reset();
    // The ready byte was not read after the reset, and it must not appear in front of 0xF8.
    EXPECT_EQ(board.Exchange({0xC0, 0xA5}), Bytes{0xF8});
    board.Reset();
    // The count in the command is one less than the length: 0x0020 brings 33 bytes. A 34th would
    // be the ready byte still in the queue.
    EXPECT_EQ(board.Exchange({0xFC, 0x01, 0xFE, 0x48, 0x20, 0x00, 0xF9}).size(), 33u);
    // Unlike the ready byte, ordinary replies survive the next command and queue up in order.
    board.Send({0xE1, 0xE7});
    EXPECT_EQ(board.Replies(), (Bytes{0x04, 0x05, 0x44, 0x5A})) << "replies wait to be read";
}

struct Exchange {
    const char* name;
    Bytes sent;
    Bytes replies;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of its raw contents.
void PrintTo(const Exchange& c, std::ostream* os) {
    *os << c.name;
}

class BoardCommand : public testing::TestWithParam<Exchange> {};

TEST_P(BoardCommand, RepliesAsItsTableSays) {
    Board board;
    board.Reset();
    // The ready byte is taken out first, so that the next replies come only from the bytes of the
    // table row.
    ASSERT_EQ(board.Replies(), Bytes{0xAA});
    EXPECT_EQ(board.Exchange(GetParam().sent), GetParam().replies);
}

Bytes RomSignature() {
    // sizeof gives the number of elements only because each element is one byte.
    return Bytes(bench::kRomSignature, bench::kRomSignature + sizeof(bench::kRomSignature));
}

// Each row runs on a new, freshly reset board. The two FIFO rows that end in 0x00 differ only in
// the leading 0xC6: with it the control value 0x05 is stored and read back, without it the answer
// stays 0x00. In the last row 0x99 must not swallow the byte after it, so 0xE1 still gives the
// version. The row names become test names and must be unique, with letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Commands, BoardCommand,
    testing::Values(
        Exchange{"Version", {0xE1}, {0x04, 0x05}}, Exchange{"Identification", {0xE7}, {0x44, 0x5A}},
        Exchange{"RegisterA4", {0xC0, 0xA4}, {0x00}}, Exchange{"RegisterA5", {0xC0, 0xA5}, {0xF8}},
        Exchange{"RegisterB4", {0xC0, 0xB4}, {0xFF}},
        Exchange{"UnusedRegister", {0xC0, 0x10}, {0x00}},
        Exchange{"SpeakerOffAfterReset", {0xD8}, {0x00}},
        Exchange{"SpeakerOn", {0xD1, 0xD8}, {0xFF}},
        Exchange{"SpeakerOnAndOff", {0xD1, 0xD3, 0xD8}, {0x00}},
        Exchange{"RomChecksumSequence", {0xFC, 0x01, 0xFE, 0x48, 0x20, 0x00, 0xF9}, RomSignature()},
        Exchange{"RomOutsideTheSignature",
                 {0xFC, 0x01, 0x00, 0x00, 0x02, 0x00, 0xF9},
                 {0xFF, 0xFF, 0xFF}},
        Exchange{"FifoGroupA", {0xC6, 0xB8, 0x05, 0x00}, {0x05}},
        Exchange{"FifoControlLockedWithout0xC6", {0xB8, 0x05, 0x00}, {0x00}},
        Exchange{"FifoControlReadBack", {0xC6, 0xB8, 0x04, 0xB8, 0x07, 0xC0, 0xB8}, {0x07}},
        Exchange{"RaiseIrqAndDmaAnswerReplyNothing", {0xF2, 0xE2, 0x96, 0xC6, 0xD1, 0x34}, {}},
        Exchange{"UnknownCommandsIgnored", {0x99, 0xE1}, {0x04, 0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

// After 0x34 the chip passes bytes on as MIDI data, so 0xE1 comes back through the plug as itself
// and not as the version. After the reset the same byte is a command again.
TEST(Board, ResetEndsMidiPassThrough) {
    Board board;
    board.Send({0x34});
    EXPECT_EQ(board.Exchange({0xE1, 0x55}), (Bytes{0xE1, 0x55})) << "looped back, not commands";
    EXPECT_EQ(board.pc.bench.board().state().midiOut, (Bytes{0xE1, 0x55}));
    board.Reset();
    EXPECT_EQ(board.Replies(), Bytes{0xAA});
    EXPECT_EQ(board.Exchange({0xE1}), (Bytes{0x04, 0x05}));
}

TEST(Board, MidiBytesFromOneOnDoNotComeBack) {
    BenchConfig config = BoardInPc();
    // Bytes 1 and 2 come back, while bytes 3 and 4 still go out but are lost on the way back.
    // After the reset 0x12 is byte 5, so it is lost too; a count restarted by the reset would have
    // returned it.
    ASSERT_TRUE(config.SetFault("midi_lost_from", 3));
    Board board(config);
    EXPECT_EQ(board.Exchange({0x34, 0xAA, 0x55, 0x00, 0xFF}), (Bytes{0xAA, 0x55}));
    EXPECT_EQ(board.pc.bench.board().state().midiOut, (Bytes{0xAA, 0x55, 0x00, 0xFF}));
    board.Reset();
    board.Replies();
    EXPECT_EQ(board.Exchange({0x34, 0x12}), Bytes{}) << "counted from power-up, not from the reset";
}

TEST(Board, AChipThatIgnores0x34TakesTheBytesAsCommands) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("midi_mode_ignored", 1));
    Board board(config);
    // With 0x34 ignored, 0xE1 gives the two version bytes, and the final 0x00 is a command too,
    // which answers with the FIFO control value, still 0.
    EXPECT_EQ(board.Exchange({0x34, 0xE1, 0x00}), (Bytes{0x04, 0x05, 0x00}));
    EXPECT_EQ(board.pc.bench.board().state().midiOut, Bytes{});
}

TEST(Board, MidiGoesNowhereWithoutAPlugAndLosesItsBitsOnAFaultyOne) {
    BenchConfig config = BoardInPc();
    config.plug = bench::PlugType::kNone;
    Board unplugged(config);
    EXPECT_EQ(unplugged.Exchange({0x34, 0xAA}), Bytes{});

    // The configuration is used again, so the plug must be put back, or nothing would return and
    // the lost bit could not be seen.
    config.plug = bench::PlugType::kLoopback;
    // The mask names the bits that are lost: without bit 0, 0x55 becomes 0x54 and 0xFF becomes
    // 0xFE, while 0xAA and 0x00 do not have that bit and stay the same.
    ASSERT_TRUE(config.SetFault("midi_lost_bits", 0x01));
    Board faulty(config);
    EXPECT_EQ(faulty.Exchange({0x34, 0xAA, 0x55, 0x00, 0xFF}), (Bytes{0xAA, 0x54, 0x00, 0xFE}));
}

struct Jumpers {
    int irq;
    int dma;
    std::uint8_t b1;
    std::uint8_t b2;
};

// Test names take only letters, digits and underscores, so a missing DMA channel is spelled out
// instead of printed as a number.
std::string Name(const Jumpers& j) {
    return "Irq" + std::to_string(j.irq) +
           (j.dma == bench::kNone ? std::string("NoDma") : "Dma" + std::to_string(j.dma));
}
void PrintTo(const Jumpers& j, std::ostream* os) {
    *os << Name(j);
}

class BoardJumpers : public testing::TestWithParam<Jumpers> {};

TEST_P(BoardJumpers, ShowInControllerRegistersB1AndB2) {
    BenchConfig config = BoardInPc();
    config.board.irq = GetParam().irq;
    config.board.dma = GetParam().dma;
    Board board(config);
    EXPECT_EQ(board.Exchange({0xC0, 0xB1}), Bytes{GetParam().b1});
    EXPECT_EQ(board.Exchange({0xC0, 0xB2}), Bytes{GetParam().b2});
}

// The expected bytes differ only in bits 2 and 3, which count from 0 to 3 in row order: 0xF1,
// 0xF5, 0xF9, 0xFD.
INSTANTIATE_TEST_SUITE_P(Settings, BoardJumpers,
                         testing::Values(Jumpers{9, bench::kNone, 0xF1, 0xF1},
                                         Jumpers{5, 0, 0xF5, 0xF5}, Jumpers{7, 1, 0xF9, 0xF9},
                                         Jumpers{10, 3, 0xFD, 0xFD}),
                         [](const auto& info) { return Name(info.param); });

TEST(Board, TheInterruptRequestStaysUntilTheReadStatusIsRead) {
    Board board;
    int taken = 0;
    // Vector 0x0F belongs to IRQ 7, the board's default line: the first interrupt controller
    // starts at vector 8.
    board.pc.cpu.vectors[0x0F] = [&] {
        ++taken;
        board.pc.Out(0x20, 0x67);  // EOI, but no acknowledge to the chip
    };
    // Clears mask bit 7, so that IRQ 7 can reach the handler; the other lines keep their setting.
    board.pc.Out(0x21, board.pc.In(0x21) & 0x7F);
    board.Send({0xF2});
    EXPECT_EQ(taken, 1) << "taken in the middle of the command write";
    board.Send({0xF2});
    EXPECT_EQ(taken, 1) << "the line was still up: no new request";
    // This read drops the request line. Only then can the next 0xF2 raise it again and give the
    // controller a new edge.
    board.Read(0xE);
    board.Send({0xF2});
    EXPECT_EQ(taken, 2);
}

// A late interrupt goes out at the first moment the bench may act once its
// time has come: an access, or time passing in a count-down wait.
TEST(Board, ALateInterruptComesWhenItsTimeHasCome) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("irq_late_micros", 500));
    Board board(config);
    std::vector<std::uint64_t> taken;
    board.pc.cpu.vectors[0x0F] = [&] {
        taken.push_back(board.pc.cpu.now);
        // The acknowledge lets the line fall, so that each later 0xF2 in this test can make a
        // request of its own.
        board.Read(0xE);
        board.pc.Out(0x20, 0x67);
    };
    board.pc.Out(0x21, board.pc.In(0x21) & 0x7F);
    board.Send({0xF2});
    std::uint64_t sent = board.pc.cpu.now;
    EXPECT_TRUE(taken.empty());
    // Wait only moves the clock, and TimePassed gives the bench its chance to act. At 499 us
    // nothing may happen; one more microsecond makes the request due.
    board.pc.Wait(499);
    board.pc.bench.TimePassed();
    EXPECT_TRUE(taken.empty()) << "1 us early";
    board.pc.Wait(1);
    board.pc.bench.TimePassed();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], sent + 500);

    board.Send({0xF2});
    // The delay of 500 us is long over, but without an access or TimePassed the handler has not
    // run yet.
    board.pc.Wait(2000);  // no access meanwhile
    EXPECT_EQ(taken.size(), 1u);
    board.Read(0x8);
    EXPECT_EQ(taken.size(), 2u) << "the next access brings it in";

    board.Send({0xF2});
    board.Reset();
    board.pc.Wait(2000);
    board.pc.bench.TimePassed();
    EXPECT_EQ(taken.size(), 2u) << "a reset withdraws what was held back";
}

TEST(Board, ALateDmaAnswerWaitsForItsTimeAndAMaskedChannel) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("dma_late_micros", 300));
    Board board(config);
    // Programs channel 1 for one byte at 0x9FFF0: page 0x09 and offset 0xFFF0, low byte first. The
    // write to 0x0C makes sure that the low byte is expected next, and a count of 0 means one
    // transfer. The channel stays masked until the last write.
    board.pc.Out(0x83, 0x09);
    board.pc.Out(0x0A, 0x05);
    board.pc.Out(0x0C, 0);
    board.pc.Out(0x0B, 0x45);
    board.pc.Out(0x02, 0xF0);
    board.pc.Out(0x02, 0xFF);
    board.pc.Out(0x03, 0);
    board.pc.Out(0x03, 0);
    board.pc.Out(0x0A, 0x01);
    // A reference into the PC's memory, so each check below sees what DMA has written by then.
    std::uint8_t& buffer = board.pc.cpu.memory[0x9FFF0];
    board.Send({0xE2, bench::kDmaTestArgument});
    board.pc.Wait(299);
    board.pc.bench.TimePassed();
    EXPECT_EQ(buffer, 0);
    board.pc.Wait(1);
    board.pc.bench.TimePassed();
    EXPECT_EQ(buffer, bench::kDmaTestAnswer1);

    // Cleared so that the first answer cannot be taken for the second.
    buffer = 0;
    board.pc.Out(0x0A, 0x05);
    board.pc.Out(0x0B, 0x45);  // count 0 reloads only by programming again
    // Needs no new write to 0x0C: the four address and count bytes of the first round left the
    // controller expecting a low byte.
    board.pc.Out(0x02, 0xF0);
    board.pc.Out(0x02, 0xFF);
    board.pc.Out(0x03, 0);
    board.pc.Out(0x03, 0);
    board.Send({0xE2, bench::kDmaTestArgument});
    board.pc.Wait(400);
    board.pc.bench.TimePassed();  // due, but the channel is masked
    EXPECT_EQ(buffer, 0);
    board.pc.Out(0x0A, 0x01);
    EXPECT_EQ(buffer, bench::kDmaTestAnswer2) << "the request stood until the unmask";
}

struct OtherLine {
    const char* name;
    const char* fault;
    bench::Setting value;
    int irqRaised;   // the PIC line that goes up after 0xF2, -1 none checked
    int dmaChannel;  // the channel asked after 0xE2, -1 none checked
};

class BoardOnAnotherLine : public testing::TestWithParam<OtherLine> {};

TEST_P(BoardOnAnotherLine, ReportsItsJumperButDrivesTheOtherLine) {
    const OtherLine& c = GetParam();
    BenchConfig config = BoardInPc();  // IRQ 7, DMA 1
    ASSERT_TRUE(config.SetFault(c.fault, c.value));
    Board board(config);
    EXPECT_EQ(board.Exchange({0xC0, 0xB1}), Bytes{0xF9}) << "IRQ 7 reported";
    EXPECT_EQ(board.Exchange({0xC0, 0xB2}), Bytes{0xF9}) << "DMA 1 reported";
    // No handler acknowledges the interrupt and no DMA channel has been programmed, so both
    // requests are still standing when they are checked.
    board.Send({0xF2, 0xE2, bench::kDmaTestArgument});
    const auto& pic = board.pc.bench.pic();
    int lines = pic.master().lines | pic.slave().lines << 8;
    EXPECT_EQ(lines, 1 << c.irqRaised);
    const auto& channels = board.pc.bench.dma().state().channels;
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(channels[channel].request, channel == c.dmaChannel) << "channel " << channel;
    board.Read(0xE);
    EXPECT_EQ(pic.master().lines | pic.slave().lines, 0) << "acknowledged on the line raised";
    board.Reset();
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_FALSE(channels[channel].request) << "withdrawn by the reset: " << channel;
}

INSTANTIATE_TEST_SUITE_P(Faults, BoardOnAnotherLine,
                         testing::Values(OtherLine{"Healthy", "irq_other_line", bench::kNone, 7, 1},
                                         OtherLine{"Irq5", "irq_other_line", 5, 5, 1},
                                         OtherLine{"Irq10", "irq_other_line", 10, 10, 1},
                                         OtherLine{"Dma3", "dma_other_channel", 3, 7, 3},
                                         OtherLine{"Dma0", "dma_other_channel", 0, 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Board, AHandlerMayTalkToTheChipInTheMiddleOfACommand) {
    Board board;
    board.pc.cpu.vectors[0x0F] = [&] {
        board.Read(0xE);
        // This write happens inside the write of 0xF2. Its version bytes therefore queue ahead of
        // the identification that the 0xE7 after it asks for.
        board.Write(0xC, 0xE1);
        board.pc.Out(0x20, 0x67);
    };
    board.pc.Out(0x21, board.pc.In(0x21) & 0x7F);
    board.Send({0xF2, 0xE7});
    EXPECT_EQ(board.Replies(), (Bytes{0x04, 0x05, 0x44, 0x5A}));
}

class BoardDma : public testing::TestWithParam<int> {};

TEST_P(BoardDma, AnswersThroughItsChannelAtTheProgrammedAddress) {
    int channel = GetParam();
    constexpr std::uint16_t kAddress[] = {0x00, 0x02, 0x04, 0x06};
    // The page ports follow no rule, so they are listed by channel. Channel 2 is not tested, but
    // its entry keeps the index of channel 3 right.
    constexpr std::uint16_t kPage[] = {0x87, 0x83, 0x81, 0x82};
    BenchConfig config = BoardInPc();
    config.board.dma = channel;
    Board board(config);
    auto exchange = [&] {
        board.pc.Out(kPage[channel], 0x09);
        // For the mask port, 4 + channel closes the channel and the bare channel number opens it.
        // It stays closed while its address and count are half written.
        board.pc.Out(0x0A, std::uint8_t(4 + channel));
        board.pc.Out(0x0C, 0);
        board.pc.Out(0x0B, std::uint8_t(0x44 + channel));
        board.pc.Out(kAddress[channel], 0xF0);
        board.pc.Out(kAddress[channel], 0xFF);
        board.pc.Out(kAddress[channel] + 1, 0);
        board.pc.Out(kAddress[channel] + 1, 0);
        board.pc.Out(0x0A, std::uint8_t(channel));
        // Cleared before each command, so an answer left from the last exchange cannot pass for a
        // new one.
        board.pc.cpu.memory[0x9FFF0] = 0;
        board.Send({0xE2, bench::kDmaTestArgument});
        board.pc.Out(0x0A, std::uint8_t(4 + channel));
        return board.pc.cpu.memory[0x9FFF0];
    };
    EXPECT_EQ(exchange(), bench::kDmaTestAnswer1);
    // The same argument gives a different second answer, because the chip carries state from one
    // exchange to the next.
    EXPECT_EQ(exchange(), bench::kDmaTestAnswer2);
    board.Reset();
    EXPECT_EQ(exchange(), bench::kDmaTestAnswer1) << "a reset restarts the answers";
}

INSTANTIATE_TEST_SUITE_P(Channels, BoardDma, testing::Values(0, 1, 3),
                         [](const auto& info) { return "Channel" + std::to_string(info.param); });

// Guards the constants the DMA tests rely on. If the two answers were equal, or either were 0 like
// the cleared buffer, those tests could pass without a transfer. The first check shows that the
// argument counts as well.
TEST(Board, DmaAnswersDependOnTheArgument) {
    EXPECT_NE(bench::DmaAnswer(bench::kDmaStateAfterReset, 0x00), bench::kDmaTestAnswer1);
    EXPECT_NE(bench::kDmaTestAnswer1, bench::kDmaTestAnswer2);
    EXPECT_NE(bench::kDmaTestAnswer1, 0);
    EXPECT_NE(bench::kDmaTestAnswer2, 0);
}

// What the mixer must hold after its reset.
struct MixerRule {
    std::uint8_t reg;
    // Only the bits in the mask are compared: for register 0x0A these are bits 0 and 4, and both
    // must be set.
    std::uint8_t mask;
    Bytes accepted;
};

const MixerRule kMixerRules[] = {
    {0x04, 0xFF, {0x99}},       {0x0A, 0x11, {0x11}},       {0x0C, 0x11, {0x11}},
    {0x0E, 0x11, {0x11}},       {0x22, 0xFF, {0x99}},       {0x26, 0xFF, {0x99}},
    {0x28, 0xFF, {0x11}},       {0x2E, 0xFF, {0x11}},       {0x14, 0xFF, {0x99, 0x88}},
    {0x32, 0xFF, {0x99, 0x88}}, {0x36, 0xFF, {0x99, 0x88}}, {0x38, 0xFF, {0x11, 0x00}},
    {0x3E, 0xFF, {0x11, 0x00}},
};

TEST(Board, MixerResetRestoresDefaultsThatPassTheMixerCheck) {
    Board board;
    for (const MixerRule& rule : kMixerRules) {
        board.Write(0x4, rule.reg);
        EXPECT_EQ(board.Read(0x5), 0x00) << "register " << int(rule.reg) << " before any reset";
    }
    for (const MixerRule& rule : kMixerRules) {
        board.Write(0x4, rule.reg);
        // No rule accepts 0x42, not even through the mask 0x11, which turns it into 0. A register
        // that the reset skips therefore fails below. The power-up value 0x00 would not show this
        // for 0x38 and 0x3E, which accept 0.
        board.Write(0x5, 0x42);
    }
    board.Write(0x4, 0x04);
    EXPECT_EQ(board.Read(0x5), 0x42) << "mixer registers keep what is written";
    // Selecting register 0 and writing to it resets the mixer.
    board.Write(0x4, 0x00);
    board.Write(0x5, 0x00);
    for (const MixerRule& rule : kMixerRules) {
        board.Write(0x4, rule.reg);
        EXPECT_EQ(board.Read(0x4), rule.reg);
        std::uint8_t value = board.Read(0x5) & rule.mask;
        EXPECT_NE(std::find(rule.accepted.begin(), rule.accepted.end(), value), rule.accepted.end())
            << "register " << int(rule.reg) << " reads " << int(value);
    }
}

TEST(Board, AMixerWithoutItsResetKeepsWhatItHeld) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("mixer_no_reset", 1));
    Board board(config);
    board.Write(0x4, 0x22);
    board.Write(0x5, 0x42);
    board.Write(0x4, 0x00);
    board.Write(0x5, 0x00);
    // The reset sequence left register 0 selected, so 0x22 has to be selected again before it is
    // read.
    board.Write(0x4, 0x22);
    EXPECT_EQ(board.Read(0x5), 0x42);
    board.Write(0x4, 0x04);
    EXPECT_EQ(board.Read(0x5), 0x00) << "still as it powered up";
}

TEST(Board, FifoKeeps256BytesAndItsFlagLatchesMisuse) {
    Board board;
    // The flag is bit 0 of the same port that shows busy in bit 7.
    auto flag = [&] { return board.Read(0xC) & 0x01; };
    board.Send({0xC6, 0xB8, 0x05});
    // As 7 is odd, the 256 products cut to eight bits are all different, so a lost or swapped byte
    // shows up in the read loop. For i = 37 the product 259 is stored as 3.
    for (int i = 0; i < 256; ++i) board.Write(0xF, std::uint8_t(i * 7));
    EXPECT_EQ(flag(), 0) << "exactly full is no error";
    EXPECT_EQ(board.pc.bench.board().state().fifoCount, 256);
    board.Write(0xF, 0x01);
    EXPECT_EQ(flag(), 1) << "a write to a full FIFO";
    board.Send({0xB8, 0x04});
    EXPECT_EQ(flag(), 0) << "a control setting clears the flag";
    board.Read(0xF);
    EXPECT_EQ(flag(), 1) << "a read while the port is held";
    // The new control value keeps the contents. The loop starts again at byte 0, so the refused
    // read took nothing out, and the empty FIFO after it shows that the 257th write was not
    // stored.
    board.Send({0xB8, 0x07});
    for (int i = 0; i < 256; ++i) ASSERT_EQ(board.Read(0xF), std::uint8_t(i * 7)) << i;
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(board.Read(0xF), 0xFF);
    EXPECT_EQ(flag(), 1) << "a read from an empty FIFO";
    board.Reset();
    EXPECT_EQ(flag(), 0);
}

TEST(Board, RecordsEveryFmRegisterWrite) {
    Board board;
    board.Write(0x8, 0xA0);
    EXPECT_EQ(board.Read(0x8), 0x00);
    board.Write(0x9, 0xAE);
    std::uint64_t first = board.pc.cpu.now;
    board.Write(0x8, 0xB0);
    board.Write(0x9, 0x2A);
    using Write = bench::Zq410Board::FmWrite;
    // Selecting a register through 0x8 is not logged, only the data write through 0x9. Each port
    // access takes 1 us, so the second data write, two accesses after the first, carries the time
    // first + 2.
    EXPECT_EQ(board.pc.bench.board().state().fmWrites,
              (std::vector<Write>{{0xA0, 0xAE, first}, {0xB0, 0x2A, first + 2}}));
    EXPECT_EQ(board.pc.bench.board().state().fm[0xB0], 0x2A);
}

TEST(Board, BusyPollsHoldEveryByteAndAByteWrittenWhileBusyIsLost) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("busy_polls", 9));
    Board board(config);
    // The chip is busy even before its first byte: nine polls see the busy bit, and the tenth
    // finds it clear.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(board.Read(0xC) & 0x80, 0x80) << i;
    EXPECT_EQ(board.Read(0xC) & 0x80, 0);
    board.Write(0xC, 0xE1);
    // Written directly, because Send would stop at the busy bit.
    board.Write(0xC, 0xE7);  // busy again: lost
    EXPECT_EQ(board.Replies(), (Bytes{0x04, 0x05}));
}

TEST(Board, BusyFromAByteOnTakesNoByteAgainUntilPowerOff) {
    BenchConfig config = BoardInPc();
    // Bytes 1 and 2 are still taken; after them the chip stays busy however often it is polled.
    ASSERT_TRUE(config.SetFault("busy_from", 3));
    Board board(config);
    board.Send({0xC0, 0xA5});  // bytes 1 and 2
    EXPECT_EQ(board.Replies(), Bytes{0xF8});
    for (int poll = 0; poll < 20; ++poll) ASSERT_EQ(board.Read(0xC) & 0x80, 0x80) << poll;
    board.Write(0xC, 0xE1);
    board.Reset();
    EXPECT_EQ(board.Replies(), Bytes{0xAA}) << "the reset line still works";
    EXPECT_EQ(board.Read(0xC) & 0x80, 0x80) << "a reset does not end it";
    board.Write(0xC, 0xE1);
    EXPECT_EQ(board.Replies(), Bytes{});
    // Configuring the bench again starts the byte count afresh, so this 0xE1 is byte 1 and gets
    // its answer.
    board.pc.bench.Configure(config);  // powered afresh
    EXPECT_EQ(board.Exchange({0xE1}), (Bytes{0x04, 0x05}));
}

TEST(Board, RomBadByteInvertsThatByteOfTheRead) {
    BenchConfig config = BoardInPc();
    ASSERT_TRUE(config.SetFault("rom_bad_byte", 5));
    Board board(config);
    Bytes expected = RomSignature();
    // The fault counts bytes from 1, so byte 5 is at index 4.
    expected[4] = std::uint8_t(~expected[4]);
    EXPECT_EQ(board.Exchange({0xFC, 0x01, 0xFE, 0x48, 0x20, 0x00, 0xF9}), expected);
}

TEST(GamePort, LoopBackAxesEndAtTheirTimesAndButtonsAreClosed) {
    Board board;
    EXPECT_EQ(board.pc.In(0x201), 0x00) << "no timer started yet";
    board.pc.Out(0x201, 0xFF);
    std::uint64_t start = board.pc.cpu.now;
    EXPECT_EQ(board.pc.In(0x201), 0x0F);
    // Waits up to a time counted from the start of the timers, whatever the accesses have used so
    // far. The read itself takes 1 us more and so samples at 426 us.
    board.pc.Wait(start + 425 - board.pc.cpu.now);
    EXPECT_EQ(board.pc.In(0x201), 0x0E) << "joystick 1 X ends at 426 us";
    board.pc.Wait(start + 430 - board.pc.cpu.now);
    EXPECT_EQ(board.pc.In(0x201), 0x08) << "at 431 us only joystick 2 Y still runs";
    // This read comes 1 us after the last one, at 432 us, when the fourth timer has ended too.
    EXPECT_EQ(board.pc.In(0x201), 0x00);
}

TEST(GamePort, WithoutAPlugButtonsAreOpenAndTimersNeverEnd) {
    BenchConfig config = BoardInPc();
    config.plug = bench::PlugType::kNone;
    Board board(config);
    // Open buttons read as 1 in the upper four bits. Once started, the four timers add 0x0F, and
    // with no plug they are still running after ten ticks: 0xFF.
    EXPECT_EQ(board.pc.In(0x201), 0xF0);
    board.pc.Out(0x201, 0);
    board.pc.Wait(10 * bench_test::kTickMicros);
    EXPECT_EQ(board.pc.In(0x201), 0xFF);
}

TEST(GamePort, ButtonsOpenFromTheStartOrFromAGivenTime) {
    BenchConfig config = BoardInPc();
    // Bit n of the setting opens button n, which the port shows in bit n + 4, so 0x6 reads as
    // 0x60.
    ASSERT_TRUE(config.SetFault("buttons_open", 0x6));
    Board fromStart(config);
    EXPECT_EQ(fromStart.pc.In(0x201), 0x60);

    // The open buttons set above are still in the configuration; this only delays them until 1000
    // us.
    ASSERT_TRUE(config.SetFault("buttons_open_from", 1000));
    Board later(config);
    EXPECT_EQ(later.pc.In(0x201), 0x00);
    later.pc.Wait(1000);
    EXPECT_EQ(later.pc.In(0x201), 0x60);
}

}  // namespace
