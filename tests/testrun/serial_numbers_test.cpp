// The board's serial number when station.cfg asks for it: asked on the
// status line before each board's slot is powered, shown on the panel and
// written in the record; a serial the lot's records hold for another board
// is named.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/board_record.h"
#include "support/prompts.h"
#include "support/record_fields.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kPassed;
using prompt::kVerdict;
using testrun::FileBytes;
using testrun::WriteBytes;

const char kAsk[] = " Board Serial Number: ";
const char kNeeded[] = " A serial number is needed: type or scan it. Esc ends the lot.";
const char kTooLong[] = " Serial number too long: at most 32 characters. Type it again.";

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// --- the prompt in a lot run

using Record = vpc::RecordByColumn;

std::vector<Record> Records() {
    return vpc::RecordsOf("records/rec1290.csv");
}

// board, ending, serial of each record
std::vector<std::string> Attempts() {
    std::vector<std::string> attempts;
    for (const Record& r : Records())
        attempts.push_back(r.at("board") + " " + r.at("ending") + " " + r.at("serial"));
    return attempts;
}

// A barcode scanner at the keyboard: its text and Enter typed as fast as the
// key buffer takes them, as a keyboard types (a step of the operator).
void Scan(vpc::VirtualPc& pc, const std::string& text) {
    std::size_t at = 0;
    pc.op().React(
        [text, at](vpc::VirtualPc& pc) mutable {
            while (at < text.size() && pc.KeysWaiting() < pc::Machine::kKeyBufferSize)
                pc.Type(text.substr(at++, 1));
            return at == text.size() ? vpc::ScriptedOperator::Reaction::kDone
                                     : vpc::ScriptedOperator::Reaction::kActed;
        },
        "a scanner typing " + text);
}

