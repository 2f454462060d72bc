/*
 * Runs the station program on a virtual PC and checks what it shows and leaves behind from
 * start-up to quit: the main menu in its two variants, the waits for a key, the search for the
 * card, the interrupt vectors and the video modes. A test sets up the machine and its bench,
 * queues the operator's steps on pc.op(), and then pc.Run plays them against StationMain until the
 * program ends. The step lambdas therefore run inside pc.Run, and locals they capture by reference
 * are meaningful only after it returns. Two tables of menu lines, with and without the extender
 * card, are the shared reference for the screen.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture/extender.h"
#include "pc/machine.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"

namespace {

// One menu line: its text starts at column 20, and its attribute covers the whole bar from column
// 20 to 74, past the end of the text.
struct MenuLine {
    int row;
    const char* text;
    int attribute;
};

// Compares only as many characters as the expected text has, so leftovers to its right in the same
// attribute go unnoticed here; the attribute is checked over the full bar.
void ExpectMenu(vpc::VirtualPc& pc, const std::vector<MenuLine>& lines) {
    for (const MenuLine& line : lines) {
        std::string text = line.text;
        EXPECT_EQ(pc.Text(line.row, 20, int(text.size())), text) << "row " << line.row;
        for (int column = 20; column <= 74; ++column)
            EXPECT_EQ(pc.Attr(line.row, column), line.attribute) << line.row << "," << column;
    }
}

// The station's directory as it is after the first start: a hardware file.
struct StationPc : vpc::VirtualPc {
    explicit StationPc(bool extenderCard = true) {
        bench::BenchConfig bench;
        bench.fixture.present = extenderCard;
        ConfigureBench(bench);
        // The length 12 must be given: the bytes contain zeros, and a string built from the bare
        // literal would end after the first three. The temporary stream closes at the end of the
        // statement, so the file is complete before the program runs.
        std::ofstream("hardware.zel", std::ios::binary)
            << std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);
    }
};

// A space in another colour counts as not blank, so a leftover coloured bar fails this as surely
// as leftover text.
bool ScreenBlank(vpc::VirtualPc& pc) {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            if (pc.Char(row, column) != ' ' || pc.Attr(row, column) != 0x07) return false;
    return true;
}

const std::vector<MenuLine> kExtenderMenu = {
    {5, "ZQ410 Board Test Program v 1.2 ", 0x5F}, {9, " Test Board (Space Bar)", 0x07},
    {13, " Print Summary (p)", 0x07},             {17, " Quit (q)", 0x07},
    {22, "Please select the choice. ", 0x70}};
// Without the card there is no Print Summary line, so Quit moves up to row 13 and the prompt to
// row 17.
const std::vector<MenuLine> kNoExtenderMenu = {{5, "ZQ410 Board Test Program v 1.2 ", 0x5F},
                                               {9, " Test Board (Space Bar)", 0x07},
                                               {13, " Quit (q)", 0x07},
                                               {17, "Please select the choice. ", 0x70}};

TEST(MainMenu, ShowsTheVariantForTheFixtureAndQuitsWithEachQuitKey) {
    struct Case {
        int noExtender;
        const char* key;
    } cases[] = {{0, "q"}, {0, "Q"}, {1, "\x1b"}, {1, "q"}};
    for (const Case& c : cases) {
        StationPc pc(c.noExtender == 0);
        // Set inside the operator step; if the prompt never came up, the menu comparison would be
        // skipped silently, and this flag turns that into a failure.
        bool checked = false;
        pc.op().When("Please select the choice.").Do([&](vpc::VirtualPc& pc) {
            ExpectMenu(pc, c.noExtender ? kNoExtenderMenu : kExtenderMenu);
            checked = true;
        }).Type(c.key);
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
        EXPECT_TRUE(checked);
        EXPECT_TRUE(ScreenBlank(pc)) << pc.Dump();
        if (c.noExtender) {
            EXPECT_EQ(pc.RowText(22).find("Please"), std::string::npos);
        }
    }
}

TEST(MainMenu, KeysThatAreNoChoiceChangeNothing) {
    StationPc pc;
    std::vector<pc::Byte> before;
    // 4000 bytes are the whole text screen, 25 rows of 80 cells with a character and an attribute
    // byte each, so a change of colour alone is caught too.
    auto snapshot = [](vpc::VirtualPc& pc) {
        return std::vector<pc::Byte>(pc.Cells(), pc.Cells() + 4000);
    };
    pc.op()
        .When("Please select the choice.")
        .Do([&](vpc::VirtualPc& pc) { before = snapshot(pc); })
        .Type("aZ1x\r\t")
        .Press(pc::key::kDown)   // reads 0 then 'P' on the console
        .Press(pc::key::kUp)
        .Press(0x1000)           // Alt+Q
        .Press(0x2000)           // Alt+D: 0 then ' '
        .Press(0x7100)           // Alt+F10: 0 then 'q'
        .Press(0x240A)           // Ctrl+J
        .AfterTicks(5)
        .Do([&](vpc::VirtualPc& pc) { EXPECT_EQ(snapshot(pc), before); })
        .Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    // An unchanged screen is not proof enough: a 'P' taken from the Down key would try to start
    // sumprint and could come back to the same menu, but the attempt would be listed here.
    EXPECT_TRUE(pc.ProgramsRun().empty());
}

// Nothing on the main menu or the login form changes until a key: the
// station sleeps there until one comes (the host PC blocks on its terminal),
// one idle for a minute of waiting, where a poll would wake at every tick.
TEST(MainMenu, AndTheLoginFormSleepUntilAKey) {
    using Until = pc::Machine::Until;
    struct Case {
        const char* menuKey;  // from the menu to the screen, "" to stay
        const char* shows;
        // In "\x1bq" the hex escape ends before the q, which is no hex digit; a letter from a to f
        // in that place would become part of the escape.
        const char* leave;  // back to the menu and quit
    } cases[] = {{"", "Please select the choice.", "q"}, {" ", "Test Login Date:", "\x1bq"}};
    for (const Case& c : cases) {
        StationPc pc;
        // A form without its file would wait out the notice of that first.
        std::ofstream("config/product.men", std::ios::binary)
            << "; This is a product testing configuration file\r\n|AB1|LOT00001|";
        if (*c.menuKey) pc.op().When("Please select the choice.").Type(c.menuKey);
        int idles = 0, keyIdles = 0;
        pc.op()
            .When(c.shows)
            .Do([&](vpc::VirtualPc& pc) {
                // The counts are read once the screen is up, so idles spent during start-up and on
                // the way there do not enter the difference.
                idles = pc.Idles();
                keyIdles = pc.Idles(Until::kKey);
            })
            .After(60 * 1000000)
            .Do([&](vpc::VirtualPc& pc) {
                EXPECT_EQ(pc.Idles() - idles, 1) << c.shows;
                // The second count shows that the single idle was a wait for a key and not one for
                // a tick or a time. A loop waking at each tick of about 18.2 a second would reach
                // some 1092 in that minute.
                EXPECT_EQ(pc.Idles(Until::kKey) - keyIdles, 1) << c.shows;
            })
            .Type(c.leave);
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
        EXPECT_TRUE(pc.op().Done());
    }
}

// A "press any key" waits for its key asleep too: the warning of a first
// start without hardware.zel, and the quick test's failure line.
TEST(PressAnyKey, SleepsUntilTheKey) {
    struct Case {
        const char* shows;
        bool firstStart;
        const char* menuKey;  // what reaches the wait from the menu
    } cases[] = {{"Press Any Key To Continue", true, ""},
                 {"The board failed auto-test, Press any key to continue", false, " "}};
    for (const Case& c : cases) {
        // Uses the plain virtual PC, since StationPc always writes hardware.zel and the first case
        // needs it missing.
        vpc::VirtualPc pc;
        bench::BenchConfig bench;
        bench.fixture.present = false;
        // With no extender card, Space on the menu starts the quick test instead of the login
        // form, and this reset reply makes the board fail it, which brings up the second case's
        // prompt.
        bench.faults.board.resetReply = 0x00;
        pc.ConfigureBench(bench);
        if (!c.firstStart)
            std::ofstream("hardware.zel", std::ios::binary)
                << std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12);
        if (*c.menuKey) pc.op().When("Please select the choice.").Type(c.menuKey);
        int idles = 0;
        // The first start's warning is written before the screen starts.
        pc.op()
            .WhenTrue(
                [&c](vpc::VirtualPc& pc) {
                    // The two messages appear in different places, the warning in the console
                    // output and the failure line on the screen, so one condition looks in both.
                    return pc.Console().find(c.shows) != std::string::npos ||
                           pc.ScreenContains(c.shows);
                },
                c.shows)
            .Do([&](vpc::VirtualPc& pc) { idles = pc.Idles(); })
            .After(60 * 1000000)
            .Do([&](vpc::VirtualPc& pc) { EXPECT_EQ(pc.Idles() - idles, 1) << c.shows; })
            .Type(" ");
        pc.op().When("Please select the choice.").Type("q");
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0) << c.shows;
        // The idle check sits in a queued step, so a step that was never reached would check
        // nothing; Done() rules that out.
        EXPECT_TRUE(pc.op().Done()) << c.shows << ": " << pc.op().NextStep();
    }
}

// The p key works without the extender card as well, although that variant's menu does not list
// it.
TEST(MainMenu, PrintSummaryRunsSumprintByItsBareNameInBothVariants) {
    for (int noExtender : {0, 1}) {
        StationPc pc(noExtender == 0);
        pc.OnProgram("sumprint.exe", [&](const std::vector<std::string>&) {
            EXPECT_TRUE(ScreenBlank(pc));   // cleared before the program runs
            return 0;
        });
        pc.op()
            .When("Please select the choice.")
            .Type("p")
            .AfterTicks(2)
            .Type("P")
            .AfterTicks(2)
            .Do([](vpc::VirtualPc& pc) {
                // The lambda captures nothing, so the station's own flag from this run picks the
                // table to compare with.
                ExpectMenu(pc, gwNoExtender ? kNoExtenderMenu : kExtenderMenu);
            })
            .Type("q");
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
        ASSERT_EQ(pc.ProgramsRun().size(), 2u);
        for (const auto& run : pc.ProgramsRun()) {
            EXPECT_EQ(run.path, "./sumprint.exe");
            EXPECT_EQ(run.argv, std::vector<std::string>{"sumprint.exe"});
        }
    }
}

TEST(MainMenu, AMissingSumprintChangesNothing) {
    StationPc pc;   // no stand-in: the program cannot be started
    pc.op().When("Please select the choice.").Type("p").AfterTicks(2).Do([](vpc::VirtualPc& pc) {
        ExpectMenu(pc, kExtenderMenu);
    }).Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    // A start that fails is still recorded, so the count of one shows that the key was acted on.
    EXPECT_EQ(pc.ProgramsRun().size(), 1u);
}

// Cells that are not blank (a space in 0x07) outside the menu's lines, which
// run from column 20 to 74.
std::vector<std::string> CellsBesideTheMenu(vpc::VirtualPc& pc,
                                            const std::vector<MenuLine>& lines) {
    std::vector<std::string> stray;
    for (int row = 0; row < 25; ++row) {
        bool menuRow = false;
        // On a menu row only columns 20 to 74 are left out, because ExpectMenu covers them: on row
        // 5, column 19 is still examined and column 20 is not, while row 6 is examined from end to
        // end.
        for (const MenuLine& line : lines) menuRow = menuRow || line.row == row;
        for (int column = 0; column < 80; ++column) {
            if (menuRow && column >= 20 && column <= 74) continue;
            if (pc.Char(row, column) != ' ' || pc.Attr(row, column) != 0x07)
                stray.push_back(std::to_string(row) + "," + std::to_string(column));
        }
    }
    return stray;
}

// Whatever a quick test leaves, the menu comes back on a cleared screen.
TEST(MainMenu, IsDrawnAgainOnAClearedScreenAfterAQuickTest) {
    struct Case {
        const char* name;
        bench::Setting resetReply;
    } cases[] = {{"a healthy board: the last status line", 0xAA},
                 {"a board failing its reset: the test list and the red line", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationPc pc(false);
        // Changes the configuration already in place, so that the absent card set by StationPc
        // stays absent and Space leads to the quick test.
        bench::BenchConfig config = pc.Bench().Config();
        config.faults.board.resetReply = c.resetReply;
        pc.ConfigureBench(config);
        for (const char* name : {"vplay.com", "record.com"})
            pc.OnProgram(name, [](const std::vector<std::string>&) { return 0; });
        // Starts with an entry, so the final comparison with an empty list fails if the step that
        // looks at the menu never runs.
        std::vector<std::string> stray = {"not looked at"};
        // Waiting for the test's heading first matters: otherwise the next wait for the menu
        // prompt could be met by the old menu, before the quick test has drawn anything.
        pc.op().When("Please select the choice.").Type(" ").When(" Automatic testing");
        if (c.resetReply != 0xAA) pc.op().When("The board failed auto-test").Type(" ");
        pc.op()
            .When("Please select the choice.")
            .Do([&](vpc::VirtualPc& pc) {
                ExpectMenu(pc, kNoExtenderMenu);
                stray = CellsBesideTheMenu(pc, kNoExtenderMenu);
            })
            .Type("q");
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
        EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
        EXPECT_EQ(stray, std::vector<std::string>{});
    }
}

// The search for the card takes 70 ticks when there is none; its message
// stands alone on row 13 all that time.
TEST(StartUp, ShowsTheDetectingMessageOnRow13ForTheWholeSearch) {
    const std::string message = "Detecting UNIVERSAL PC EXTENDER CARD. Wait... ";
    StationPc pc(false);
    std::vector<std::string> looks;
    auto look = [&](vpc::VirtualPc& pc) {
        std::string screen;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                bool inLine = row == 13 && column >= 5 && column <= 74;
                int attribute = inLine ? 0x17 : 0x07;
                // The message has 46 characters, so it fills columns 5 to 50; columns 51 to 74
                // must be spaces in the bar's colour, and the rest of the screen blank.
                char expected =
                    inLine && column - 5 < int(message.size()) ? message[column - 5] : ' ';
                if (pc.Char(row, column) != expected || pc.Attr(row, column) != attribute)
                    screen += std::to_string(row) + "," + std::to_string(column) + " ";
            }
        looks.push_back(screen);
    };
    // The looks fall on ticks 1 and 67, near both ends of the 70-tick search.
    pc.op().AfterTicks(1).Do(look).AfterTicks(66).Do(look);
    pc.op().When("Please select the choice.").Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    // Each look adds the list of wrong cells, so two empty strings mean that both looks took place
    // and found nothing wrong.
    EXPECT_EQ(looks, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(gwNoExtender, 1);
}

TEST(StartUp, PrintScreenAndCtrlBreakDoNothingAndTheVectorsComeBack) {
    StationPc pc;
    pc::InterruptHandler printScreen = pc.GetVector(0x05);
    pc::InterruptHandler ctrlBreak = pc.GetVector(0x23);
    std::vector<pc::Byte> before;
    pc.op()
        .When("Please select the choice.")
        .Do([&](vpc::VirtualPc& pc) {
            before.assign(pc.Cells(), pc.Cells() + 4000);
            EXPECT_NE(pc.GetVector(0x23), ctrlBreak);
            // Both interrupts are raised directly while the menu waits; three ticks later the
            // screen must be the same, and the program must still take the q.
            pc.RaiseInterrupt(0x23);
            pc.RaiseInterrupt(0x05);
        })
        .AfterTicks(3)
        .Do([&](vpc::VirtualPc& pc) {
            EXPECT_EQ(std::vector<pc::Byte>(pc.Cells(), pc.Cells() + 4000), before);
        })
        .Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_EQ(pc.GetVector(0x05), printScreen);
    EXPECT_EQ(pc.GetVector(0x23), ctrlBreak);
}

TEST(StartUp, RefusesAVideoModeThatIsNot80ColumnText) {
    // No operator steps are queued, because the program has to end by itself with exit code 1
    // before it starts the screen or leaves a changed Ctrl-Break vector.
    for (pc::Byte mode : {0, 1, 4, 6, 0x13}) {
        StationPc pc;
        pc.SetVideoMode(mode);
        pc::InterruptHandler ctrlBreak = pc.GetVector(0x23);
        EXPECT_EQ(pc.Run([] { StationMain(); }), 1);
        EXPECT_EQ(pc.Console(), "video must be in 80 column test mode");
        EXPECT_FALSE(pc.ScreenStarted());
        EXPECT_EQ(pc.GetVector(0x23), ctrlBreak);
    }
}

TEST(StartUp, AcceptsTheTextModesWithTheirVideoBase) {
    for (pc::Byte mode : {2, 3, 7}) {
        StationPc pc;
        pc.SetVideoMode(mode);
        pc.op().When("Please select the choice.").Type("q");
        EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
        // The menu was drawn into the grid of the mode: the title was seen.
        EXPECT_EQ(pc.op().StepsTaken(), 1u);
        // Mode 7 is the monochrome text mode with video memory at a segment of its own; modes 2
        // and 3 share the colour one. The global still holds the value from the run just ended.
        pc::Word segment = mode == 7 ? pc::kMonoVideoSegment : pc::kColorVideoSegment;
        EXPECT_EQ(gVideoBase.segment, segment);
    }
}

}  // namespace
