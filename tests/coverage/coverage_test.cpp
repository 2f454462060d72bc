// Each fault of the bench is caught by the row of the station's tests that
// should catch it and lands in the lot count that row feeds, or is listed as
// not detectable by design with the reason; the docs hold the table as the
// coverage program prints it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "coverage/fault_coverage.h"
#include "support/file_bytes.h"

namespace coverage {
// Stands in namespace coverage because gtest finds PrintTo by argument-dependent lookup; a failing
// case is then reported by its label and not as a dump of bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.Label();
}
}  // namespace coverage

namespace {

using coverage::Cases;
using coverage::FaultCase;
using coverage::Outcome;

const char kReset[] = "H/W Reset Test (row 7)";
const char kDeviceId[] = "Device ID Check (row 8)";
const char kSoftReset[] = "S/W Reset Test (row 10)";
const char kIrq[] = "IRQ Channel Check (row 11)";
const char kDma[] = "DMA Channel Check (row 12)";
const char kFifo[] = "FIFO RAM Test (row 13)";
const char kStatus[] = "Initial Status Check (row 14)";
const char kSpeaker[] = "Speaker On/Off Test (row 15)";
const char kMixer[] = "MIXER Registers Check (row 16)";
// Rows 7 and 8 feed no item of their own: a board caught there, as with no_reply = yes, counts as
// failed and nothing more.
const char kFailedOnly[] = "failed only";
const char kAborted[] = "Test Aborted! Chip's not ready for write.";
// Shared by the joystick and MIDI screens, so the count does not tell which of them failed; the
// row and the shown text do.
const char kOperatorFail[] = "item 9 operator's fail (Int)";
const char kPlugBad[] = "The Loop-Back Plug Is BAD or Un-plug";
// When both screens report, each message carries its screen's name and a semicolon parts them.
const char kBothPlugsBad[] =
    "joystick: The Loop-Back Plug Is BAD or Un-plug; MIDI: The Loop-Back Plug Is BAD or Un-plug";
const char kPositionFail[] = "LOOP-BACK TEST: Button PASS, LOOP-BACK TEST: Position FAIL";

// Identification passes on any one of its three conditions.
const char kIdByOthers[] =
    "the identification passes when any one of id_byte1 = 0x44, id_byte2 = 0x5n and "
    "version_major >= 3 holds: one wrong byte leaves the other two (all three wrong are "
    "caught by Device ID Check)";

// The label is the key and must equal FaultCase::Label() to the letter. The row is "none" when the
// board passes in spite of the fault. An empty shown text is compared like the others, so a
// message that turns up there fails the case.
struct Expected {
    const char* label;
    const char* row;
    const char* shown;
    const char* count;
    const char* notDetectable = nullptr;  // the reason, when no test can catch it
};

// Some faults come in pairs that pin a limit from both sides: irq_late_micros = 1000 passes and
// 1001 fails with gwIntFlag = 2; dma_late_micros = 1001 passes and 1002 fails. When a fault
// strikes also decides the row: reset_reply = 0x00 is caught in row 7, but with reset_reply_from =
// 3 it gets past that row and is caught in row 10. Labels must be distinct, because ExpectedFor
// stops at the first match.
const Expected kExpected[] = {
    {"none: a healthy board", "none", "", "passed"},
    {"reset_reply = 0x00", kReset, "", kFailedOnly},
    {"reset_reply = 0x00, reset_reply_from = 3", kSoftReset, "", "item 0 S/W reset (rst)"},
    {"no_reply = yes", kReset, "", kFailedOnly},
    // Every other byte times out: the fifth time-out, in the ROM read,
    // ends the program.
    {"busy_polls = 10", "fatal stop during ROM Code Checksum Test (row 9), exit code 1", kAborted,
     "not counted"},
    {"busy_always = yes", kDeviceId, "", kFailedOnly},
    {"version_major = 0x02", "none", "", "passed", kIdByOthers},
    {"version_minor = 0x00", "none", "", "passed",
     "the second byte of the version reply is read and not used"},
    {"id_byte1 = 0x00", "none", "", "passed", kIdByOthers},
    {"id_byte2 = 0x00", "none", "", "passed", kIdByOthers},
    {"version_major = 0x02, id_byte1 = 0x00, id_byte2 = 0x00", kDeviceId, "", kFailedOnly},
    {"rom_bad_byte = 1", "none", "", "passed",
     "the ROM checksum has no expected value: the 33 bytes are summed and the row always passes"},
    {"register_a4 = 0x01", kStatus, "", "item 4 initial status (src)"},
    {"register_a5 = 0x00", kStatus, "", "item 4 initial status (src)"},
    {"register_b4 = 0x00", kStatus, "", "item 4 initial status (src)"},
    {"speaker_stuck_off = yes", kSpeaker, "", "item 5 speaker (spk)"},
    {"irq_none = yes", kIrq, "gwIntFlag = 0", "item 1 IRQ (ini)"},
    {"irq_drop = 1", kIrq, "gwIntFlag = 2", "item 1 IRQ (ini)"},
    {"irq_extra = 1", kIrq, "gwIntFlag = 4", "item 1 IRQ (ini)"},
    {"dma_no_request = yes", kDma, "DMA Test Fail = 1", "item 2 DMA (f/f)"},
    {"dma_bad_answer = 1", kDma, "DMA Test Fail = 1", "item 2 DMA (f/f)"},
    {"dma_bad_answer = 2", kDma, "DMA Test Fail = 2", "item 2 DMA (f/f)"},
    {"fifo_drop_byte = 1", kFifo, "FIFO RAM Read Test -- Fail", "item 3 FIFO RAM (reg)"},
    {"fifo_drop_byte = 257", kFifo, "FIFO Flag Should Be Empty After Read Test (2)-- Fail",
     "item 3 FIFO RAM (reg)"},
    {"fifo_alter_byte = 1", kFifo, "FIFO RAM Read Test -- Fail", "item 3 FIFO RAM (reg)"},
    {"fifo_flag_stuck = yes", kFifo, "FIFO Flag for Empty -- Fail", "item 3 FIFO RAM (reg)"},
    {"fifo_flag_stuck_after = 256", kFifo, "FIFO Flag for Full -- Fail", "item 3 FIFO RAM (reg)"},
    {"fifo_flag_stuck_after = 512", kFifo, "FIFO Flag Should Be Empty After Read Test -- Fail",
     "item 3 FIFO RAM (reg)"},
    {"fifo_flag_stuck_after = 768", kFifo, "FIFO Flag for Full (2) -- Fail",
     "item 3 FIFO RAM (reg)"},
    {"mixer_register = 0x04", kMixer, "", "item 6 mixer (inG)"},
    {"mixer_value = 0x55", "none", "", "passed",
     "only the register that mixer_register names reads it; with none named, every register "
     "reads right (with one named, MIXER Registers Check catches it)"},
    {"mixer_register = 0x38, mixer_value = 0x88", kMixer, "", "item 6 mixer (inG)"},
    {"slot_no_power = yes", "power-on prompt", "Power_on of test fixture has failed.",
     "not counted"},
    {"slot_stays_powered = yes", "label prompt", "Slot still powered: do not remove the board.",
     "passed"},
    {"buttons_open = 0x01", "joystick and MIDI screens", kBothPlugsBad, kOperatorFail},
    {"buttons_open = 0x01, buttons_open_from = when Button PASS shows", "joystick and MIDI screens",
     "joystick: LOOP-BACK TEST: Button FAIL, LOOP-BACK TEST: Position PASS; "
     "MIDI: The Loop-Back Plug Is BAD or Un-plug",
     kOperatorFail},
    {"joy1_x_micros = none", "joystick and MIDI screens", kBothPlugsBad, kOperatorFail},
    {"joy1_y_micros = 600", "joystick screen", kPositionFail, kOperatorFail},
    {"joy2_x_micros = 600", "joystick screen", kPositionFail, kOperatorFail},
    {"joy2_y_micros = 600", "joystick screen", kPositionFail, kOperatorFail},
    {"midi_lost_bits = 0x01", "MIDI screen", "The MIDI PORT Test -- Fail", kOperatorFail},
    // Late, part way or elsewhere.
    // Four time-outs in the ROM read, then the automatic tests' fresh four; the
    // fifth strikes in the IRQ test with its line hooked.
    {"busy_from = 6", "fatal stop during IRQ Channel Check (row 11), exit code 1", kAborted,
     "not counted"},
    {"busy_from = 17", kDma, "DMA Test Fail = 1", "item 2 DMA (f/f)"},
    {"busy_from = 51", "fatal stop on the MIDI screen, exit code 1", kAborted, "not counted"},
    {"busy_from = 52", "MIDI screen", "The MIDI PORT Test -- Fail", kOperatorFail},
    {"irq_late_micros = 1000", "none", "", "passed",
     "each interrupt comes within the 1000 passes of 1 us that the IRQ test waits after its "
     "0xF2: in time, and counted (1001 is caught by IRQ Channel Check)"},
    {"irq_late_micros = 1001", kIrq, "gwIntFlag = 2", "item 1 IRQ (ini)"},
    {"dma_late_micros = 1001", "none", "", "passed",
     "the byte comes after the DMA test's 1000 passes of 1 us but before its channel is masked "
     "again: in time (1002 is caught by DMA Channel Check)"},
    {"dma_late_micros = 1002", kDma, "DMA Test Fail = 1", "item 2 DMA (f/f)"},
    {"irq_other_line = 5", kIrq, "gwIntFlag = 0", "item 1 IRQ (ini)"},
    {"dma_other_channel = 3", kDma, "DMA Test Fail = 1", "item 2 DMA (f/f)"},
    {"midi_mode_ignored = yes", "MIDI screen", "The MIDI PORT Test -- Fail", kOperatorFail},
    {"mixer_no_reset = yes", kMixer, "", "item 6 mixer (inG)"},
    {"midi_lost_from = 1", "MIDI screen", "The MIDI PORT Test -- Fail", kOperatorFail},
};

// Compares the texts, not the pointers. The result points into the static table and so stays
// valid; it is null for an unknown label and must be checked before use.
const Expected* ExpectedFor(const std::string& label) {
    for (const Expected& e : kExpected)
        if (label == e.label) return &e;
    return nullptr;
}

// Keeps three lists in step without running a board: the bench's fault table, Cases() and
// kExpected. A fault added to the bench fails here until it has a case, and a new case until it
// has a row in kExpected.
TEST(FaultCoverage, EveryFaultOfTheBenchHasACaseAndEveryCaseAnExpectedRow) {
    std::vector<FaultCase> cases = Cases();
    for (const bench::FaultInfo& info : bench::FaultTable()) {
        bool found = false;
        for (const FaultCase& c : cases)
            found = found || (c.fault && std::strcmp(c.fault, info.name) == 0 && HasCase(c));
        EXPECT_TRUE(found) << info.name << " has no case";
    }
    for (const FaultCase& c : cases)
        EXPECT_NE(ExpectedFor(c.Label()), nullptr) << c.Label() << " has no expected row";
    // The other direction: EachFault never looks up a row left over from a renamed or removed
    // case, so it is caught here.
    for (const Expected& e : kExpected) {
        bool found = false;
        for (const FaultCase& c : cases) found = found || c.Label() == e.label;
        EXPECT_TRUE(found) << e.label << " is expected but has no case";
        // A fault the tests miss is listed with its reason, and only then.
        bool missed = std::strcmp(e.row, "none") == 0;
        // The healthy board also has the row "none", but there is no fault to explain, so it needs
        // no reason.
        bool healthy = std::strcmp(e.label, "none: a healthy board") == 0;
        // The equality works both ways: irq_late_micros = 1000 is missed and has a reason, 1001 is
        // caught and has none. A missed fault without a reason fails, and so does a caught one
        // with a reason.
        EXPECT_EQ(missed && !healthy, e.notDetectable != nullptr) << e.label;
    }
}

class EachFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EachFault, IsCaughtByTheRowThatShouldCatchIt) {
    const FaultCase& c = GetParam();
    const Expected* expected = ExpectedFor(c.Label());
    // Has to end the test, since the lines below read through the pointer.
    ASSERT_NE(expected, nullptr) << c.Label();
    Outcome outcome = coverage::RunCase(c);
    // Clean does not mean exit code 0: cases whose row is a fatal stop with exit code 1, such as
    // busy_from = 51, must be clean too.
    EXPECT_TRUE(outcome.clean) << "exit code " << outcome.exitCode;
    EXPECT_EQ(outcome.row, expected->row);
    EXPECT_EQ(outcome.shown, expected->shown);
    EXPECT_EQ(outcome.count, expected->count);
}

