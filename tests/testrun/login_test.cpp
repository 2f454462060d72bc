/*
 * Drives the login form on a virtual PC the way an operator would and checks what it shows, keeps
 * and saves. A test first writes product.men, which supplies the texts the form offers, then
 * queues operator steps on pc.op(), and only then starts the station code, which works through
 * those steps as it runs. The editing tests sample the fields, cursor and screen while the form is
 * open and leave with Esc. The last two go on into a lot and check the files and the screens that
 * follow.
 */
#include "testrun/login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "screen/windows.h"
#include "shell/startup.h"
#include "support/virtual_pc.h"
#include "testrun/station_setup.h"

namespace {

using testrun::FileBytes;
using testrun::WriteBytes;

const char kFormShown[] = "Lot Number:";

// The bars delimit the two fields and nothing is escaped here, so neither op nor lot may hold one.
// Call it before the login starts.
void WriteProductFile(const std::string& op, const std::string& lot) {
    WriteBytes("config/product.men",
               "; This is a product testing configuration file\r\n|" + op + "|" + lot + "|");
}

// Turns text into key words. Enter and Backspace need their own key words, so those two replace
// what ForChar gives: "FULL\r" becomes four character keys and kEnter.
std::vector<pc::Word> Keys(const std::string& text) {
    std::vector<pc::Word> keys;
    for (char c : text) {
        pc::Word key = pc::key::ForChar(c);
        if (c == '\r') key = pc::key::kEnter;
        if (c == '\b') key = pc::key::kBackspace;
        keys.push_back(key);
    }
    return keys;
}

// A braced list cannot be an operand of +, so the callers spell out std::vector<pc::Word>{...} on
// the left.
std::vector<pc::Word> operator+(std::vector<pc::Word> a, const std::vector<pc::Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row or column still at -1 means the sampling step never ran; no expected position matches it.
struct FormState {
    std::string op, lot;
    int row = -1, column = -1;
};

// Opens the form, types the keys, looks at the form and leaves it with Esc.
// The login happens at 08:15:30 on 12/03/90 unless the date is given.
void Login(vpc::VirtualPc& pc, int* result, const int (&date)[6] = {1990, 12, 3, 8, 15, 30}) {
    int code = pc.Run([&] {
        testrun::StartStation();
        // Year, month, day, hour, minute, second. The clock must be set before RunLogin, which
        // shows it on the form: {1994, 3, 15, 10, 20, 30} reads 03/15/94 and 10:20:30.
        pc.SetDateTime(date[0], date[1], date[2], date[3], date[4], date[5]);
        *result = RunLogin();
    });
    EXPECT_EQ(code, vpc::VirtualPc::kReturned);
}

// Queues the whole script, then runs the login to its end. The sampling step may therefore hold
// references to the locals here: it runs before Edit returns. look is called in that same step,
// while the form is still open.
FormState Edit(vpc::VirtualPc& pc, const std::vector<pc::Word>& keys,
               std::function<void(vpc::VirtualPc&)> look = nullptr,
               const int (&date)[6] = {1990, 12, 3, 8, 15, 30}) {
    FormState state;
    pc.op().When(kFormShown).Do([keys](vpc::VirtualPc& pc) {
        // All keys go in at one step and the key buffer holds 15, so a longer list would have to
        // be split over several ticks.
        for (pc::Word key : keys) pc.Press(key);
    });
    // The two ticks let the form work through the keys before it is sampled.
    pc.op().AfterTicks(2).Do([&](vpc::VirtualPc& pc) {
        // value[0] is the operator ID and value[1] the lot number.
        state.op = owindowTable[1].value[0];
        state.lot = owindowTable[1].value[1];
        state.row = pc.CursorRow();
        state.column = pc.CursorColumn();
        if (look) look(pc);
    });
    pc.op().Press(pc::key::kEscape);
    int result = -1;
    Login(pc, &result, date);
    EXPECT_EQ(result, 0);
    // Catches a login that ended with steps still waiting; the message names the step it was stuck
    // on.
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    return state;
}

// The operator ID has three positions, row 11 columns 35 to 37, and the lot number eight, row 14
// columns 35 to 42. Typing replaces the character under the cursor, which stays on the last
// position: ABCD over XYZ writes A, B and C, then D over the C, giving ABD. Delete closes the gap
// without moving the cursor: on the 1 of A1235 it leaves A235 and column 36.
TEST(LoginForm, EditsItsFieldsInOverwriteMode) {
    const pc::Word kAlt200 = 0x00C8;  // typed with Alt and the keypad: no scan code
    // op and lot are what product.men offers; the want fields, row and column are the state after
    // the keys.
    struct Case {
        const char* what;
        const char* op;
        const char* lot;
        std::vector<pc::Word> keys;
        const char* wantOp;
        const char* wantLot;
        int row, column;
    } cases[] = {
        {"the cursor stops at the last position", "XYZ", "A1235", Keys("ABCD"), "ABD", "A1235", 11,
         37},
        {"backspace at the start", "XQ", "A1235", {pc::key::kBackspace}, "XQ", "A1235", 11, 35},
        {"backspace blanks", "XYZ", "A1235", Keys("A") + Keys("\b"), " YZ", "A1235", 11, 35},
        {"a longer text stays", "XQ", "A1235", std::vector<pc::Word>{pc::key::kDown} + Keys("XY"),
         "XQ", "XY235", 14, 37},
        {"delete copies down",
         "XQ",
         "A1235",
         {pc::key::kDown, pc::key::kRight, pc::key::kDelete},
         "XQ",
         "A235",
         14,
         36},
        {"delete at the end",
         "XQ",
         "A1235",
         {pc::key::kDown, pc::key::kRight, pc::key::kRight, pc::key::kRight, pc::key::kRight,
          pc::key::kDelete, pc::key::kDelete},
         "XQ",
         "A123",
         14,
         39},
        {"up from the operator ID wraps", "XQ", "A1235", {pc::key::kUp}, "XQ", "A1235", 14, 35},
        {"shift+tab from the operator ID wraps",
         "XQ",
         "A1235",
         {pc::key::kShiftTab},
         "XQ",
         "A1235",
         14,
         35},
        {"down from the lot number wraps",
         "XQ",
         "A1235",
         {pc::key::kRight, pc::key::kDown, pc::key::kDown},
         "XQ",
         "A1235",
         11,
         35},
        {"tab from the lot number wraps",
         "XQ",
         "A1235",
         {pc::key::kTab, pc::key::kTab},
         "XQ",
         "A1235",
         11,
         35},
        {"enter in the operator ID",
         "XQ",
         "A1235",
         {pc::key::kRight, pc::key::kEnter},
         "XQ",
         "A1235",
         14,
         35},
        {"right stops at the last position", "XQ", "A1235",
         std::vector<pc::Word>(5, pc::key::kRight), "XQ", "A1235", 11, 37},
        {"right stops in the lot number", "XQ", "A1235",
         std::vector<pc::Word>{pc::key::kDown} + std::vector<pc::Word>(9, pc::key::kRight), "XQ",
         "A1235", 14, 42},
        {"left stops at the start",
         "XQ",
         "A1235",
         {pc::key::kRight, pc::key::kLeft, pc::key::kLeft},
         "XQ",
         "A1235",
         11,
         35},
        {"no case folding", "XQ", "A1235", Keys("a-z"), "a-z", "A1235", 11, 37},
        {"bars and semicolons are refused", "XQ", "A1235", Keys("|;Z;|"), "ZQ", "A1235", 11, 36},
        {"a character past the end fills the gap with blanks", "X", "A1235",
         std::vector<pc::Word>(4, pc::key::kRight) + Keys("Z"), "X Z", "A1235", 11, 37},
        {"keys above 126, control keys and Alt keys are ignored",
         "XQ",
         "A1235",
         {kAlt200, 0x1E01, 0x0E7F, 0x1C0A, 0x240A, 0x0000, 0x3B00, 0x1000, 0x1E00, 0x7800, 0x6800},
         "XQ",
         "A1235",
         11,
         35},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        WriteProductFile(c.op, c.lot);
        FormState state = Edit(pc, c.keys);
        EXPECT_EQ(state.op, c.wantOp) << c.what;
        EXPECT_EQ(state.lot, c.wantLot) << c.what;
        EXPECT_EQ(state.row, c.row) << c.what;
        EXPECT_EQ(state.column, c.column) << c.what;
    }
}

TEST(LoginForm, DrawsWhatIsTypedAndRedrawsALeftField) {
    vpc::VirtualPc pc;
    WriteProductFile("XQ", "A1235");
    std::string typedRow;
    std::vector<int> attributes;
    FormState state = Edit(pc, Keys("Z") + std::vector<pc::Word>{pc::key::kEnter} + Keys("9"),
                           [&](vpc::VirtualPc& pc) {
                               // 17 columns reach well past both fields, so stray characters
                               // behind the text would show.
                               typedRow = pc.Text(11, 35, 17) + "|" + pc.Text(14, 35, 17);
                               for (int column = 35; column < 52; ++column)
                                   attributes.push_back(pc.Attr(11, column));
                               attributes.push_back(pc.Attr(14, 35));
                           });
    EXPECT_EQ(state.op, "ZQ");
    EXPECT_EQ(state.lot, "91235");
    EXPECT_EQ(typedRow, "ZQ               |91235            ");
    // 17 cells of row 11, then one of row 14. Only the two characters of ZQ take the field's
    // attribute after the redraw; the blanks behind them stay at 0x07.
    std::vector<int> want(17, 0x07);
    want[0] = want[1] = 0x71;  // the redrawn operator ID
    want.push_back(0x71);      // the typed character
    EXPECT_EQ(attributes, want);
}

TEST(LoginForm, OpensWithTheLoginDateAndTimeAndLeavesOnEsc) {
    vpc::VirtualPc pc;
    WriteProductFile("XQ", "A1235");
    std::string date, time;
    int shape = 0;
    // With no keys typed, the cursor is sampled where the form first puts it.
    FormState state = Edit(pc, {},
                           [&](vpc::VirtualPc& pc) {
                               date = pc.Text(5, 10, 27);
                               time = pc.Text(6, 10, 27);
                               shape = pc.CursorShape();
                           },
                           {1994, 3, 15, 10, 20, 30});
    EXPECT_EQ(date, " Test Login Date: 03/15/94 ");
    EXPECT_EQ(time, " Test Login Time: 10:20:30 ");
    EXPECT_EQ(shape, 0x0707);
    EXPECT_EQ(state.row, 11);
    EXPECT_EQ(state.column, 35);
    // From here on the checks look at the PC after the login returned: Esc hides the cursor and
    // blanks the screen.
    EXPECT_TRUE(pc.CursorHidden());
    for (int row = 0; row < 25; ++row) EXPECT_EQ(pc.RowText(row), std::string(80, ' ')) << row;
}

// Enter in the lot number starts the lot at once, whatever the fields hold;
// a lot that ends with Next Lot brings the form back for the next lot of the
// same login. The lots here are full, so each run ends at the limit prompt.
TEST(LoginForm, EnterInTheLotNumberStartsALotAndTheFormComesBack) {
    struct Case {
        std::vector<pc::Word> keys;
        // The texts the login header and product.men must hold once the lot has started.
        const char* op;
        const char* lot;
        const char* lotFile;
        const char* backOp;  // what the form shows again, read from product.men
        const char* backLot;
    } cases[] = {
        {std::vector<pc::Word>{pc::key::kDown} + std::vector<pc::Word>(5, pc::key::kDelete) +
             Keys("FULL\r"),
         "AB1", "FULL", "tmp/FULL.bak", "AB1", "FULL"},
        {std::vector<pc::Word>(3, pc::key::kDelete) + Keys("\r") +
             std::vector<pc::Word>(5, pc::key::kDelete) + Keys("\r"),
         // Empty fields cannot be read back from product.men: its defaults come.
         "", "", "tmp/lastfile.bak", "XQ", "A1235"},
    };
    for (const Case& c : cases) {
        vpc::VirtualPc pc;
        WriteProductFile("AB1", "L0042");
        // 500 boards tested is the limit, so no board has to be run through its tests.
        WriteBytes(
            c.lotFile,
            "    FULL 12/01/90 07:00:00 ZZ9   500   500     0   0   0   0   0   0   0   0   0"
            "   0   0");
        std::string timeLine;
        FormState back;
        pc.op().When(kFormShown).Do([&](vpc::VirtualPc& pc) {
            for (pc::Word key : c.keys) pc.Press(key);
        });
        // The wait moves the clock well past 08:15:30, so a form that read the time afresh would
        // show a later one.
        pc.op().When("Exceeded The Limit").AfterTicks(400).Type(" ");  // 22 seconds later
        pc.op()
            .WhenTrue(
                [](vpc::VirtualPc& pc) {
                    // The second condition holds the step back until the finished lot's message is
                    // gone.
                    return pc.ScreenContains(" Test Entry Window ") &&
                           !pc.ScreenContains("Process Has Completed.");
                },
                "the form again")
            .AfterTicks(25)  // past a notice of product.men and its wait
            .Do([&](vpc::VirtualPc& pc) {
                timeLine = pc.Text(6, 10, 27);
                back = {owindowTable[1].value[0], owindowTable[1].value[1], pc.CursorRow(),
                        pc.CursorColumn()};
            });
        pc.op().Press(pc::key::kEscape);
        int result = -1;
        Login(pc, &result);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
        EXPECT_STREQ(gLoginHeader.loginDate, "12/03/90");
        EXPECT_STREQ(gLoginHeader.loginTime, "08:15:30");
        EXPECT_STREQ(gLoginHeader.operatorId, c.op);
        EXPECT_STREQ(gLoginHeader.lotNumber, c.lot);
        // With both fields empty this looks for "|||": the file does hold the empty texts, though
        // the form then shows the defaults.
        EXPECT_NE(FileBytes("config/product.men").find(std::string("|") + c.op + "|" + c.lot + "|"),
                  std::string::npos);
        // The form again: the same login time, the cursor in the lot number.
        EXPECT_EQ(timeLine, " Test Login Time: 08:15:30 ");
        EXPECT_EQ(back.row, 14);
        EXPECT_EQ(back.column, 35);
        EXPECT_EQ(back.op, c.backOp);
        EXPECT_EQ(back.lot, c.backLot);
    }
}

// Space in the main menu with the fixture opens the form; End Of Job brings
// the menu back.
TEST(LoginForm, SpaceInTheMainMenuOpensItAndEndOfJobReturnsToTheMenu) {
    vpc::VirtualPc pc;
    // The length is given because the string holds zero bytes; without it the text would end after
    // three.
    WriteBytes("hardware.zel", std::string("\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12));
    WriteProductFile("AB1", "L0042");
    pc.op().When("Please select the choice.").Type(" ");
    // The first Enter moves from the operator ID to the lot number, the second starts the lot with
    // both texts as offered.
    pc.op().When(kFormShown).Type("\r\r");
    pc.op().When("OK to pass the test?").Type("0");
    // "9" is End Of Job, which leads back to the menu, where "q" then ends StationMain with 0.
    pc.op().When("The Board Passed Test.").Type("9");
    pc.op().When("Please select the choice.").Type("q");
    EXPECT_EQ(pc.Run([] { StationMain(); }), 0);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    // One board tested, one passed, none failed, and ten items at zero. No date is set in this
    // test, so the file name and 12/03 rest on the clock the virtual PC starts with.
    EXPECT_NE(
        FileBytes("summary/sum1290.txt")
            .find("   L0042 12/03 AB1     1     1     0   0   0   0   0   0   0   0   0   0   0"
                  "\r\n"),
        std::string::npos);
}

}  // namespace
