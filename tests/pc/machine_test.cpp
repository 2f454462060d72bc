/*
 * Checks a simulated PC from both sides: the free functions of namespace pc do the screen,
 * keyboard, clock, file and memory work, and a VirtualPc object sets the scene and reads back the
 * result. Every test builds its VirtualPc first, because the free functions act on that machine
 * without being handed it. Time is virtual, so waits are measured in simulated microseconds and
 * ticks. Inside a test, pc:: still means the namespace although a local variable is also called
 * pc, since a name before :: is looked up only among namespaces and types.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/pc.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace {

// Binary mode keeps CR, LF and 0x1A exactly as given. The stream is a temporary, so the file is
// flushed and closed before the function returns and can be opened at once.
void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Teletype, WritesAtTheCursorKeepingEachCellsAttribute) {
    vpc::VirtualPc pc;
    // Scrolling by 0 lines blanks the whole window, which leaves attribute 0x47 in all 25 rows of
    // 80 cells for the text to be written over.
    pc::ScrollUp(0, 0x47, 0, 0, 24, 79);
    pc::SetCursorPosition(3, 78);
    pc::ConsoleWrite("ab\rc\nd\be\tf\a");
    EXPECT_EQ(pc.Char(3, 78), 'a');
    EXPECT_EQ(pc.Char(3, 79), 'b');
    EXPECT_EQ(pc.Attr(3, 79), 0x47);
    EXPECT_EQ(pc.Char(4, 0), 'c');       // the wrap after column 79, then CR
    EXPECT_EQ(pc.Char(5, 1), 'e');       // LF keeps the column, BS steps back over d
    EXPECT_EQ(pc.Char(5, 8), 'f');       // the tab ran on to column 8
    EXPECT_EQ(pc.Beeps(), 1);
    EXPECT_EQ(pc.CursorRow(), 5);
    EXPECT_EQ(pc.CursorColumn(), 9);
}

TEST(Teletype, ScrollsTheScreenAtTheBottomRow) {
    vpc::VirtualPc pc;
    pc::SetCursorPosition(24, 0);
    // The line feed on row 24 moves "last" up to row 23 and leaves the cursor on row 24.
    pc::ConsoleWrite("last\r\nnext");
    EXPECT_EQ(pc.Text(23, 0, 4), "last");
    EXPECT_EQ(pc.Text(24, 0, 4), "next");
    EXPECT_EQ(pc.CursorRow(), 24);
}

TEST(Console, GoesToStandardOutputUntilTheScreenStarts) {
    vpc::VirtualPc pc;
    pc::ConsoleWrite("before");
    EXPECT_FALSE(pc.ScreenStarted());
    EXPECT_EQ(pc.RowText(0).substr(0, 6), "      ");
    // Placing the cursor is what starts the screen here; the text written before it never reaches
    // row 0, yet Console() holds both pieces.
    pc::SetCursorPosition(0, 0);
    pc::ConsoleWrite("after");
    EXPECT_EQ(pc.Text(0, 0, 5), "after");
    EXPECT_EQ(pc.Console(), "beforeafter");
}

TEST(Keyboard, BiosAndConsoleReadOneBuffer) {
    vpc::VirtualPc pc;
    pc.Press(pc::key::kEnter);
    pc.Press(pc::key::kDown);
    pc.Type("a");
    EXPECT_TRUE(pc::BiosKeyWaiting(false));
    EXPECT_EQ(pc::BiosReadKey(), pc::key::kEnter);
    EXPECT_EQ(pc::ConsoleReadChar(), 0);      // an extended key: 0, then its scan code
    EXPECT_EQ(pc::ConsoleReadChar(), 0x50);
    EXPECT_EQ(pc::BiosReadKey(), 0x1E61);     // "a" with its scan code
    EXPECT_FALSE(pc::BiosKeyWaiting(false));
}

TEST(Keyboard, AFullBufferDropsTheKeyAndBeeps) {
    vpc::VirtualPc pc;
    // Fifteen keys fit; the sixteenth is the one lost, with one beep.
    for (int i = 0; i < 16; ++i) pc.Type("k");
    EXPECT_EQ(pc.KeysWaiting(), 15u);
    EXPECT_EQ(pc.Beeps(), 1);
}

TEST(Keyboard, AnEmptyPollIdlesToTheNextTickUnlessToldNotTo) {
    vpc::VirtualPc pc;
    std::uint32_t start = pc.Ticks();
    std::uint64_t micros = pc.Micros();
    EXPECT_FALSE(pc::BiosKeyWaiting(false));
    EXPECT_EQ(pc.Micros(), micros);
    EXPECT_FALSE(pc::BiosKeyWaiting());
    EXPECT_EQ(pc.Ticks(), start + 1);
}

// A poll for the second idles to the first tick of the next second, a read
// to its key however long it takes: one idle each, as the host PC sleeps once.
TEST(Keyboard, APollForTheSecondIdlesToTheNextSecondAndAReadToItsKey) {
    vpc::VirtualPc pc;  // at 08:15:30, the start of a second
    // The clock stands 0.4 s into the second, so the poll has to idle about 0.6 s, ending less
    // than one tick past the 1,000,000 microsecond mark.
    pc.AdvanceMicros(400000);
    EXPECT_FALSE(pc::BiosKeyWaitingThisSecond());
    char time[9];
    pc::DosTime(time);
    EXPECT_STREQ(time, "08:15:31");
    EXPECT_LT(pc.Micros(), 1000000 + vpc::kTickMicros);
    pc.op().After(90 * 1000000).Type("k");
    EXPECT_EQ(pc::BiosReadKey(), 0x256B);
    EXPECT_GE(pc.Micros(), 90u * 1000000);
    EXPECT_EQ(pc.Idles(), 2);
}

TEST(Clock, ARepeatedReadIdlesUntilTheNextTickAndReturnsTheOldCount) {
    vpc::VirtualPc pc;
    std::uint32_t first = pc::ReadTickCount();
    EXPECT_EQ(pc::ReadTickCount(), first);   // the rest of the tick spent polling
    EXPECT_EQ(pc.Ticks(), first + 1);
    EXPECT_EQ(pc::ReadTickCount(), first + 1);
    // A one-tick wait, polled as programs poll, lasts at most one tick.
    std::uint64_t before = pc.Micros();
    // This read repeats the count just returned, so it idles to the next tick itself, and the
    // loop's first read already sees start + 1.
    std::uint32_t start = pc::ReadTickCount();
    while (pc::ReadTickCount() != start + 1) {
    }
    EXPECT_LE(pc.Micros() - before, vpc::kTickMicros + 1);
}

TEST(Clock, DosDateAndTimeFollowVirtualTime) {
    vpc::VirtualPc pc;
    // One second before the year ends, so a single second carries through every field of date and
    // time and also brings the tick count back to 0 at midnight.
    pc.SetDateTime(1990, 12, 31, 23, 59, 59);
    char date[9], time[9];
    pc::DosDate(date);
    pc::DosTime(time);
    EXPECT_STREQ(date, "12/31/90");
    EXPECT_STREQ(time, "23:59:59");
    pc.AdvanceMicros(1000000);
    pc::DosDate(date);
    pc::DosTime(time);
    EXPECT_STREQ(date, "01/01/91");
    EXPECT_STREQ(time, "00:00:00");
    EXPECT_EQ(pc.Ticks(), 0u);
}

TEST(DosFiles, TextModeTranslatesLineEndsAndStopsAtControlZ) {
    vpc::VirtualPc pc;
    WriteHostFile("t.txt", std::string("a\r\nb\rc\x1A" "d", 7));
    pc::DosFile* file = pc::OpenFile("T.TXT", "r");   // found whatever the case
    ASSERT_NE(file, nullptr);
    std::string read;
    // ReadByte gives a negative value at the end, so c must be an int: a zero byte would not stop
    // the loop.
    for (int c; (c = pc::ReadByte(file)) >= 0;) read += char(c);
    EXPECT_TRUE(pc::CloseFile(file));
    EXPECT_EQ(read, "a\nb\rc");

    file = pc::OpenFile("t.txt", "rb");
    read.clear();
    for (int c; (c = pc::ReadByte(file)) >= 0;) read += char(c);
    pc::CloseFile(file);
    EXPECT_EQ(read, std::string("a\r\nb\rc\x1A" "d", 7));
}

TEST(DosFiles, WritingInTextModeStoresCrLfAndFindsSubdirectoriesByDosPath) {
    vpc::VirtualPc pc;
    pc::DosFile* file = pc::OpenFile(".\\TMP\\out.txt", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(pc::WriteText(file, "one\ntwo"));
    EXPECT_TRUE(pc::CloseFile(file));
    EXPECT_EQ(vpc::FileBytes("tmp/out.txt"), "one\r\ntwo");
    file = pc::OpenFile(".\\tmp\\out.txt", "a");
    pc::WriteText(file, "\n");
    pc::CloseFile(file);
    EXPECT_EQ(vpc::FileBytes("tmp/out.txt"), "one\r\ntwo\r\n");
}

TEST(DosFiles, AReplacementThatFailsLeavesTheOldFileWhole) {
    vpc::VirtualPc pc;
    WriteHostFile("config/keep.txt", "old contents");
    // Room for 4 of the 12 new bytes: opening still succeeds, and the failure shows in both the
    // write and the close.
    pc.FillDiskAfter(4);
    pc::DosFile* file = pc::OpenFile(".\\config\\keep.txt", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(pc::WriteText(file, "new contents"));
    EXPECT_FALSE(pc::CloseFile(file));
    EXPECT_EQ(vpc::FileBytes("config/keep.txt"), "old contents");
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("config"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DosFiles, NoDirectoryIsEverCreated) {
    vpc::VirtualPc pc;
    EXPECT_EQ(pc::OpenFile(".\\nodir\\x.txt", "w"), nullptr);
    EXPECT_EQ(pc::OpenFile(".\\nodir\\x.txt", "a"), nullptr);
    EXPECT_EQ(pc::OpenFile(".\\nodir\\x.txt", "r"), nullptr);
}

TEST(Memory, StackBytesLieInConventionalMemoryAtTheirFarAddress) {
    vpc::VirtualPc pc;
    pc.SetStackPointer({0x1FFF, 0x0010});
    {
        // One byte below 1FFF:0010 is 1FFF:000F, linear 0x1FFF0 + 0xF = 0x1FFFF. The inner block
        // ends the buffer's life, which puts the stack pointer back to 0x0010.
        pc::StackBytes buffer(1);
        EXPECT_EQ(pc::Linear(buffer.Address()), 0x1FFFFu);
        buffer[0] = 0x5A;
        EXPECT_EQ(pc.Memory()[0x1FFFF], 0x5A);
    }
    EXPECT_EQ(pc.StackPointer().offset, 0x0010);
}

}  // namespace
