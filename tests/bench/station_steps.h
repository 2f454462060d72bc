// The station's command sequences, written out small for the bench's own
// tests: the chip primitives with their tick waits, the extender card's
// detection and power sequences, and each chip and port test, reporting the
// check that failed. They make the same port accesses in the same order as
// the station, so a bench that passes them passes the station.
//
// Waits are the shortest the station's tick delay can give: n - 1 whole
// ticks and one microsecond, so no reply may lag behind its command.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "test_pc.h"

namespace bench_test {

// The fifth write time-out ends the station.
struct Aborted {};

// A failed plug check returns with only plug set. A blank button verdict otherwise means too few
// passes, or a button seen open before the first PASS.
struct JoystickResult {
    std::string plug;             // empty when the plug check passed
    std::string button;           // "", "PASS" or "FAIL": the button verdict line
    std::string position;         // "", "PASS" or "FAIL": the position verdict line
    std::array<int, 4> counts{};  // the last pass's axis counts
};

// Holds the bench by reference and keeps state between steps. FixtureDetect must come before the
// power calls, as it sets fixturePort and noExtender. The time-out count runs on through the later
// steps, since only ResetIdTest and RunAutoTests clear it.
class Station {
   public:
    explicit Station(TestPc& pc, std::uint16_t base = 0x220) : pc_(pc), base_(base) {}

    void TickDelay(int ticks) {
        if (ticks > 0) pc_.Wait(std::uint64_t(ticks - 1) * kTickMicros + 1);
    }

    void DspReset() {
        pc_.Out(Port(0x6), 1);
        TickDelay(4);
        pc_.Out(Port(0x6), 0);
    }
    // Polls up to ten times, waiting after each status read and before acting on it, so nine busy
    // answers still let the byte through. On a time-out the byte is dropped, and the caller is not
    // told unless it is the fifth.
    void DspWrite(std::uint8_t value) {
        for (int polls = 0; polls < 10;) {
            std::uint8_t status = pc_.In(Port(0xC));
            TickDelay(1);
            ++polls;
            if (!(status & 0x80)) {
                pc_.Out(Port(0xC), value);
                return;
            }
        }
        if (++dspFaults > 4) throw Aborted{};
    }
    // Looks at the status once. With bit 7 clear there is no reply and the status itself is
    // returned, so a result of 0x80 or more did come from the data port.
    std::uint8_t DspRead() {
        TickDelay(1);
        std::uint8_t status = pc_.In(Port(0xE));
        if (status & 0x80) return pc_.In(Port(0xA));
        TickDelay(1);
        return status;
    }
    std::uint8_t ReadRegister(std::uint8_t reg) {
        DspWrite(0xC0);
        DspWrite(reg);
        return DspRead();
    }

    // ---- the extender card
    static constexpr std::array<std::uint16_t, 14> kCandidates = {0x100, 0x108, 0x110, 0x118, 0x150,
                                                                  0x1E0, 0x1E8, 0x300, 0x308, 0x310,
                                                                  0x318, 0x350, 0x3E0, 0x3E8};

    bool FixtureDetect() {
        for (std::uint16_t candidate : kCandidates) {
            fixturePort = candidate;
            pc_.Out(fixturePort + 2, 1);
            TickDelay(2);
            // Both echoes run whatever the first one finds. An empty bus reading 0xFF passes the
            // high check but fails the low one, so neither is enough alone.
            bool high = EchoHighFault();
            bool low = EchoLowFault();
            if (!high && !low) {
                EchoLowFault();
                return true;
            }
        }
        noExtender = true;
        return false;
    }
    int FixturePowerOn() {
        if (noExtender) return 0;
        // The enable at +2 comes first, as the card ignores the other two ports until then.
        pc_.Out(fixturePort + 2, 1);
        TickDelay(2);
        pc_.Out(fixturePort, 1);
        TickDelay(2);
        pc_.Out(fixturePort + 1, 1);
        TickDelay(2);
        return (pc_.In(fixturePort) & 0x10) ? 0 : 1;
    }
    int FixturePowerOff() {
        if (noExtender) return 0;
        pc_.Out(fixturePort + 2, 1);
        TickDelay(2);
        pc_.Out(fixturePort + 1, 0);
        TickDelay(2);
        pc_.Out(fixturePort, 0);
        TickDelay(2);
        return (pc_.In(fixturePort) & 0x10) ? 1 : 0;
    }

