/*
 * Drives the bench's interrupt controller through its ports and input lines and checks which
 * vectors the processor takes. The parameterised tests run the same bodies for IRQ 5, 7, 9 and 10
 * from a table, with a handler that lowers the line and sends the EOIs under test. The plain tests
 * cover pending requests, nesting, register reads and initialisation. No test waits: an interrupt
 * is taken inside the call that makes it possible.
 */
#include <gtest/gtest.h>

#include "device_bus.h"

namespace {

using bench_test::DeviceBus;

struct Line {
    int irq;
    std::uint8_t vector;
    std::uint16_t maskPort;
    std::uint8_t maskBit;
    std::uint8_t masterEoi;
    std::uint8_t slaveEoi;  // 0: none
};

void PrintTo(const Line& line, std::ostream* os) {
    *os << "IRQ " << line.irq;
}

// An EOI byte is 0x60 plus the line's level on its chip. IRQ 9 is level 1 of the slave, so it gets
// 0x61 there, and 0x62 on the master for the cascade input.
constexpr Line kLines[] = {
    {5, 0x0D, 0x21, 0x20, 0x65, 0},
    {7, 0x0F, 0x21, 0x80, 0x67, 0},
    {9, 0x71, 0xA1, 0x02, 0x62, 0x61},
    {10, 0x72, 0xA1, 0x04, 0x62, 0x62},
};

// The PC with one of the board's lines unmasked, as a station hooks it.
class PicLine : public testing::TestWithParam<Line> {
   protected:
    void SetUp() override {
        const Line& line = GetParam();
        pc.Out(line.maskPort, pc.In(line.maskPort) & ~line.maskBit);
        // A slave request reaches the processor through the master's input 2, so that bit must be
        // open too.
        if (line.slaveEoi) pc.Out(0x21, pc.In(0x21) & ~0x04);
    }
    // The device holds its line until the handler acknowledges it.
    void Raise() { pc.bench.pic().SetLine(GetParam().irq, true); }
    // The handler drops the line before the EOI, so the next Raise is a new rising edge.
    void HandleWith(std::uint8_t masterEoi, std::uint8_t slaveEoi) {
        pc.cpu.vectors[GetParam().vector] = [=, this] {
            ++handled;
            pc.bench.pic().SetLine(GetParam().irq, false);
            pc.Out(0x20, masterEoi);
            if (slaveEoi) pc.Out(0xA0, slaveEoi);
        };
    }
    DeviceBus pc;
    int handled = 0;
};

TEST_P(PicLine, TakesTheLineAtItsVectorEachTimeTheRightEoiIsSent) {
    HandleWith(GetParam().masterEoi, GetParam().slaveEoi);
    for (int i = 0; i < 3; ++i) Raise();
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(pc.cpu.taken, std::vector<std::uint8_t>(3, GetParam().vector));
    EXPECT_EQ(pc.bench.pic().master().inService, 0);
    EXPECT_EQ(pc.bench.pic().slave().inService, 0);
}

TEST_P(PicLine, AWrongEoiBlocksTheNextInterruptOnItsLine) {
    const Line& line = GetParam();
    // Right for the master, wrong for the slave; or, on the master's own
    // lines, the specific EOI of another line.
    std::uint8_t master = line.slaveEoi ? line.masterEoi : std::uint8_t(line.masterEoi ^ 0x01);
    // 0x61 becomes 0x66, which names level 6 and leaves level 1 in service.
    std::uint8_t slave = line.slaveEoi ? std::uint8_t(line.slaveEoi ^ 0x07) : 0;
    HandleWith(master, slave);
    Raise();
    Raise();
    EXPECT_EQ(handled, 1);
    // The right EOI lets the waiting request in at once.
    if (line.slaveEoi)
        pc.Out(0xA0, line.slaveEoi);
    else
        pc.Out(0x20, line.masterEoi);
    EXPECT_EQ(handled, 2);
}

TEST_P(PicLine, StartsMaskedAndWaitsForTheUnmask) {
    // A new bus, because SetUp has already unmasked the line on pc.
    DeviceBus fresh;
    int handled = 0;
    fresh.cpu.vectors[GetParam().vector] = [&] { ++handled; };
    EXPECT_TRUE(fresh.In(GetParam().maskPort) & GetParam().maskBit);
    fresh.bench.pic().SetLine(GetParam().irq, true);
    EXPECT_EQ(handled, 0);
    // IRQ 9 and 10 get no unmask on the master here, so its cascade input must be open from the
    // start.
    fresh.Out(GetParam().maskPort, fresh.In(GetParam().maskPort) & ~GetParam().maskBit);
    EXPECT_EQ(handled, 1) << "taken in the middle of the unmasking write";
}

INSTANTIATE_TEST_SUITE_P(BoardLines, PicLine, testing::ValuesIn(kLines),
                         [](const auto& info) { return "Irq" + std::to_string(info.param.irq); });

TEST(Pic, WaitsForInterruptsToBeEnabled) {
    DeviceBus pc;
    pc.Out(0x21, 0x00);
    pc.Cli();
    pc.bench.pic().SetLine(7, true);
    EXPECT_TRUE(pc.cpu.taken.empty());
    EXPECT_EQ(pc.In(0x20), 0x80) << "the request bit is visible";
    pc.Sti();
    EXPECT_EQ(pc.cpu.taken, std::vector<std::uint8_t>{0x0F});
}

TEST(Pic, ALineDroppedBeforeItIsTakenWithdrawsItsRequest) {
    DeviceBus pc;
    pc.bench.pic().SetLine(5, true);
    pc.bench.pic().SetLine(5, false);
    pc.Out(0x21, 0x00);
    EXPECT_TRUE(pc.cpu.taken.empty());
}

TEST(Pic, AHigherLineNestsALowerOneWaits) {
    DeviceBus pc;
    pc.Out(0x21, 0x00);
    pc.cpu.vectors[0x0F] = [&] {  // IRQ 7 enables interrupts in its handler
        pc.Sti();
        pc.bench.pic().SetLine(5, true);
        pc.Out(0x20, 0x67);
    };
    pc.cpu.vectors[0x0D] = [&] {
        pc.Sti();
        pc.bench.pic().SetLine(7, false);
        pc.bench.pic().SetLine(7, true);  // lower priority: waits for this EOI
        EXPECT_EQ(pc.cpu.taken.size(), 2u);
        pc.Out(0x20, 0x65);
    };
    pc.bench.pic().SetLine(7, true);
    EXPECT_EQ(pc.cpu.taken, (std::vector<std::uint8_t>{0x0F, 0x0D, 0x0F}));
}

TEST(Pic, NonSpecificEoiEndsTheHighestLineInServiceAndOcw3ReadsIt) {
    DeviceBus pc;
    pc.Out(0x21, 0x00);
    pc.cpu.vectors[0x0F] = [&] {
        pc.Sti();
        pc.bench.pic().SetLine(5, true);
    };
    pc.bench.pic().SetLine(7, true);
    pc.Out(0x20, 0x0B);  // OCW3: read the in-service register
    EXPECT_EQ(pc.In(0x20), 0xA0);
    pc.Out(0x20, 0x20);
    EXPECT_EQ(pc.In(0x20), 0x80) << "line 5 ended first";
    pc.Out(0x20, 0x0A);
    EXPECT_EQ(pc.In(0x20), 0x00) << "no request left";
}

TEST(Pic, InitialisationSetsTheVectorBaseAndClearsTheMask) {
    DeviceBus pc;
    for (std::uint8_t value : {0x11, 0x50, 0x04, 0x01}) pc.Out(value == 0x11 ? 0x20 : 0x21, value);
    EXPECT_EQ(pc.In(0x21), 0x00);
    pc.bench.pic().SetLine(7, true);
    EXPECT_EQ(pc.cpu.taken, std::vector<std::uint8_t>{0x57});
}

}  // namespace