// A lot run with serials on; the result of RunLot.
int RunLotWithSerials(vpc::VirtualPc& pc, const char* lot = "L0042") {
    int result = -1;
    EXPECT_EQ(pc.Run([&] {
        testrun::StartStation();
        gwSerialNumbers = 1;
        result = RunLot(testrun::Header(lot));
    }),
              vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    return result;
}

// The operator's answers at the prompt: each burst typed at once (as a
// scanner types), the first when the prompt shows, each later one when the
// note of the one before shows.
struct AnswerCase {
    const char* name;
    std::vector<std::string> bursts;
    std::vector<const char*> notes;  // seen before each later burst
    const char* serial;              // as written
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialPrompt : public testing::TestWithParam<AnswerCase> {};

TEST_P(SerialPrompt, TakesOneToThirtyTwoCharacters) {
    const AnswerCase& c = GetParam();
    vpc::VirtualPc pc;
    bool slotOff = false;
    std::string line;
    int attribute = 0;
    pc.op().When(kAsk).Do([&](vpc::VirtualPc& pc) {
        slotOff = !pc.Bench().fixture().state().powered;
        line = pc.Text(6, 3, 72);
        attribute = pc.Attr(6, 3);
    });
    for (std::size_t i = 0; i < c.bursts.size(); ++i) {
        if (i > 0) pc.op().When(c.notes[i - 1]);
        Scan(pc, c.bursts[i]);
    }
    std::string panel;
    pc.op().When(" Automatic testing").Do([&](vpc::VirtualPc& pc) {
        panel = Trimmed(pc.Text(1, 34, 41));
    });
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    EXPECT_EQ(RunLotWithSerials(pc), 1);
    EXPECT_TRUE(slotOff);
    EXPECT_EQ(Trimmed(line), Trimmed(kAsk));
    EXPECT_EQ(attribute, 0x70);
    EXPECT_EQ(panel, std::string(" Serial: ") + c.serial);
    EXPECT_EQ(Attempts(), std::vector<std::string>{std::string("1 closed out ") + c.serial});
}

const std::string k32(32, 'S');

INSTANTIATE_TEST_SUITE_P(
    Answers, SerialPrompt,
    testing::Values(
        AnswerCase{"Scanned", {"SN-0815\r"}, {}, "SN-0815"},
        AnswerCase{"BlanksAroundAreDropped", {"  SN 0815 \r"}, {}, "SN 0815"},
        AnswerCase{"BackspaceEdits", {"SN-X\b\b0815\r"}, {}, "SN0815"},
        AnswerCase{"KeysThatTypeNothingAreLeftOut", {"\tSN\x01-1\x7f\r"}, {}, "SN-1"},
        AnswerCase{"QuotesAndCommas", {"A,\"7\"\r"}, {}, "A,\"7\""},
        AnswerCase{"ThirtyTwo", {k32 + "\r"}, {}, k32.c_str()},
        AnswerCase{"EmptyAsksAgain", {"\r", "  \r", "SN-2\r"}, {kNeeded, kNeeded}, "SN-2"},
        AnswerCase{"ThirtyThreeIsRefused", {k32 + "T\r", "SN-3\r"}, {kTooLong}, "SN-3"},
        // What the line could not hold is lost: no Backspace makes it a serial.
        AnswerCase{"MoreThanTheLineHolds",
                   {std::string(60, 'L') + std::string(28, '\b') + "\r", "SN-4\r"},
                   {kTooLong},
                   "SN-4"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// What the operator sees while typing: the text as typed, the cursor after it.
TEST(SerialPrompt, ShowsTheTextAsTyped) {
    vpc::VirtualPc pc;
    std::string line;
    int cursor = 0;
    std::string note;
    pc.op().When(kAsk).Type("\r").When(kNeeded).Type("SN-08").When(" Board Serial Number: SN-08").Do(
        [&](vpc::VirtualPc& pc) {
            line = Trimmed(pc.Text(6, 3, 72));
            cursor = pc.CursorColumn() * 100 + pc.CursorRow();
            note = Trimmed(pc.Text(12, 5, 70));
        });
    pc.op().Type("15\r").When(" Automatic testing").Do([&](vpc::VirtualPc& pc) {
        EXPECT_EQ(Trimmed(pc.Text(12, 0, 27)), "") << "the note is gone";
        EXPECT_EQ(Trimmed(pc.Text(6, 0, 80)), "") << "and so is the prompt";
    });
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    RunLotWithSerials(pc);
    EXPECT_EQ(line, " Board Serial Number: SN-08");
    EXPECT_EQ(cursor, 30 * 100 + 6);
    EXPECT_EQ(note, kNeeded);
}

// The board goes in with its slot off, also when the run before left it
// powered (Esc during the automatic tests leaves it so).
TEST(SerialPrompt, ComesWithTheSlotOff) {
    vpc::VirtualPc pc;
    bool poweredBefore = false, poweredAtThePrompt = true;
    pc.op().When("MIXER Registers Check").Type("\x1b");
    pc.op().When(kAsk).Do([&](vpc::VirtualPc& pc) {
        poweredAtThePrompt = pc.Bench().fixture().state().powered;
    });
    pc.op().Type("\x1b");
    pc.Run([&] {
        testrun::StartStation();
        RunLot(testrun::Header());
        poweredBefore = pc.Bench().fixture().state().powered;
        gwSerialNumbers = 1;
        RunLot(testrun::Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_TRUE(poweredBefore);
    EXPECT_FALSE(poweredAtThePrompt);
}

// Esc ends the lot run before the board's slot is powered: no attempt, no record.
TEST(SerialPrompt, EscEndsTheLotRun) {
    vpc::VirtualPc pc;
    pc.op().When(kAsk).Type("SN\x1b");
    EXPECT_EQ(RunLotWithSerials(pc), 0);
    EXPECT_TRUE(pc.ScreenContains(prompt::kCompleted));
    EXPECT_FALSE(pc.Bench().fixture().state().powered);
    EXPECT_FALSE(testrun::Exists("records/rec1290.csv"));
    EXPECT_FALSE(testrun::Exists("tmp/L0042.bak"));
}

// Keys typed before the line showed (scanned with the label key of the
// board before) were not meant for it: the prompt waits for its own.
TEST(SerialPrompt, KeysTypedBeforeItShowsAreDropped) {
    vpc::VirtualPc pc;
    std::string waiting, note;
    // The next board's serial scanned right behind the label key: the box
    // takes none of it (its 7 alone would be an answer), and the serial
    // prompt then waits for its own.
    pc.op().When(kAsk).Type("SN-1\r").When(kVerdict).Type("0").When(kPassed).Type("7SN-X\r");
    pc.op().AfterTicks(10).Do([&](vpc::VirtualPc& pc) { note = pc.RowText(24); }).Type("7");
    pc.op().When(" Current Board Count: 2").AfterTicks(40).Do([&](vpc::VirtualPc& pc) {
        waiting = Trimmed(pc.Text(6, 3, 72));
    });
    pc.op().Type("SN-2\r").When(kVerdict).Type("0").When(kPassed).Type("9");
    RunLotWithSerials(pc);
    EXPECT_NE(note.find("answer nothing: press one key"), std::string::npos) << note;
    EXPECT_EQ(waiting, Trimmed(kAsk));
    EXPECT_EQ(Attempts(), (std::vector<std::string>{"1 counted SN-1", "2 closed out SN-2"}));
}

// A re-test, and Esc at the verdict, test the same board again: it never
// left its slot and keeps its serial. The next board is asked for its own.
TEST(SerialPrompt, IsAskedOnceABoard) {
    vpc::VirtualPc pc;
    int asked = 0;
    std::vector<std::string> panels;  // the serial on the panel: at each prompt, then in the tests
    auto panel = [&](vpc::VirtualPc& pc) { panels.push_back(Trimmed(pc.Text(1, 34, 41))); };
    pc.op().When(kAsk).Do([&](vpc::VirtualPc& pc) { ++asked, panel(pc); }).Type("SN-000001\r");
    pc.op().When(kVerdict).AfterTicks(2).Type("1");
    pc.op().When(" Automatic testing").Do(panel).When(kVerdict).AfterTicks(2).Type("\x1b");
    pc.op().When(" Automatic testing").When(kVerdict).AfterTicks(2).Type("0");
    pc.op().When(kPassed).Type("7");
    pc.op().When(kAsk).Do([&](vpc::VirtualPc& pc) { ++asked, panel(pc); }).Type("SN-2\r");
    pc.op().When(" Automatic testing").Do(panel);
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    RunLotWithSerials(pc);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(panels,
              (std::vector<std::string>{"", " Serial: SN-000001", "", " Serial: SN-2"}));
    EXPECT_EQ(Attempts(), (std::vector<std::string>{"1 re-test SN-000001", "1 esc SN-000001",
                                                    "1 counted SN-000001", "2 closed out SN-2"}));
}

// With the setting off nothing asks: the records' serial stays empty.
TEST(SerialPrompt, WithTheSettingOffNothingAsks) {
    vpc::VirtualPc pc;
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    pc.Run([] {
        testrun::StartStation();
        gwSerialNumbers = 0;
        RunLot(testrun::Header());
    });
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_EQ(Attempts(), std::vector<std::string>{"1 closed out "});
}

// --- a serial the lot already had

std::string RecordLine(const char* lot, int board, const char* ending, const char* serial,
                       const char* date = "1990-12-03") {
    return "\"VPC\"," + std::string(date) + ",08:00:00,08:00:30,\"AB1\",\"" + lot + "\"," +
           std::to_string(board) +
           ",pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,\"\",3f2a,,0,QA OK," + ending +
           ",30.0,\"" + serial + "\"\r\n";
}

struct EarlierCase {
    const char* name;
    const char* typed;
    const char* note;  // on the status line while the automatic tests run; "" for none
};

void PrintTo(const EarlierCase& c, std::ostream* os) {
    *os << c.name;
}

class EarlierSerial : public testing::TestWithParam<EarlierCase> {};

// The lot's file counts 2 boards, its records 3 (a stop came between), so
// the lot is caught up at the login and board 4 is the first: when the
// board's note takes the status line, the lot's goes below the setup lines.
TEST_P(EarlierSerial, IsNamedAndTheBoardGoesOn) {
    const EarlierCase& c = GetParam();
    vpc::VirtualPc pc;
    std::string header = std::string(board_record::HeaderLine()) + "\r\n";
    // This month's file begun by an earlier station: its header has no serial column.
    std::string earlier = header.substr(0, header.rfind(",serial")) + "\r\n";
    std::string earlierRecord = RecordLine("L0042", 2, "counted", "");
    earlierRecord.erase(earlierRecord.rfind(',')) += "\r\n";
    WriteBytes("records/rec1190.csv",
               header + RecordLine("L0042", 1, "counted", "SN-1", "1990-11-30"));
    WriteBytes("records/rec1290.csv",
               earlier + earlierRecord + header +
                   RecordLine("L0042", 2, "counted", "SN-2") +
                   RecordLine("L0042", 3, "power-on failed", "SN-5") +
                   RecordLine("L0042", 3, "counted", "SN-3") +
                   RecordLine("L0043", 1, "counted", "SN-4") +
                   RecordLine("", 1, "quick test", "SN-6") +
                   RecordLine("l0042", 4, "esc", "SN-7") + RecordLine("L0042", 2, "re-test", "SN-8"));
    WriteBytes("tmp/L0042.bak",
               "   L0042 12/03/90 07:00:00 AB1     2     2     0   0   0   0   0   0   0   0   0   0   0");
    std::string status, bottom, panel;
    pc.op().When(kAsk).Type(std::string(c.typed) + "\r");
    pc.op().When(" Automatic testing").Do([&](vpc::VirtualPc& pc) {
        status = Trimmed(pc.Text(6, 3, 72));
        bottom = Trimmed(pc.Text(24, 3, 72));
        panel = pc.Text(2, 3, 24);
    });
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    RunLotWithSerials(pc);
    const std::string caughtUp = " Lot L0042 brought up to date from its board records: board 3.";
    EXPECT_EQ(status, *c.note ? c.note : caughtUp);
    EXPECT_EQ(bottom, *c.note ? caughtUp : "");
    EXPECT_EQ(panel, " Current Board Count: 4 ");
    std::vector<Record> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().at("board"), "4");
    EXPECT_EQ(records.back().at("ending"), "closed out");
    EXPECT_EQ(records.back().at("serial"), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Lot, EarlierSerial,
    testing::Values(EarlierCase{"ABoardOfTheLot", "SN-3", " serial SN-3 was board 3 of this lot"},
                    EarlierCase{"InAnotherCase", "sn-3", " serial sn-3 was board 3 of this lot"},
                    EarlierCase{"TheMonthBefore", "SN-1", " serial SN-1 was board 1 of this lot"},
                    EarlierCase{"ItsLastBoard", "SN-8", " serial SN-8 was board 2 of this lot"},
                    EarlierCase{"NotPowered", "SN-5", ""},
                    EarlierCase{"AnotherLot", "SN-4", ""},
                    EarlierCase{"AQuickTest", "SN-6", ""},
                    // An attempt of the board now under test is the same board.
                    EarlierCase{"ThisBoard", "SN-7", ""}, EarlierCase{"New", "SN-9", ""}),
    [](const testing::TestParamInfo<EarlierCase>& info) { return info.param.name; });

// The same serial twice in one lot run: counted as any two boards are, and named.
TEST(EarlierSerial, TwiceInOneRun) {
    vpc::VirtualPc pc;
    std::string status;
    pc.op().When(kAsk).Type("SN-7\r").When(kVerdict).Type("0").When(kPassed).Type("7");
    pc.op().When(kAsk).Type("SN-7\r").When(" Automatic testing").Do([&](vpc::VirtualPc& pc) {
        status = Trimmed(pc.Text(6, 3, 72));
    });
    pc.op().When(kVerdict).Type("0").When(kPassed).Type("9");
    RunLotWithSerials(pc);
    EXPECT_EQ(status, " serial SN-7 was board 1 of this lot");
    EXPECT_EQ(Attempts(), (std::vector<std::string>{"1 counted SN-7", "2 closed out SN-7"}));
    EXPECT_EQ(FileBytes("tmp/L0042.bak").substr(30, 18), "     2     2     0");
}

}  // namespace
