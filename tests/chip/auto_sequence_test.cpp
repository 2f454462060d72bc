// A healthy board's whole automatic sequence, port by port, as the board
// cycle runs it: the reset and identification test, then the seven tests
// after it. The script is the sequence the station must make; the check
// names the first access that differs.
#include <gtest/gtest.h>

#include "chip/auto_tests.h"
#include "chip/reset_id_check.h"
#include "chip_bench.h"
#include "port_script.h"
#include "support/virtual_pc.h"

namespace {

// The bench's healthy board at 0x220 with IRQ 7 and DMA 1, straight in the
// PC; the PC's masks as its BIOS left them (B8, 9F); the DMA test's buffer
// byte is the first below the stack's top, 9000:FFEF.
const char kHealthyBoard[] = R"(
; hardware reset and its ready byte
reset
read AA
; device identification: version 4.05, identification 44 5A
write E1
read 04, read 05
write E7
read 44, read 5A
; ROM code checksum: a reset without a read, the block, 33 bytes summed
reset
write FC 01 FE 48 20 00 F9
read ?? x33

; software reset
reset
read AA

; IRQ channel: the select register, the hook with interrupts off, three
; requests each taken at once and ended, the unhook
write C0 B1
read xxxx10xx           ; IRQ 7
interrupts off
in B+E ??               ; drops a request left from before
in 21 B8, in A1 9F
out 21 38, out A1 9F    ; line 7 open, the slave as it was
interrupts on
write F2
interrupts off          ; the handler
in B+E ??, out 20 67
interrupts on
pause >= 1000           ; the 1000 passes
write F2
interrupts off
in B+E ??, out 20 67
interrupts on
pause >= 1000
write F2
interrupts off
in B+E ??, out 20 67
pause >= 1000
out 21 B8, out A1 9F    ; the masks as they were
interrupts on

; DMA channel: the select register, then two exchanges, each programmed
; with interrupts off and masked again when its byte has come
write C0 B2
read xxxx10xx           ; DMA 1
interrupts off
out 83 09               ; page, mask, flip-flop, mode: single, to memory
out 0A 05, out 0C ??, out 0B 45
out 02 EF, out 02 FF    ; address low, high
out 03 00, out 03 00    ; count 0: one byte
out 0A 01
interrupts on
write E2 96
pause < 10              ; the byte came at once: the wait stops
out 0A 05
interrupts off
out 83 09
out 0A 05, out 0C ??, out 0B 45
out 02 EF, out 02 FF
out 03 00, out 03 00
out 0A 01
interrupts on
write E2 96
pause < 10
out 0A 05

; FIFO RAM: four groups of settings, each closed by 00 and a read; the
; flag checked after group A, after each fill and after the first drain
reset
write C6 B8 05 00       ; group A
read ??
in B+C xxxxxxx0
out B+F 00..FF
in B+C xxxxxxx0
write B8 04 B8 07 00    ; group B
read ??
in B+F 00..FF
in B+C xxxxxxx0
write B8 04 B8 05 00    ; group C
read ??
out B+F FF..00
in B+C xxxxxxx0
write B8 04 B8 06 B8 07 00  ; group D
read ??
in B+F FF..00
reset

; initial status: a reset, then the three registers
reset
write C0 A4
read 00
write C0 A5
read F8
write C0 B4
read FF

; speaker: its status before (not judged), on, its status after
write D8
read ??
write D1
write D8
read FF

; mixer: the reset, then all thirteen registers
out B+4 00, out B+5 00
out B+4 04, in B+5 99
out B+4 0A, in B+5 xxx1xxx1
out B+4 0C, in B+5 xxx1xxx1
out B+4 0E, in B+5 xxx1xxx1
out B+4 22, in B+5 99
out B+4 26, in B+5 99
out B+4 28, in B+5 11
out B+4 2E, in B+5 11
out B+4 14, in B+5 99|88
out B+4 32, in B+5 99|88
out B+4 36, in B+5 99|88
out B+4 38, in B+5 11|00
out B+4 3E, in B+5 11|00
)";

TEST(AutomaticSequence, AHealthyBoardGetsExactlyTheSequenceOfTheTests) {
    vpc::VirtualPc pc;
    pc.ConfigureBench(chiptest::BoardInPc());
    pc.Bench().SetTracing(true);
    int resetId = -1, autoTests = -1;
    ASSERT_EQ(pc.Run([&] {
        resetId = ResetIdTest(0);
        autoTests = RunAutoTests(0);
    }),
              vpc::VirtualPc::kReturned);
    EXPECT_EQ(resetId, 0);
    EXPECT_EQ(autoTests, 0);
    std::string difference =
        chiptest::PortScript(kHealthyBoard, chiptest::kBase).Check(pc.Bench().Trace());
    EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace
