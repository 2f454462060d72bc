/*
 * Runs ResetIdTest on a virtual PC whose board answers with chosen version and ID bytes, and
 * judges it by its return value, the marks on the screen and the global fail flags. Faults go into
 * the configuration before ConfigureBench takes it, and the test runs inside pc.Run, handing its
 * result back through a captured variable.
 */
#include "chip/reset_id_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "chip/auto_tests.h"
#include "chip/dsp.h"
#include "chip_bench.h"
#include "support/virtual_pc.h"

namespace {

using chiptest::BoardInPc;
using chiptest::kMarkColumn;
using chiptest::SetFault;

struct IdCase {
    const char* label;
    int major;
    int id1;
    int id2;
    bool passes;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.label;
}

// Each sign of a ZQ410 alone, and near misses of all three together.
const IdCase kIdCases[] = {
    {"FirstIdByteAlone", 2, 0x44, 0x00, true},
    {"SecondIdByteUpperNibbleAlone", 2, 0x00, 0x5F, true},
    {"VersionThreeAlone", 3, 0x00, 0x4F, true},
    {"VersionAboveThreeAlone", 0xFF, 0x45, 0x60, true},
    {"NearMissesOfAllThree", 2, 0x43, 0x4F, false},
    {"OtherNearMisses", 0, 0x45, 0x60, false},
};

class Identification : public testing::TestWithParam<IdCase> {};

TEST_P(Identification, PassesOnAnyOneSignOfTheChip) {
    const IdCase& c = GetParam();
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    SetFault(config, "version_major", c.major);
    SetFault(config, "id_byte1", c.id1);
    SetFault(config, "id_byte2", c.id2);
    pc.ConfigureBench(config);
    chiptest::PrepareTestScreen();
    int result = -1;
    ASSERT_EQ(pc.Run([&] { result = ResetIdTest(0); }), vpc::VirtualPc::kReturned);

    EXPECT_EQ(result, c.passes ? 0 : 0x02);
    EXPECT_EQ(pc.Char(7, kMarkColumn), 0xFB);
    // A failed identification ends the test at row 8: OtherNearMisses gives X with attribute 0x47
    // there and leaves row 9 untouched, while a pass marks rows 8 and 9 with 0xFB. Row 10 stays
    // untouched either way.
    EXPECT_EQ(pc.Char(8, kMarkColumn), c.passes ? 0xFB : 'X');
    EXPECT_EQ(pc.Attr(8, kMarkColumn), c.passes ? 0x07 : 0x47);
    EXPECT_EQ(pc.Char(9, kMarkColumn), c.passes ? 0xFB : chiptest::kUntouchedMark);
    EXPECT_EQ(pc.Char(10, kMarkColumn), chiptest::kUntouchedMark);
    // The failing cases leave these flags at 0 too.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gwItemFail[i], 0) << "flag " << i;
}

INSTANTIATE_TEST_SUITE_P(Station, Identification, testing::ValuesIn(kIdCases),
                         [](const testing::TestParamInfo<IdCase>& info) {
                             return std::string(info.param.label);
                         });

// The count the fifth time-out is judged by starts from this board's test.
TEST(ResetIdTest, CountsOnlyItsOwnWriteTimeOuts) {
    vpc::VirtualPc pc;
    bench::BenchConfig config = BoardInPc();
    SetFault(config, "busy_always", 1);
    pc.ConfigureBench(config);
    int result = -1;
    int code = pc.Run([&] {
        gwDspFaults = 4;  // left by the board before
        result = ResetIdTest(0);
    });
    // Had the 4 stayed, the first time-out would be the fifth, which stops the program, and Run
    // would not give kReturned.
    EXPECT_EQ(code, vpc::VirtualPc::kReturned);
    EXPECT_EQ(result, 0x02);
    EXPECT_EQ(gwDspFaults, 2);  // the version and identification queries
}

}  // namespace