    // ---- reset, identification and ROM: "" or the failed row
    std::string ResetIdTest() {
        dspFaults = 0;
        DspReset();
        if (DspRead() != 0xAA) return "H/W Reset";
        DspWrite(0xE1);
        std::uint8_t major = DspRead();
        // The command answers with two bytes; the second must be taken out of the way before the
        // next reply.
        DspRead();
        DspWrite(0xE7);
        std::uint8_t id1 = DspRead();
        std::uint8_t id2 = DspRead();
        // One match is enough: 0x44 in the first byte, 5 in the high half of the second, or a
        // major version from 3 up.
        if (!(id1 == 0x44 || (id2 & 0xF0) == 0x50 || major >= 3)) return "Device ID";
        DspReset();
        for (std::uint8_t value : {0xFC, 0x01, 0xFE, 0x48, 0x20, 0x00, 0xF9}) DspWrite(value);
        // The 33 reads are summed but not judged, so a wrong byte changes romSum and not the
        // result.
        romSum = 0;
        for (int i = 0; i < 33; ++i) {
            TickDelay(1);
            romSum = std::uint16_t(romSum + DspRead());
        }
        return "";
    }

    // ---- the automatic sequence: "" or the failed row (with the FIFO's line)
    std::string RunAutoTests() {
        // Starting from zero matters: with busy_from 6 the ROM command has already had four
        // time-outs. Counted afresh, 0xC0, 0xB1 and three 0xF2 make five, and the last throws.
        dspFaults = 0;
        DspReset();
        if (DspRead() != 0xAA) return "S/W Reset";
        if (IrqTest() != 0) return "IRQ";
        if (int code = DmaTest()) return "DMA " + std::to_string(code);
        if (std::string line = FifoTest(); !line.empty()) return line;
        DspReset();
        bool a4 = ReadRegister(0xA4) == 0x00;
        bool a5 = ReadRegister(0xA5) == 0xF8;
        bool b4 = ReadRegister(0xB4) == 0xFF;
        if (!(a4 && a5 && b4)) return "Initial Status";
        DspWrite(0xD8);
        DspRead();
        DspWrite(0xD1);
        DspWrite(0xD8);
        if (DspRead() != 0xFF) return "Speaker";
        // Writing 0 to index 0 resets the mixer; the values judged below are its reset values.
        pc_.Out(Port(0x4), 0);
        pc_.Out(Port(0x5), 0);
        bool mixerGood = true;
        auto judge = [&](std::uint8_t reg, auto accepted) {
            pc_.Out(Port(0x4), reg);
            if (!accepted(pc_.In(Port(0x5)))) mixerGood = false;
        };
        auto is = [](int a, int b = -1) { return [=](int v) { return v == a || v == b; }; };
        // Other bits are ignored: 0x13 & 0x11 is 0x11 and passes.
        auto bits04 = [](int v) { return (v & 0x11) == 0x11; };
        judge(0x04, is(0x99));
        judge(0x0A, bits04);
        judge(0x0C, bits04);
        judge(0x0E, bits04);
        judge(0x22, is(0x99));
        judge(0x26, is(0x99));
        judge(0x28, is(0x11));
        judge(0x2E, is(0x11));
        judge(0x14, is(0x99, 0x88));
        judge(0x32, is(0x99, 0x88));
        judge(0x36, is(0x99, 0x88));
        judge(0x38, is(0x11, 0x00));
        judge(0x3E, is(0x11, 0x00));
        if (!mixerGood) return "Mixer";
        TickDelay(5);
        return "";
    }

    int IrqTest() {
        // The low EOI byte goes to the master and the high one, if not zero, to the slave: 0x6162
        // sends 0x62 to port 0x20 and 0x61 to 0xA0. The AND masks open the line, and 0xFB on the
        // master opens the cascade input.
        static constexpr struct {
            std::uint8_t vector;
            std::uint16_t eoi;
            std::uint8_t masterAnd, slaveAnd;
        } kLines[] = {{0x71, 0x6162, 0xFB, 0xFD},
                      {0x0D, 0x0065, 0xDF, 0xFF},
                      {0x0F, 0x0067, 0x7F, 0xFF},
                      {0x72, 0x6262, 0xFB, 0xFB}};
        // Bits 2 and 3 choose the row: 0x04 gives row 1, vector 0x0D. The reference stays valid in
        // the handler because the table is static.
        const auto& line = kLines[(ReadRegister(0xB1) >> 2) & 3];
        intFlag = 0;
        pc_.Cli();
        pc_.In(Port(0xE));
        auto saved = pc_.cpu.vectors[line.vector];
        pc_.cpu.vectors[line.vector] = [this, &line] {
            ++intFlag;
            pc_.In(Port(0xE));
            pc_.Out(0x20, std::uint8_t(line.eoi));
            if (line.eoi >> 8) pc_.Out(0xA0, std::uint8_t(line.eoi >> 8));
        };
        std::uint8_t master = pc_.In(0x21);
        std::uint8_t slave = pc_.In(0xA1);
        pc_.Out(0x21, master & line.masterAnd);
        if (line.slaveAnd != 0xFF) pc_.Out(0xA1, slave & line.slaveAnd);
        pc_.Sti();
        for (int i = 0; i < 3; ++i) {
            DspWrite(0xF2);
            // Runs the full count without stopping at an interrupt, so an extra one is counted
            // too.
            for (int countDown = 1000; countDown > 0; --countDown) pc_.CountDownPass();
        }
        // Interrupts stay off while the vector and masks are put back, so none lands in between.
        pc_.Cli();
        pc_.cpu.vectors[line.vector] = saved;
        pc_.Out(0x21, master);
        pc_.Out(0xA1, slave);
        pc_.Sti();
        return intFlag == 3 ? 0 : 1;
    }

