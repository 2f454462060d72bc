/*
 * Runs the interrupt test on a virtual PC and checks that it finds the board's line, counts three
 * interrupts and leaves the PC as it was. Each test first sets the state that must survive, such
 * as masks and a foreign handler, then runs IrqTest and compares vector, masks and port writes.
 * Late, misplaced and early requests show which interrupts are counted. The last test stops the
 * program while the line is hooked, where the same restoring has to happen without a normal
 * return.
 */
#include "chip/irq_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "chip/dsp.h"
#include "chip_bench.h"
#include "files/hardware_file.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"

namespace {

using bench::Direction;
using chiptest::BoardInPc;
using chiptest::Out;
using chiptest::PortAccess;

// Masks that leave every board line closed and the cascade line too, so that
// each mask bit the test opens shows in the trace.
constexpr pc::Byte kMasterBefore = 0xBC;
constexpr pc::Byte kSlaveBefore = 0x9F;

// Serves only as an address to recognise: the vector must point here again after the test.
void ForeignHandler() {}

struct LineCase {
    int irq;
    int vector;
    // The low byte goes to the master and the high byte to the slave; a high byte of 0 means that
    // no slave command is sent.
    pc::Word eoiWord;
    pc::Byte masterEoi;
    pc::Byte slaveEoi;  // 0: none
    pc::Byte masterWhileHooked;
    pc::Byte slaveWhileHooked;
};

const LineCase kLines[] = {
    {9, 0x71, 0x6162, 0x62, 0x61, kMasterBefore & 0xFB, kSlaveBefore & 0xFD},
    {5, 0x0D, 0x0065, 0x65, 0, kMasterBefore & 0xDF, kSlaveBefore},
    {7, 0x0F, 0x0067, 0x67, 0, kMasterBefore & 0x7F, kSlaveBefore},
    {10, 0x72, 0x6262, 0x62, 0x62, kMasterBefore & 0xFB, kSlaveBefore & 0xFB},
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "IRQ " << c.irq;
}

class IrqLine : public testing::TestWithParam<LineCase> {};

TEST_P(IrqLine, TakesThreeInterruptsAndPutsThePcBack) {
    const LineCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    config.board.irq = c.irq;
    pc.ConfigureBench(config);
    pc::OutPort(0x21, kMasterBefore);
    pc::OutPort(0xA1, kSlaveBefore);
    pc::SetVector(c.vector, ForeignHandler);
    // Tracing starts after the masks are set, so the trace holds only the mask writes that IrqTest
    // makes itself.
    pc.Bench().SetTracing(true);

    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = IrqTest(); }), vpc::VirtualPc::kReturned);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(gwIntFlag, 3);
    EXPECT_EQ(gwTestIrq, c.irq);
    EXPECT_EQ(gwIrqVector, c.vector);
    EXPECT_EQ(gwEoiWord, c.eoiWord);

    // Each interrupt: master first, then the slave where the line is on it.
    std::vector<PortAccess> eoi;
    for (int i = 0; i < 3; ++i) {
        eoi.push_back(Out(0x20, c.masterEoi));
        if (c.slaveEoi) eoi.push_back(Out(0xA0, c.slaveEoi));
    }
    EXPECT_EQ(chiptest::Accesses(pc, {0x20, 0xA0}, Direction::kOut), eoi);
    // Both masks are written on hooking and again on restoring, master first, even for a line on
    // the master. For IRQ 5 the slave simply gets 0x9F twice.
    EXPECT_EQ(
        chiptest::Accesses(pc, {0x21, 0xA1}, Direction::kOut),
        (std::vector<PortAccess>{Out(0x21, c.masterWhileHooked), Out(0xA1, c.slaveWhileHooked),
                                 Out(0x21, kMasterBefore), Out(0xA1, kSlaveBefore)}));

    EXPECT_EQ(pc::GetVector(c.vector), ForeignHandler);
    EXPECT_EQ(pc.Bench().pic().master().mask, kMasterBefore);
    EXPECT_EQ(pc.Bench().pic().slave().mask, kSlaveBefore);
    // A bit left in service would mean a missing end-of-interrupt command, and that controller
    // would go on holding back lines of equal and lower priority.
    EXPECT_EQ(pc.Bench().pic().master().inService, 0);
    EXPECT_EQ(pc.Bench().pic().slave().inService, 0);
}

INSTANTIATE_TEST_SUITE_P(Station, IrqLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return "Irq" + std::to_string(info.param.irq);
                         });

TEST(IrqTest, LineComesFromTheChipNotFromTheHardwareFile) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    config.board.irq = 5;
    pc.ConfigureBench(config);
    // The two sources are made to disagree, 7 in the global and 5 on the chip, so the result shows
    // which one was used.
    gwIrq = 7;
    int result = -1;
    pc.Run([&] { result = IrqTest(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gwTestIrq, 5);
}

TEST(IrqTest, CountLineGoesToTheConsoleAtTheCursor) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, "irq_none", 1);
    pc.ConfigureBench(config);
    int result = -1;
    pc.Run([&] {
        SetCursor(18, 10);
        result = IrqTest();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pc.Console(), "gwIntFlag = 0\n");
    // The text starts where the cursor was put, and its newline then moves the cursor from row 18
    // to row 19.
    EXPECT_EQ(pc.Text(18, 10, 13), "gwIntFlag = 0");
    EXPECT_EQ(pc.CursorRow(), 19);
}

struct LateCase {
    const char* name;
    const char* fault;
    bench::Setting value;
    int counted;
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class IrqLate : public testing::TestWithParam<LateCase> {};

// Each request has at least the 1000 passes after its 0xF2 (1 us each); the
// third has only those before the vector goes back.
TEST_P(IrqLate, CountsTheInterruptsThatCameWhileHooked) {
    const LateCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, c.fault, c.value);
    pc.ConfigureBench(config);
    pc::OutPort(0x21, kMasterBefore);
    pc::SetVector(0x0F, ForeignHandler);
    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = IrqTest(); }), vpc::VirtualPc::kReturned);
    EXPECT_EQ(gwIntFlag, c.counted);
    // Two of three interrupts are still a failure. The count line is printed only then, so a pass
    // leaves the console empty.
    EXPECT_EQ(result, c.counted == 3 ? 0 : 1);
    EXPECT_EQ(pc.Console(), c.counted == 3 ? "" : "gwIntFlag = " + std::to_string(c.counted) + "\n");
    EXPECT_EQ(pc::GetVector(0x0F), ForeignHandler);
    EXPECT_EQ(pc.Bench().pic().master().mask, kMasterBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Station, IrqLate,
    testing::Values(LateCase{"AtOnce", "irq_late_micros", 0, 3},
                    LateCase{"AtTheLastPass", "irq_late_micros", 1000, 3},
                    LateCase{"OneMicrosecondAfterThePasses", "irq_late_micros", 1001, 2},
                    // Line 5 stays masked: the hooked line 7 hears nothing.
                    LateCase{"OnAnotherLine", "irq_other_line", 5, 0}),
    [](const testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// In front of the chip's data port: right after the line select has been
// read, the chip raises a request of its own (the line is still masked).
struct RequestAfterTheSelectRead : bench::PortDevice {
    // The device keeps a reference, so the board must outlive it.
    explicit RequestAfterTheSelectRead(bench::Zq410Board& board) : board(board) {}
    std::uint8_t Read(std::uint16_t port) override {
        std::uint8_t value = board.Read(port);
        // The flag limits the extra request to the first read of this port; later reads go
        // straight through to the board.
        if (port == chiptest::kBase + 0xA && !done) {
            done = true;
            board.Write(chiptest::kBase + 0xC, 0xF2);
        }
        return value;
    }
    void Write(std::uint16_t port, std::uint8_t value) override { board.Write(port, value); }
    bench::Zq410Board& board;
    bool done = false;
};

TEST(IrqTest, TheHookDropsARequestTheChipStillHolds) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(BoardInPc());
    RequestAfterTheSelectRead spy(pc.Bench().board());
    // Only this one port is diverted; the rest of the board is reached as before.
    pc.Bench().bus().Map(chiptest::kBase + 0xA, 1, &spy);
    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = IrqTest(); }), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(spy.done);
    // If the early request were still delivered once the line opened, the count would be 4.
    EXPECT_EQ(gwIntFlag, 3) << "the request from before the hook is not counted";
    EXPECT_EQ(result, 0);
    // The spy is destroyed before the PC, so the bus is pointed back at the board while both still
    // exist.
    pc.Bench().bus().Map(chiptest::kBase + 0xA, 1, &pc.Bench().board());
}

// The fifth write time-out strikes while the line is hooked: the stop must
// put the vector and both masks back, as it does start-up's vectors.
TEST(IrqTest, FatalStopInsideTheTestRestoresVectorAndMasks) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, "busy_always", 1);
    pc.ConfigureBench(config);
    pc::OutPort(0x21, kMasterBefore);
    pc::OutPort(0xA1, kSlaveBefore);
    pc::SetVector(0x71, ForeignHandler);  // no reply: the status byte 0x00 selects IRQ 9
    pc::InterruptHandler hookedVector = nullptr;
    pc::Byte hookedSlaveMask = 0;
    // The program never returns from the fifth time-out, so the hooked state is sampled at the
    // third. Without this sample, an untouched vector at the end could also mean that the line had
    // never been hooked.
    pc.op()
        .WhenTrue([](vpc::VirtualPc& pc) { return gwDspFaults == 3; }, "the third time-out")
        .Do([&](vpc::VirtualPc& pc) {
            hookedVector = pc::GetVector(0x71);
            hookedSlaveMask = pc.Bench().pic().slave().mask;
        });

    int code = pc.Run([] {
        // Counting from zero places the stop at the fifth time-out of this run.
        gwDspFaults = 0;
        IrqTest();
    });

    EXPECT_EQ(code, 1);
    EXPECT_EQ(hookedVector, IrqHandler);  // the stop did come while hooked
    EXPECT_EQ(hookedSlaveMask, kSlaveBefore & 0xFD);
    EXPECT_EQ(gwDspFaults, 5);
    std::string abort = " Test Aborted! Chip's not ready for write.";
    EXPECT_EQ(pc.Text(12, 3, int(abort.size())), abort);
    EXPECT_EQ(pc::GetVector(0x71), ForeignHandler);
    EXPECT_EQ(pc.Bench().pic().master().mask, kMasterBefore);
    EXPECT_EQ(pc.Bench().pic().slave().mask, kSlaveBefore);
}

}  // namespace
