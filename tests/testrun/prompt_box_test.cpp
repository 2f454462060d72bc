#include "testrun/prompt_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/hardware_file.h"
#include "pc/machine.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "testrun/station_setup.h"

namespace {

// Ask appends to both vectors, so each call needs a fresh one. A single look gives 8 rows and 71
// attributes.
struct Shown {
    std::vector<std::string> rows;  // rows 11 to 18 while the box is open
    std::vector<int> attributes;    // of row 12, columns 5 to 75
};

// Opens a box and answers it with the keys, each typed on its own tick.
int Ask(vpc::VirtualPc& pc, int mode, int attribute, const std::vector<pc::Word>& keys,
        Shown* shown = nullptr, pc::Word joystick = 0, const char* message1 = " First message line",
        const char* message2 = " Second message line") {
    // Queued even when nothing is to be recorded, because the keys after it must wait until the
    // box is open.
    pc.op().When("Message Box").Do([shown](vpc::VirtualPc& pc) {
        if (shown == nullptr) return;
        for (int row = 11; row <= 18; ++row) shown->rows.push_back(pc.RowText(row));
        for (int column = 5; column <= 75; ++column)
            shown->attributes.push_back(pc.Attr(12, column));
    });
    for (pc::Word key : keys) pc.op().AfterTicks(1).Press(key);
    int code = -1;
    pc.Run([&] {
        testrun::StartStation();
        // Set after StartStation and before the box is drawn, since the verdict legend depends on
        // it.
        gwJoyMidiTest = joystick;
        code = AskOperator(message1, message2, mode, attribute);
    });
    return code;
}

pc::Word Key(char c) {
    return pc::key::ForChar(c);
}

TEST(PromptBox, EachModeTakesOnlyItsKeysAndGivesTheirCodes) {
    // The codes do not follow the digits: in the verdict mode 0, 2, +, 1, 3 and 4 give 7, 8, 9,
    // 10, 11 and 13. The same key can also mean different things, as 7 is dropped there but gives
    // 1 in the label mode.
    struct Case {
        int mode;
        std::vector<pc::Word> keys;  // the last one is the first the mode takes
        int code;
    } cases[] = {
        {kModeContinue, {Key('7'), pc::key::kEnter, pc::key::kDown, Key('0'), pc::key::kSpace}, 1},
        {kModeVerdict, {Key('7'), Key(' '), Key('0')}, 7},
        {kModeVerdict, {Key('9'), Key('2')}, 8},
        {kModeVerdict, {Key('-'), Key('+')}, 9},
        {kModeVerdict, {pc::key::kEnter, Key('1')}, 10},
        // Alt+1, Alt+0 and Ctrl+J are dropped.
        {kModeVerdict, {0x7800, 0x8100, 0x240A, Key('3')}, 11},
        {kModeVerdict, {Key('4')}, 13},  // also without the joystick option
        {kModeLabel, {Key('0'), Key(' '), Key('7')}, 1},
        {kModeLabel, {Key('8')}, 2},
        {kModeLabel, {Key('9')}, 3},
        {kModeLabel, {Key('x'), pc::key::kLeft, Key('X')}, 4},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        int code = Ask(pc, c.mode, 0x70, c.keys);
        EXPECT_EQ(code, c.code) << "mode " << c.mode;
        // Keys the mode refuses must be consumed, not left for the next prompt. Had an earlier key
        // closed the box, the rest of the script would not be done.
        EXPECT_EQ(pc.KeysWaiting(), 0u);
        EXPECT_TRUE(pc.op().Done());
        EXPECT_EQ(pc.RowText(24), std::string(80, ' ')) << "no Esc line without Esc";
    }
}

// With serial numbers on, a scanned serial at a box (its keys all at once)
// answers nothing, where its digits would pass the board and close the lot;
// a key pressed alone then answers. Without them the box is as it was.
TEST(PromptBox, AScanAnswersNothingWhenSerialsAreAsked) {
    struct Case {
        pc::Word serials;
        int mode;
        int code;  // the burst's "0" or "8", or the lone key's
    } cases[] = {{0, kModeVerdict, 7}, {1, kModeVerdict, 10}, {0, kModeLabel, 2},
                 {1, kModeLabel, 1}};
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        const char lone = c.mode == kModeVerdict ? '1' : '7';
        pc.op().When("Message Box").Type("SN-0815\r").AfterTicks(10).Press(Key(lone));
        int code = -1;
        std::string line;
        pc.Run([&] {
            testrun::StartStation();
            gwSerialNumbers = c.serials;
            code = AskOperator(" First message line", " Second message line", c.mode, 0x70);
            line = pc.RowText(24);
        });
        EXPECT_EQ(code, c.code) << "serials " << c.serials << ", mode " << c.mode;
        EXPECT_EQ(line.find("answer nothing") != std::string::npos, c.serials != 0) << line;
        if (c.serials != 0) {
            EXPECT_EQ(pc.KeysWaiting(), 0u);
            EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
        }
    }
}

