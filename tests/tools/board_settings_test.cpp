/*
 * Feeds raw file bytes to the board settings parser and checks the words it finds and the lines
 * that describe them. The bytes are first taken as DOS text mode takes them, 0D 0A becoming 0A and
 * 1A ending the data, and the rest is paired into words, low byte first. The number of whole words
 * read decides which values mean anything, both for the checks here and for the description.
 */
#include "board_settings.h"

#include <gtest/gtest.h>

#include "process.h"

namespace {

using zqtools::BoardSettings;
using Bytes = std::vector<std::uint8_t>;

struct SettingsCase {
    const char* name;
    Bytes file;
    int wordsRead;
    // Compared just as far as wordsRead reaches; beyond that the zeros in the table are fillers.
    std::uint16_t ioBase, dma, irq;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReadsAsDosTextMode) {
    const SettingsCase& c = GetParam();
    BoardSettings settings = zqtools::ParseBoardSettings(c.file);
    EXPECT_TRUE(settings.opened);
    EXPECT_EQ(settings.wordsRead, c.wordsRead);
    if (c.wordsRead >= 1) {
        EXPECT_EQ(settings.ioBase(), c.ioBase);
    }
    if (c.wordsRead >= 2) {
        EXPECT_EQ(settings.dmaChannel(), c.dma);
    }
    if (c.wordsRead >= 3) {
        EXPECT_EQ(settings.irq(), c.irq);
    }
}

// The double carriage return shows the order of the steps: in 20 02 0D 0D 0A 00 the first 0D stays
// and the second goes with the line feed, leaving 20 02 0D 0A 00. That is 0220h, 0A0Dh and an odd
// byte that makes no word, so two words are read.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SettingsFile,
    testing::Values(
        SettingsCase{
            "Default", {0x20, 0x02, 0x01, 0x00, 0x07, 0x00, 0, 0, 0, 0, 0, 0}, 6, 0x220, 1, 7},
        // A text-mode writer stores IRQ 10 (0x000A) as 0D 0A 00.
        SettingsCase{"IrqTenWithCarriageReturn",
                     {0x30, 0x02, 0x03, 0x00, 0x0D, 0x0A, 0x00, 0, 0, 0, 0, 0, 0},
                     6,
                     0x230,
                     3,
                     10},
        SettingsCase{
            "IrqTenPlain", {0x40, 0x02, 0x00, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0}, 6, 0x240, 0, 10},
        // Ctrl-Z ends the data: only the I/O base is there.
        SettingsCase{"CtrlZEndsTheData",
                     {0x50, 0x02, 0x1A, 0x00, 0x07, 0x00, 0, 0, 0, 0, 0, 0},
                     1,
                     0x250,
                     0,
                     0},
        // A carriage return without a line feed is an ordinary byte.
        SettingsCase{"LoneCarriageReturn", {0x20, 0x02, 0x0D, 0x00, 0x05, 0x00}, 3, 0x220, 13, 5},
        SettingsCase{
            "CarriageReturnTwice", {0x20, 0x02, 0x0D, 0x0D, 0x0A, 0x00}, 2, 0x220, 0x0A0D, 0},
        SettingsCase{"Empty", {}, 0, 0, 0, 0},
        SettingsCase{"OddByteLeftOver", {0x20, 0x02, 0x01}, 1, 0x220, 0, 0}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Four bytes make two words, 260h and 2. Both are outside the station's choices and are marked so,
// while the IRQ was not read at all and shows as a question mark.
TEST(SettingsDescription, MarksMissingAndUnknownValues) {
    BoardSettings settings = zqtools::ParseBoardSettings({0x60, 0x02, 0x02, 0x00});
    std::vector<std::string> lines = zqtools::DescribeBoardSettings(settings, "hardware.zel");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Board settings (hardware.zel): I/O base 260h (unknown), DMA 2 (unknown), IRQ ?");
    EXPECT_NE(lines[1].find("short: 2 of 6"), std::string::npos) << lines[1];
}

TEST(SettingsDescription, MissingFileIsReportedNotFatal) {
    toolstest::TempFolder folder;
    BoardSettings settings = zqtools::ReadBoardSettings(folder / "hardware.zel");
    EXPECT_FALSE(settings.opened);
    std::vector<std::string> lines = zqtools::DescribeBoardSettings(settings, "hardware.zel");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Warning: cannot read hardware.zel: No such file or directory.");
    // Below 80 characters a line fits on one row of an 80-column screen without wrapping.
    for (const std::string& line : lines) EXPECT_LT(line.size(), 80u);
}

}  // namespace
