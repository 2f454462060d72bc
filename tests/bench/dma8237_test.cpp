/*
 * Programs the bench's DMA controller through its ports, lets a test device request transfers, and
 * then looks at memory and the controller's registers. TestDevice raises its request in Ask; the
 * controller calls it back for each byte until the device drops the request. ProgramWithMode
 * writes a channel's registers in a driver's order, masked first and unmasked last, and each
 * Mistake spoils one part of that. A TestDevice refers to the controller inside a DeviceBus, so
 * the bus has to be declared before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device_bus.h"

namespace {

using bench_test::DeviceBus;

// Indexed by channel, as is kPagePort; the count port of a channel is its address port + 1.
constexpr std::uint16_t kAddressPort[] = {0x00, 0x02, 0x04, 0x06};
// The page ports do not follow channel order on a PC: channel 1 uses 0x83 and channel 2 uses 0x81.
constexpr std::uint16_t kPagePort[] = {0x87, 0x83, 0x81, 0x82};

// A device that asks for `left` transfers and hands out 0x5A, 0x5B, ...
class TestDevice : public bench::DmaDevice {
   public:
    TestDevice(bench::Dma8237& dma, int channel) : dma_(dma), channel_(channel) {}
    void Ask(int transfers) {
        // Set before the request is raised, because the controller can call back from within
        // SetRequest and Served() counts this down.
        left_ = transfers;
        dma_.SetRequest(channel_, this, true);
    }
    std::uint8_t DmaReadDevice() override {
        Served();
        return next++;
    }
    void DmaWriteDevice(std::uint8_t value) override {
        received.push_back(value);
        Served();
    }
    std::uint8_t next = 0x5A;
    std::vector<std::uint8_t> received;

   private:
    void Served() {
        // Dropped from inside the last transfer, so the controller sees no request when it looks
        // for another one.
        if (--left_ <= 0) dma_.SetRequest(channel_, this, false);
    }
    bench::Dma8237& dma_;
    int channel_;
    int left_ = 0;
};

// How a driver programs a channel; the two flags are the ways to get it wrong.
struct Steps {
    bool highByteFirst = false;
    bool clearFlipFlop = true;
};

void ProgramWithMode(DeviceBus& pc, int channel, std::uint32_t physical, std::uint16_t count,
                     std::uint8_t mode, Steps steps = {}) {
    // kBuffer, 0x9FFEF, splits into page 0x09, high byte 0xFF and low byte 0xEF.
    std::uint8_t low = std::uint8_t(physical);
    std::uint8_t high = std::uint8_t(physical >> 8);
    pc.Out(kPagePort[channel], std::uint8_t(physical >> 16));
    // Bit 2 sets the channel's mask, so a pending request cannot use half-written registers; the
    // last write, without that bit, opens the channel again.
    pc.Out(0x0A, std::uint8_t(4 + channel));
    // One flip-flop steers bytes to the low or high half of the 16-bit registers. Writing any
    // value to 0x0C makes the next byte a low one.
    if (steps.clearFlipFlop) pc.Out(0x0C, 0);
    pc.Out(0x0B, mode);
    pc.Out(kAddressPort[channel], steps.highByteFirst ? high : low);
    pc.Out(kAddressPort[channel], steps.highByteFirst ? low : high);
    // The register holds the number of transfers minus one: 0 moves one byte, 1 moves two.
    pc.Out(kAddressPort[channel] + 1, std::uint8_t(count));
    pc.Out(kAddressPort[channel] + 1, std::uint8_t(count >> 8));
    pc.Out(0x0A, std::uint8_t(channel));
}

void Program(DeviceBus& pc, int channel, std::uint32_t physical, std::uint16_t count,
             std::uint8_t modeBits) {
    // The low two bits of the mode select the channel: 0x44 for channel 1 is written as 0x45.
    ProgramWithMode(pc, channel, physical, count, std::uint8_t(modeBits | channel));
}

// Memory starts as zeros, so this counts the bytes written with anything but 0; the device's data
// starts at 0x5A for that reason to hold.
std::size_t BytesSet(const DeviceBus& pc) {
    return bench::kMemoryBytes -
           std::count(pc.cpu.memory.begin(), pc.cpu.memory.end(), std::uint8_t(0));
}

constexpr std::uint32_t kBuffer = 0x9FFEF;  // just below a 64 KB boundary

class DmaChannel : public testing::TestWithParam<int> {};

TEST_P(DmaChannel, AByteLandsAtThePageAndAddressAndNowhereElse) {
    DeviceBus pc;
    TestDevice device(pc.bench.dma(), GetParam());
    Program(pc, GetParam(), kBuffer, 0, 0x44);
    device.Ask(1);
    EXPECT_EQ(pc.cpu.memory[kBuffer], 0x5A);
    EXPECT_EQ(BytesSet(pc), 1u);
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaChannel, testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Channel" + std::to_string(info.param); });

struct Mistake {
    const char* name;
    std::function<void(DeviceBus&)> program;  // channel 1, one byte at kBuffer
};

void PrintTo(const Mistake& c, std::ostream* os) {
    *os << c.name;
}

class DmaMistake : public testing::TestWithParam<Mistake> {};

TEST_P(DmaMistake, ShowsAsAMissingByte) {
    DeviceBus pc;
    TestDevice device(pc.bench.dma(), 1);
    GetParam().program(pc);
    device.Ask(1);
    // Only the intended address is checked; some mistakes move the byte elsewhere, others move
    // none.
    EXPECT_EQ(pc.cpu.memory[kBuffer], 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Programming, DmaMistake,
    testing::Values(Mistake{"AddressHighByteFirst",
                            [](DeviceBus& pc) {
                                // The address becomes 0xEFFF instead of 0xFFEF, so the byte goes
                                // to 0x9EFFF.
                                ProgramWithMode(pc, 1, kBuffer, 0, 0x45, {.highByteFirst = true});
                            }},
                    Mistake{"PageOfAnotherChannel",
                            [](DeviceBus& pc) {
                                Program(pc, 1, kBuffer, 0, 0x44);
                                // Port 0x83 is channel 1's own page, now 0, so the byte goes to
                                // 0x0FFEF; the right page ends up with channel 2.
                                pc.Out(0x83, 0x00);
                                pc.Out(0x81, 0x09);
                            }},
                    Mistake{"MemoryToDeviceMode",
                            [](DeviceBus& pc) { Program(pc, 1, kBuffer, 0, 0x48); }},
                    Mistake{"ModeOfAnotherChannel",  // channel 1 keeps mode 0: verify
                            [](DeviceBus& pc) { ProgramWithMode(pc, 1, kBuffer, 0, 0x44); }},
                    Mistake{"LeftMasked",
                            [](DeviceBus& pc) {
                                Program(pc, 1, kBuffer, 0, 0x44);
                                pc.Out(0x0A, 0x05);
                            }},
                    Mistake{"FlipFlopLeftHigh",
                            [](DeviceBus& pc) {
                                pc.In(0x02);  // one byte read leaves the flip-flop high
                                // The first byte, 0xEF, is taken as the high half and 0xFF as the
                                // low one, giving 0xEFFF.
                                ProgramWithMode(pc, 1, kBuffer, 0, 0x45, {.clearFlipFlop = false});
                            }},
                    Mistake{"ControllerDisabled",
                            [](DeviceBus& pc) {
                                Program(pc, 1, kBuffer, 0, 0x44);
                                pc.Out(0x08, 0x04);
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dma, AMaskedRequestWaitsForTheUnmask) {
    DeviceBus pc;
    TestDevice device(pc.bench.dma(), 3);
    Program(pc, 3, kBuffer, 0, 0x44);
    pc.Out(0x0A, 0x07);
    device.Ask(1);
    EXPECT_EQ(pc.cpu.memory[kBuffer], 0);
    EXPECT_EQ(pc.In(0x08) & 0x80, 0x80) << "channel 3 requesting";
    // The unmask alone starts the waiting transfer; the device does not ask again.
    pc.Out(0x0A, 0x03);
    EXPECT_EQ(pc.cpu.memory[kBuffer], 0x5A);
}

TEST(Dma, TerminalCountMasksTheChannelUnlessAutoInit) {
    for (bool autoInit : {false, true}) {
        DeviceBus pc;
        TestDevice device(pc.bench.dma(), 1);
        Program(pc, 1, 0x12340, 1, autoInit ? 0x54 : 0x44);  // two bytes
        // One request more than the two-byte block. Without auto-init the channel is masked after
        // 0x5B and the third waits; with it the address reloads and 0x5C overwrites the first
        // byte.
        device.Ask(3);
        EXPECT_EQ(pc.cpu.memory[0x12340], autoInit ? 0x5C : 0x5A) << autoInit;
        EXPECT_EQ(pc.cpu.memory[0x12341], 0x5B) << autoInit;
        EXPECT_EQ(pc.cpu.memory[0x12342], 0) << autoInit;
        EXPECT_EQ(pc.In(0x08) & 0x02, 0x02) << "terminal count of channel 1";
        EXPECT_EQ(pc.In(0x08) & 0x02, 0) << "cleared by the read";
        EXPECT_EQ(pc.In(0x0F) & 0x02, autoInit ? 0 : 0x02) << autoInit;
    }
}

TEST(Dma, ReadsMemoryToTheDeviceAndCountsDown) {
    DeviceBus pc;
    TestDevice device(pc.bench.dma(), 0);
    pc.cpu.memory[0x20010] = 1;
    pc.cpu.memory[0x2000F] = 2;
    Program(pc, 0, 0x20010, 1, 0x48 | 0x20);  // memory to device, address down
    device.Ask(2);
    EXPECT_EQ(device.received, (std::vector<std::uint8_t>{1, 2}));
    pc.Out(0x0C, 0);
    // Two steps down from 0x20010 leave 0x2000E; the address register holds the low 16 bits, read
    // as 0x0E and then 0x00.
    EXPECT_EQ(pc.In(0x00), 0x0E);
    EXPECT_EQ(pc.In(0x00), 0x00);
    EXPECT_EQ(pc.In(0x01), 0xFF) << "count wrapped past 0";
    EXPECT_EQ(pc.In(0x01), 0xFF);
}

TEST(Dma, MasterClearMasksEveryChannel) {
    DeviceBus pc;
    // Opens all four masks first, so the 0x0F read at the end must come from the master clear and
    // not from the starting state.
    pc.Out(0x0E, 0);
    EXPECT_EQ(pc.In(0x0F) & 0x0F, 0);
    pc.Out(0x0D, 0);
    EXPECT_EQ(pc.In(0x0F) & 0x0F, 0x0F);
}

}  // namespace