// The q before Esc shows that an ordinary key neither closes the box nor brings up the line.
TEST(PromptBox, EscInAnyModeGives999AndLeavesTheLineBelowTheBox) {
    for (int mode : {kModeContinue, kModeVerdict, kModeLabel}) {
        vpc::VirtualPc pc;
        int code = Ask(pc, mode, 0x47, {Key('q'), pc::key::kEscape});
        EXPECT_EQ(code, 999) << mode;
        EXPECT_EQ(pc.Text(24, 3, 11), "you hit Esc") << mode;
        // The line has its own attribute across columns 3 to 74, not the 0x47 the box was given.
        for (int column = 3; column <= 74; ++column) EXPECT_EQ(pc.Attr(24, column), 0x70);
    }
}

TEST(PromptBox, ShowsTheMessagesAndTheLegendOfItsModeInOneAttribute) {
    struct Case {
        int mode;
        pc::Word joystick;
        int attribute;
        pc::Word answer;
        int column;                       // of the legend
        std::vector<std::string> legend;  // rows 14 to 17, "" for none
    } cases[] = {
        {kModeContinue, 0, 0x47, pc::key::kSpace, 30, {" (Space_Bar) Continue ", "", "", ""}},
        {kModeVerdict,
         1,
         0x70,
         Key('0'),
         16,
         {"", " (0) Pass                (1) Re-Test",
          " (2) Repeat from Play    (3) Repeat record & play",
          " (+) Fail                (4) Joystick"}},
        {kModeVerdict,
         0,
         0x70,
         Key('0'),
         16,
         {"", " (0) Pass                (1) Re-Test",
          " (2) Repeat from Play    (3) Repeat record & play", " (+) Fail                "}},
        {kModeLabel,
         0,
         0x2F,
         Key('7'),
         30,
         {"", " (7) Next Board ", " (8) Next Lot ", " (9) End Of Job "}},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        Shown shown;
        Ask(pc, c.mode, c.attribute, {c.answer}, &shown, c.joystick);
        // The checks below index up to rows[7]. Index i is screen row 11 + i: the messages are at
        // 1 and 2, the legend at 3 to 6.
        ASSERT_EQ(shown.rows.size(), 8u);
        // 1 + 27 + 13 + 29 + 1 makes the 71 columns from 5 to 75.
        const std::string frameTop =
            "\xC9" + std::string(27, '\xCD') + " Message Box " + std::string(29, '\xCD') + "\xBB";
        EXPECT_EQ(shown.rows[0].substr(5, 71), frameTop);
        // Columns 5 to 75: the frame, the text, blanks, the frame.
        auto boxRow = [](int column, const std::string& text) {
            std::string row = "\xBA" + std::string(69, ' ') + "\xBA";
            // A legend at column 30 lands at offset 25 of the row. An empty text replaces nothing
            // and so expects a blank row between the frame sides.
            row.replace(std::size_t(column - 5), text.size(), text);
            return row;
        };
        EXPECT_EQ(shown.rows[1].substr(5, 71), boxRow(6, " First message line"));
        EXPECT_EQ(shown.rows[2].substr(5, 71), boxRow(6, " Second message line"));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shown.rows[3 + i].substr(5, 71), boxRow(c.column, c.legend[i]))
                << "mode " << c.mode << " row " << 14 + i;
        }
        EXPECT_EQ(shown.rows[7].substr(5, 71), "\xC8" + std::string(69, '\xCD') + "\xBC");
        for (int attribute : shown.attributes) EXPECT_EQ(attribute, c.attribute);
    }
}

TEST(PromptBox, PutsBackTheCharactersThatWereUnderIt) {
    vpc::VirtualPc pc;
    std::vector<std::string> before;
    pc.op().When("Message Box").AfterTicks(1).Press(pc::key::kSpace);
    pc.Run([&] {
        testrun::StartStation();
        for (int row = 0; row < 25; ++row) {
            std::string text;
            // Neighbouring cells differ both across and down, so text put back one row or column
            // off is noticed. Row 11, column 5 holds Q.
            for (int column = 0; column < 80; ++column) text += char('A' + (row + column) % 26);
            PutText(row, 0, text.c_str(), 0x1F);
            // Written cell by cell so that the pattern is sure to reach columns 75 to 79; the
            // right side of the frame stands in column 75.
            for (int column = 75; column < 80; ++column) PutCell(row, column, text[column], 0x1F);
        }
        for (int row = 0; row < 25; ++row) before.push_back(pc.RowText(row));
        AskOperator(" a", " b", kModeContinue, 0x47);
    });
    // Only the clock, which the box keeps running, has changed.
    EXPECT_EQ(pc.Text(4, 3, 17), "Current Time:    ");
    // The 17 characters of label and 8 of time are taken from the screen as it is now. The label
    // was checked just above, so only the time goes unchecked.
    before[4].replace(3, 25, pc.Text(4, 3, 25));
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(pc.RowText(row), before[row]) << row;
        for (int column = 0; column < 80; ++column) {
            // Only the characters come back: the cells under the box end up in 0x07, while the
            // rest, the clock included, keep 0x1F.
            bool underBox = row >= 11 && row <= 18 && column >= 5 && column <= 75;
            EXPECT_EQ(pc.Attr(row, column), underBox ? 0x07 : 0x1F) << row << "," << column;
        }
    }
}