    int DmaTest() {
        static constexpr int kChannels[] = {-1, 0, 1, 3};
        static constexpr std::uint16_t kPage[] = {0x87, 0x83, 0x81, 0x82};
        // Row 0 means no channel is set and gives failure code 1 at once; 0x08 gives row 2,
        // channel 1.
        int channel = kChannels[(ReadRegister(0xB2) >> 2) & 3];
        if (channel < 0) return 1;
        for (int exchange = 1; exchange <= 2; ++exchange) {
            pc_.Cli();
            pc_.Out(kPage[channel], std::uint8_t(dmaBuffer >> 16));
            pc_.Out(0x0A, std::uint8_t(4 + channel));
            // Clears the byte flip-flop, so the address and count writes that follow go low byte
            // first.
            pc_.Out(0x0C, 0);
            pc_.Out(0x0B, std::uint8_t(0x44 | channel));
            // 0x9FFEF has gone out as page 0x09 and now follows as 0xEF and 0xFF. The count of 0
            // after it transfers one byte.
            pc_.Out(std::uint16_t(channel * 2), std::uint8_t(dmaBuffer));
            pc_.Out(std::uint16_t(channel * 2), std::uint8_t(dmaBuffer >> 8));
            pc_.Out(std::uint16_t(channel * 2 + 1), 0);
            pc_.Out(std::uint16_t(channel * 2 + 1), 0);
            pc_.Out(0x0A, std::uint8_t(channel));
            pc_.Sti();
            std::uint8_t& buffer = pc_.cpu.memory[dmaBuffer];
            // Zero marks that nothing has arrived and keeps the wait going, so both answers must
            // be non-zero.
            buffer = 0;
            DspWrite(0xE2);
            DspWrite(dmaArgument);
            for (int countDown = 1000; countDown > 0 && buffer == 0; --countDown)
                pc_.CountDownPass();
            // Masking closes the channel before the byte is judged, so a later answer no longer
            // lands.
            pc_.Out(0x0A, std::uint8_t(4 + channel));
            if (buffer != (exchange == 1 ? dmaAnswer1 : dmaAnswer2)) return exchange;
        }
        return 0;
    }

    std::string FifoTest() {
        auto group = [&](std::initializer_list<std::uint8_t> bytes) {
            for (std::uint8_t value : bytes) DspWrite(value);
            DspWrite(0x00);
            DspRead();
        };
        // Bit 0 must be clear at all four checks, with the FIFO full as well as empty.
        auto flag = [&] { return pc_.In(Port(0xC)) & 0x01; };
        DspReset();
        group({0xC6, 0xB8, 0x05});
        if (flag()) return "FIFO Flag for Empty -- Fail";
        for (int i = 0; i < 256; ++i) pc_.Out(Port(0xF), std::uint8_t(i));
        if (flag()) return "FIFO Flag for Full -- Fail";
        group({0xB8, 0x04, 0xB8, 0x07});
        for (int i = 0; i < 256; ++i)
            if (pc_.In(Port(0xF)) != i) return "FIFO RAM Read Test -- Fail";
        if (flag()) return "FIFO Flag Should Be Empty After Read Test -- Fail";
        group({0xB8, 0x04, 0xB8, 0x05});
        // Counts down this time: i and 0xFF - i are never equal, so a byte left from the first
        // fill shows up.
        for (int i = 0; i < 256; ++i) pc_.Out(Port(0xF), std::uint8_t(0xFF - i));
        if (flag()) return "FIFO Flag for Full (2) -- Fail";
        group({0xB8, 0x04, 0xB8, 0x06, 0xB8, 0x07});
        for (int i = 0; i < 256; ++i)
            if (pc_.In(Port(0xF)) != 0xFF - i)
                return "FIFO Flag Should Be Empty After Read Test (2)-- Fail";
        DspReset();
        return "";
    }