// gtest wants parameter names of letters, digits and underscores, without duplicates. At index 5,
// "irq_drop = 1" would become 5_irq_drop___1; the index keeps names apart when the replacing, or
// the cut to 60 characters, makes two labels alike.
std::string TestName(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string name;
    // The cast is needed because isalnum is undefined for a negative char.
    for (char c : info.param.Label()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return std::to_string(info.index) + "_" + name.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(FaultCoverage, EachFault, ::testing::ValuesIn(Cases()), TestName);

// Runs the cases again instead of relying on EachFault's outcomes, so it also works when run
// alone. The outcomes must stay in the order of the cases, as Table gets the two lists side by
// side.
TEST(FaultCoverage, TheDocsHoldTheTableAsPrinted) {
    std::vector<FaultCase> cases = Cases();
    std::vector<Outcome> outcomes;
    for (const FaultCase& c : cases) outcomes.push_back(coverage::RunCase(c));
    std::string table = coverage::Table(cases, outcomes);
    std::string doc = vpc::FileBytes(ZQ_COVERAGE_DOC);
    // Between its markers the page holds the table and nothing else: no line
    // that the program, or a run of it, said elsewhere.
    const std::string start = "<!-- the table: made by scripts/fault-coverage --update -->\n";
    const std::string end = "<!-- end of the table -->\n";
    std::size_t from = doc.find(start), to = doc.find(end);
    // Markers in the wrong order are refused as well, since to - from would otherwise wrap round
    // to a huge length.
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to)
        << ZQ_COVERAGE_DOC << " lacks the markers of its table";
    // Skips the marker and its newline, so the comparison begins at the table's first character.
    // This has to follow the check above, because adding to npos would wrap to a small position.
    from += start.size();
    EXPECT_EQ(doc.substr(from, to - from), table)
        << ZQ_COVERAGE_DOC << " does not hold the table scripts/fault-coverage prints";
    // Searches the whole page, not just the table, for the label in backquotes, a colon and the
    // reason word for word. Rewording a reason in kExpected therefore means changing the page too,
    // and a reason wrapped over two lines there would not be found.
    for (const Expected& e : kExpected) {
        if (!e.notDetectable) continue;
        EXPECT_NE(doc.find(std::string("`") + e.label + "`: " + e.notDetectable), std::string::npos)
            << "the docs give no reason for " << e.label;
    }
}

}  // namespace