TEST(PromptBox, AMessageLongerThanTheBoxIsCutAtColumn74) {
    vpc::VirtualPc pc;
    Shown shown;
    const char* autoFail =
        " The board failed auto-test. Unplug the board and attach QA Fail label.";
    Ask(pc, kModeLabel, 0x47, {Key('7')}, &shown, 0, autoFail, " Plug in new board.");
    ASSERT_EQ(shown.rows.size(), 8u);
    // The text has 71 characters and columns 6 to 74 hold 69, so the final "l." is lost and the
    // frame at column 75 stays whole.
    EXPECT_EQ(shown.rows[1].substr(6, 70), std::string(autoFail).substr(0, 69) + "\xBA");
}

// Left open for minutes, the box keeps the time on row 4 current: at every
// tick it shows the time of day of that tick.
TEST(PromptBox, KeepsTheClockCurrentWhileItWaits) {
    vpc::VirtualPc pc;
    // Three minutes before midnight, so the five samples, a minute apart, cross into the next day.
    pc.SetDateTime(1990, 12, 3, 23, 57, 0);
    std::string previousTick, thisTick;  // DOS time at the last two idle points
    std::vector<std::string> clock, dos;
    std::uint64_t start = 0;
    int minute = 0;
    // Called at each idle point, it also moves the two times along, so it must run on every turn
    // and not just when its answer matters. While start is 0 the box has not been opened yet and
    // it answers false.
    auto minutePassed = [&](vpc::VirtualPc& pc) {
        char now[9];
        pc::DosTime(now);
        previousTick = thisTick;
        thisTick = std::string("Current Time:    ") + now;
        return start != 0 && pc.Micros() >= start + std::uint64_t(minute + 1) * 60 * 1000000;
    };
    for (int i = 0; i < 5; ++i) {
        pc.op().WhenTrue(minutePassed, "a minute more").Do([&](vpc::VirtualPc& pc) {
            // What the last turn drew, at the time of the last turn.
            clock.push_back(pc.Text(4, 3, 25));
            // The predicate has just read the new time into thisTick, but row 4 still shows what
            // was drawn a turn earlier.
            dos.push_back(previousTick);
            // The five steps share this counter by reference, so raising it makes the next one
            // wait for start plus one more minute.
            ++minute;
        });
    }
    pc.op().AfterTicks(3).Press(pc::key::kSpace);
    int code = 0;
    pc.Run([&] {
        testrun::StartStation();
        // Taken after StartStation, so the time spent there does not count towards the first
        // minute.
        start = pc.Micros();
        code = AskOperator(" a", " b", kModeContinue, 0x47);
    });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(clock.size(), 5u);
    for (std::size_t i = 0; i < clock.size(); ++i) EXPECT_EQ(clock[i], dos[i]) << i;
    // 22 characters are the label and hh:mm. The seconds are left out because they depend on how
    // long the start took.
    EXPECT_EQ(clock.front().substr(0, 22), "Current Time:    23:58");
    EXPECT_EQ(clock.back().substr(0, 22), "Current Time:    00:02");
}

// The clock is all that the box changes by itself: it wakes once a second
// to move it on, not at every tick (the host PC sleeps in between).
TEST(PromptBox, WakesOnceASecondForItsClock) {
    using Until = pc::Machine::Until;
    vpc::VirtualPc pc;
    int idles = 0, secondIdles = 0;
    pc.op()
        .When("Message Box")
        .Do([&](vpc::VirtualPc& pc) {
            idles = pc.Idles();
            secondIdles = pc.Idles(Until::kKeyOrSecond);
        })
        .After(60 * 1000000)
        .Press(pc::key::kSpace);
    pc.Run([&] {
        testrun::StartStation();
        AskOperator(" a", " b", kModeContinue, 0x47);
    });
    int woke = pc.Idles() - idles;
    EXPECT_GE(woke, 60);
    EXPECT_LE(woke, 61);
    EXPECT_EQ(pc.Idles(Until::kKeyOrSecond) - secondIdles, woke) << "the box idled otherwise";
}

}  // namespace