    // ---- the connector
    std::string MidiLoopTest() {
        DspReset();
        if (DspRead() != 0xAA) return "ZQ410 Device Fail To Reset";
        pc_.Out(0x201, 0xFF);
        TickDelay(2);
        // Zero means the four axis bits have fallen and the four button bits read closed.
        if (pc_.In(0x201) != 0x00) return "Loop-Back Plug";
        DspWrite(0x34);
        bool good = true;
        for (std::uint8_t value : {0xAA, 0x55, 0x00, 0xFF}) {
            DspWrite(value);
            if (DspRead() != value) good = false;
        }
        DspReset();
        // Checked before the MIDI verdict, so a failed reset is reported even when bytes were
        // wrong as well.
        if (DspRead() != 0xAA) return "Chip Fail To Reset";
        return good ? "" : "MIDI Fail";
    }

    JoystickResult JoystickTest(int passes) {
        JoystickResult result;
        pc_.Out(0x201, 0xFF);
        TickDelay(2);
        if (pc_.In(0x201) != 0) {
            result.plug = "Loop-Back Plug";
            return result;
        }
        int accumulator = 0;
        bool buttonPass = false;
        int passCounter = 0;
        int largest = 0;
        for (int pass = 0; pass < passes; ++pass) {
            // Collects open buttons over the passes, the unjudged early ones included, and is not
            // cleared between them.
            accumulator |= pc_.In(0x201) >> 4;
            struct Entry {
                int count = 0;
                // An unused entry has state 0, so an axis still high when the loop runs out takes
                // its count of 0.
                int state = 0;
            } entries[4];
            int filled = 0;
            pc_.Cli();
            pc_.Out(0x201, 0);
            int previous = 0xF;
            for (int count = 0;;) {
                int state = pc_.In(0x201) & 0x0F;
                if (state != previous) {
                    // Axes dropping at the same read share an entry. Counts 90, 90, 100, 110 fill
                    // three entries with states 0xC, 0x8 and 0, and the search below gives each
                    // axis the first entry where its bit is low.
                    if (filled < 4) entries[filled++] = {count, state};
                    previous = state;
                    if (state == 0) break;
                }
                if (++count >= 999) break;
            }
            pc_.Sti();
            int sum = 0;
            for (int axis = 0; axis < 4; ++axis) {
                int count = 0;
                for (const Entry& entry : entries) {
                    if (!(entry.state & (1 << axis))) {
                        count = entry.count;
                        break;
                    }
                }
                result.counts[axis] = count;
                sum += count;
            }
            if (passCounter++ <= 20) continue;
            if (accumulator == 0 && !buttonPass) {
                result.button = "PASS";
                buttonPass = true;
            } else if (accumulator != 0 && buttonPass) {
                result.button = "FAIL";
            }
            if (!buttonPass) continue;
            int average = sum / 4;
            // Counts 60, 100, 102, 104 average 91 in whole numbers with a tolerance of 18, so 60
            // is below 73 and out of range.
            int tolerance = average * 20 / 100;
            bool inRange = true;
            for (int count : result.counts) {
                // The largest deviation is kept over the judged passes and skips zero counts; once
                // it is above 8, the range test alone decides.
                if (count != 0 && std::abs(count - average) > largest)
                    largest = std::abs(count - average);
                if (count < average - tolerance || count > average + tolerance) inRange = false;
            }
            // Counts 90, 90, 100, 110 average 97 and deviate by up to 13, yet pass because they
            // lie within 78 to 116.
            result.position = largest <= 8 || inRange ? "PASS" : "FAIL";
        }
        return result;
    }

    std::uint16_t Port(int offset) const { return std::uint16_t(base_ + offset); }

    int dspFaults = 0;
    std::uint16_t fixturePort = 0;
    bool noExtender = false;
    std::uint16_t romSum = 0;
    int intFlag = 0;
    std::uint32_t dmaBuffer = 0x9FFEF;  // a stack byte just below a 64 KB boundary
    std::uint8_t dmaArgument = bench::kDmaTestArgument;
    std::uint8_t dmaAnswer1 = bench::kDmaTestAnswer1;
    std::uint8_t dmaAnswer2 = bench::kDmaTestAnswer2;

   private:
    // A true result means a fault: bit 0x10 of the first port should follow what was written to
    // the second.
    bool EchoHighFault() {
        pc_.Out(fixturePort + 1, 1);
        TickDelay(1);
        return !(pc_.In(fixturePort) & 0x10);
    }
    bool EchoLowFault() {
        if (noExtender) return false;
        pc_.Out(fixturePort + 1, 0);
        TickDelay(2);
        return pc_.In(fixturePort) & 0x10;
    }

    TestPc& pc_;
    std::uint16_t base_;
};

}  // namespace bench_test
