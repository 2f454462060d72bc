#include "chip/dma_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "files/hardware_file.h"
#include "support/virtual_pc.h"

namespace {

using bench::Direction;
using chiptest::BoardInPc;
using chiptest::Out;
using chiptest::PortAccess;

constexpr std::uint16_t kDmaPorts[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                       0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x81, 0x82, 0x83, 0x87};
constexpr std::uint16_t kCommandPort = chiptest::kBase + 0xC;

// The DMA controller's and the chip command port's writes, in order.
std::vector<PortAccess> DmaAndCommandWrites(vpc::VirtualPc& pc) {
    std::vector<PortAccess> found;
    for (const bench::TraceEntry& e : pc.Bench().Trace()) {
        if (e.direction != Direction::kOut) continue;
        bool wanted = e.port == kCommandPort;
        for (std::uint16_t port : kDmaPorts) wanted = wanted || e.port == port;
        if (wanted) found.push_back({e.port, e.direction, e.value});
    }
    return found;
}

// The stack placed so that the one-byte buffer is the last byte below the
// 64 KB boundary at 0x30000: page 2, address 0xFFFF.
constexpr pc::FarPtr kStackTop = {0x2FFF, 0x0010};
constexpr std::uint32_t kBuffer = 0x2FFFF;

struct ChannelCase {
    int channel;
    std::uint16_t pagePort;
    std::uint16_t addressPort;
    std::uint16_t countPort;
};

const ChannelCase kChannels[] = {
    {0, 0x87, 0x00, 0x01},
    {1, 0x83, 0x02, 0x03},
    {3, 0x82, 0x06, 0x07},
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << "channel " << c.channel;
}

class DmaChannel : public testing::TestWithParam<ChannelCase> {};

TEST_P(DmaChannel, ProgramsTheControllerAroundEachExchange) {
    const ChannelCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    config.board.dma = c.channel;
    pc.ConfigureBench(config);
    pc.SetStackPointer(kStackTop);
    pc.Memory()[kBuffer + 1] = 0x5A;
    pc.Memory()[kBuffer - 0xFFFF] = 0x5A;  // where a transfer would go that wrapped the page
    pc.Bench().SetTracing(true);

    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = DmaTest(); }), vpc::VirtualPc::kReturned);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(gwTestDma, c.channel);
    EXPECT_EQ(gwDmaPagePort, c.pagePort);
    pc::Byte maskIt = pc::Byte(0x04 + c.channel);
    std::vector<PortAccess> exchange = {
        Out(c.pagePort, 0x02),
        Out(0x0A, maskIt),
        Out(0x0C, 0x00),
        Out(0x0B, pc::Byte(0x44 + c.channel)),
        Out(c.addressPort, 0xFF),
        Out(c.addressPort, 0xFF),  // low byte, then high
        Out(c.countPort, 0x00),
        Out(c.countPort, 0x00),
        Out(0x0A, pc::Byte(c.channel)),  // unmasked only for the exchange
        Out(kCommandPort, 0xE2),
        Out(kCommandPort, 0x96),
        Out(0x0A, maskIt),
    };
    std::vector<PortAccess> expected = {Out(kCommandPort, 0xC0), Out(kCommandPort, 0xB2)};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), exchange.begin(), exchange.end());
    EXPECT_EQ(DmaAndCommandWrites(pc), expected);

    EXPECT_EQ(pc.Memory()[kBuffer], 0x11);  // the second answer, left in the buffer
    EXPECT_EQ(pc.Memory()[kBuffer + 1], 0x5A);
    EXPECT_EQ(pc.Memory()[kBuffer - 0xFFFF], 0x5A);
    EXPECT_EQ(pc.StackPointer().offset, kStackTop.offset);  // the buffer was given back
}

INSTANTIATE_TEST_SUITE_P(Station, DmaChannel, testing::ValuesIn(kChannels),
                         [](const testing::TestParamInfo<ChannelCase>& info) {
                             return "Channel" + std::to_string(info.param.channel);
                         });

TEST(DmaTest, NoChannelOnTheChipTouchesNoDmaPort) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    config.board.dma = bench::kNone;
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    gwDmaChannel = 1;  // the hardware file's channel is only shown
    int result = -1;
    pc.Run([&] { result = DmaTest(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gwTestDma, 0xFFFF);
    EXPECT_EQ(DmaAndCommandWrites(pc),
              (std::vector<PortAccess>{Out(kCommandPort, 0xC0), Out(kCommandPort, 0xB2)}));
}

// A byte that never arrives must not pass on what the buffer held before.
TEST(DmaTest, BufferIsClearedBeforeEachExchange) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, "dma_no_request", 1);
    pc.ConfigureBench(config);
    pc.SetStackPointer(kStackTop);
    pc.Memory()[kBuffer] = 0xC3;  // the right first answer, left over
    int result = -1;
    pc.Run([&] { result = DmaTest(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pc.Memory()[kBuffer], 0x00);
}

struct LateCase {
    const char* name;
    const char* fault;
    bench::Setting value;
    int result;
    std::uint64_t maskedAfter;  // us from the first argument byte to the mask
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class DmaLate : public testing::TestWithParam<LateCase> {};

// The wait stops as soon as the byte is in the buffer, and gives it at most
// 1000 passes of 1 us; a byte that comes before the mask still counts.
TEST_P(DmaLate, WaitsTheThousandPassesAtMost) {
    const LateCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, c.fault, c.value);
    pc.ConfigureBench(config);
    pc.Bench().SetTracing(true);
    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = DmaTest(); }), vpc::VirtualPc::kReturned);
    EXPECT_EQ(result, c.result);
    const std::vector<bench::TraceEntry>& trace = pc.Bench().Trace();
    std::size_t argument = 0;
    while (argument < trace.size() && !(trace[argument].port == kCommandPort &&
                                        trace[argument].direction == Direction::kOut &&
                                        trace[argument].value == 0x96))
        ++argument;
    ASSERT_LT(argument + 1, trace.size());
    EXPECT_EQ(trace[argument + 1].port, 0x0A);
    EXPECT_EQ(trace[argument + 1].value, 0x05);
    EXPECT_EQ(trace[argument + 1].micros - trace[argument].micros, c.maskedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Station, DmaLate,
    testing::Values(LateCase{"AtOnce", "dma_late_micros", 0, 0, 1},
                    LateCase{"WithinThePasses", "dma_late_micros", 500, 0, 501},
                    LateCase{"BetweenTheLastPassAndTheMask", "dma_late_micros", 1001, 0, 1001},
                    LateCase{"AfterTheMask", "dma_late_micros", 1002, 1, 1001},
                    // Channel 3 is masked: the programmed channel 1 hears nothing.
                    LateCase{"OnAnotherChannel", "dma_other_channel", 3, 1, 1001}),
    [](const testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

TEST(DmaTest, WrongSecondAnswerGivesTwo) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    chiptest::SetFault(config, "dma_bad_answer", 2);
    pc.ConfigureBench(config);
    int result = -1;
    pc.Run([&] { result = DmaTest(); });
    EXPECT_EQ(result, 2);
}

}  // namespace
