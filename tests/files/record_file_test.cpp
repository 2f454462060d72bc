/*
 * Checks the lines that AppendBoardRecord adds to a month's CSV file: their fields, the repair of
 * a file found damaged, and the notice shown when writing fails. Many tests start from the attempt
 * IrqFailure() builds, change a few fields, append it inside pc.Run and compare the bytes on disk.
 * The expected text is assembled from kHeader and kRecord, so a new column means changing those,
 * the written-out lines and the cut positions together.
 */
#include "files/record_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "screen/text_screen.h"
#include "support/virtual_pc.h"
#include "testrun/station_setup.h"

namespace {

namespace fs = std::filesystem;

using board_record::Ending;
using board_record::Label;
using board_record::RowResult;
using board_record::Verdict;

// HeaderLine() has no line end of its own. This constant must stay above kEarlierHeader, which is
// built from it, since constants in one source file are initialised in order of definition.
const std::string kHeader = std::string(board_record::HeaderLine()) + "\r\n";
// The DOS form that the station is given. The tests read the same file back as
// records/rec1290.csv.
const char kPath[] = ".\\records\\rec1290.csv";
const std::string kNotice = "Error: Cannot Open File To Write: .\\records\\rec1290.csv";

using testrun::FileBytes;

// Takes the operator first, as the columns do, and swaps the two for testrun::Header, which takes
// the lot first. Both are plain strings, so the compiler wouldn't notice a mix-up.
LoginHeader Header(const char* op, const char* lot) {
    return testrun::Header(lot, op);
}

// Board 7 failed in the IRQ check and labelled with 7.
BoardAttempt IrqFailure() {
    // Zeroing matters to the expected text: the five rows not set below come out as "not run", the
    // verdict as an empty field and the serial as "".
    BoardAttempt a = {};
    a.powerOn = {1990, 12, 3, 8, 15, 31, 40};
    // From 31.40 to 44.80 seconds is 13.40, the "13.4" in the seconds column. The last number of
    // each time is in hundredths.
    a.end = {1990, 12, 3, 8, 15, 44, 80};
    a.board = 7;
    for (int row = 0; row < 4; ++row) a.rows[row] = RowResult::kPass;
    a.rows[4] = RowResult::kFail;
    std::strcpy(a.failureLine, "gwIntFlag = 0");
    a.romSum = 0x3f2a;
    a.romSumRead = true;
    a.label = Label::kQaFail;
    a.ending = Ending::kCounted;
    return a;
}

// The name takes the month and the two-digit year and drops the day: "12/31/90" gives 1290, and
// "03/15/04" gives 0304 with its zeros kept.
TEST(RecordFile, NamedByTheMonthOfTheLogin) {
    char path[kRecordPathBytes];
    RecordFileName("12/31/90", path);
    EXPECT_STREQ(path, ".\\records\\rec1290.csv");
    RecordFileName("03/15/04", path);
    EXPECT_STREQ(path, ".\\records\\rec0304.csv");
}

TEST(RecordFile, ANewFileStartsWithTheHeaderAndLinesAreAppended) {
    vpc::VirtualPc pc;
    pc.SetStationName("LINE1-ST04");
    pc.Run([] {
        AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure());
        BoardAttempt pass = {};
        pass.powerOn = {1990, 12, 3, 8, 15, 46, 0};
        // 08:15:46.00 to 08:17:20.17 is 94.17 seconds, written as 94.2 with one decimal.
        pass.end = {1990, 12, 3, 8, 17, 20, 17};
        pass.board = 8;
        for (RowResult& row : pass.rows) row = RowResult::kPass;
        // Written in hex without prefix or leading zeros, so 0x0a becomes "a".
        pass.romSum = 0x0a;
        pass.romSumRead = true;
        // The two flags yield three words, since joyMidiRun stands for both "joystick" and "midi".
        pass.fmRun = pass.joyMidiRun = true;
        pass.verdict = Verdict::kPass;
        pass.label = Label::kQaOk;
        pass.ending = Ending::kClosedOut;
        std::strcpy(pass.serial, "SN-0815");
        AppendBoardRecord(kPath, Header("AB1", "L0042"), pass);
    });
    // The header comes once, ahead of the first record, although both calls are the same.
    EXPECT_EQ(FileBytes("records/rec1290.csv"),
              kHeader +
                  "\"LINE1-ST04\",1990-12-03,08:15:31,08:15:44,\"AB1\",\"L0042\",7,pass,pass,pass,"
                  "pass,fail,not run,not run,not run,not run,not run,\"gwIntFlag = 0\",3f2a,,,"
                  "QA Fail,counted,13.4,\"\"\r\n"
                  "\"LINE1-ST04\",1990-12-03,08:15:46,08:17:20,\"AB1\",\"L0042\",8,pass,pass,pass,"
                  "pass,pass,pass,pass,pass,pass,pass,\"\",a,fm joystick midi,0,QA OK,closed out,"
                  "94.2,\"SN-0815\"\r\n");
}

// One way an attempt can end, with the label and verdict that go with it. Only the end of the line
// is compared, from the comma before the verdict on.
struct EndingCase {
    const char* name;
    Ending ending;
    Label label;
    Verdict verdict;
    const char* tail;  // verdict to the end of the line
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class Endings : public testing::TestWithParam<EndingCase> {};

TEST_P(Endings, AreWrittenByTheirNames) {
    const EndingCase& c = GetParam();
    vpc::VirtualPc pc;
    pc.Run([&] {
        // Only three fields change, so the tail keeps 13.4 seconds and an empty serial whatever
        // the ending.
        BoardAttempt a = IrqFailure();
        a.ending = c.ending;
        a.label = c.label;
        a.verdict = c.verdict;
        AppendBoardRecord(kPath, Header("AB1", "L0042"), a);
    });
    std::string bytes = FileBytes("records/rec1290.csv");
    // An assertion that stops the test, because the subtraction below is unsigned: on a shorter
    // file it would wrap round and substr would throw.
    ASSERT_GT(bytes.size(), std::strlen(c.tail));
    EXPECT_EQ(bytes.substr(bytes.size() - std::strlen(c.tail)), c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Records, Endings,
    testing::Values(
        EndingCase{"Counted", Ending::kCounted, Label::kQaOk, Verdict::kPass,
                   ",0,QA OK,counted,13.4,\"\"\r\n"},
        EndingCase{"ClosedOut", Ending::kClosedOut, Label::kQaFail, Verdict::kFail,
                   ",+,QA Fail,closed out,13.4,\"\"\r\n"},
        EndingCase{"Retest", Ending::kRetest, Label::kNone, Verdict::kRetest,
                   ",1,none,re-test,13.4,\"\"\r\n"},
        EndingCase{"Escape", Ending::kEscape, Label::kNone, Verdict::kEscape,
                   ",Esc,none,esc,13.4,\"\"\r\n"},
        EndingCase{"StopLot", Ending::kStopLot, Label::kNone, Verdict::kNone,
                   ",,none,x,13.4,\"\"\r\n"},
        EndingCase{"PowerOnFailed", Ending::kPowerOnFailed, Label::kNone, Verdict::kNone,
                   ",,none,power-on failed,13.4,\"\"\r\n"},
        EndingCase{"Stopped", Ending::kStopped, Label::kNone, Verdict::kNone,
                   ",,none,stopped,13.4,\"\"\r\n"},
        EndingCase{"QuickTest", Ending::kQuickTest, Label::kNone, Verdict::kNone,
                   ",,none,quick test,13.4,\"\"\r\n"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// Quotes doubled, commas kept inside the quotes.
TEST(RecordFile, TypedTextsAreQuoted) {
    vpc::VirtualPc pc;
    pc.SetStationName("say \"hi\", all");
    pc.Run([] { AppendBoardRecord(kPath, Header("A\"B", "L,1 \""), IrqFailure()); });
    // The file is new, so its first bytes are the header. Skipping that length leaves the record
    // alone.
    std::string bytes = FileBytes("records/rec1290.csv").substr(kHeader.size());
    const std::string start =
        "\"say \"\"hi\"\", all\",1990-12-03,08:15:31,08:15:44,\"A\"\"B\",\"L,1 \"\"\",7,";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
}

// Whatever the file holds, each record starts a line of its own and every
// empty file gets the header: a torn last line costs only itself.
struct FoundCase {
    const char* name;
    std::string found;   // the file's bytes before the records (none: missing)
    // Tells a missing file from an empty one, as found is "" for both.
    bool exists;
    std::string repair;  // what comes before the first record
};

void PrintTo(const FoundCase& c, std::ostream* os) {
    *os << c.name;
}

class AsFound : public testing::TestWithParam<FoundCase> {};

TEST_P(AsFound, FourRecordsEachStartALine) {
    const FoundCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.exists) testrun::WriteBytes("records/rec1290.csv", c.found);
    std::string line;
    pc.Run([&] {
        AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure());
        std::string bytes = FileBytes("records/rec1290.csv");
        // The bytes found may already hold records of the same station, so the last "VPC" marks
        // the line just written.
        line = bytes.substr(bytes.rfind("\"VPC\""));
        // Three more calls show that the repair is made once. The expected file has it only before
        // the first of four equal lines.
        for (int i = 0; i < 3; ++i) AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure());
    });
    // The expected file is built from this line, so its start and end are checked on their own
    // first.
    EXPECT_EQ(line.substr(0, 6), "\"VPC\",");
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(FileBytes("records/rec1290.csv"), c.found + c.repair + line + line + line + line);
    // The notice would start at this place on the screen, so five blanks mean that none was shown.
    EXPECT_EQ(pc.Text(23, 3, 5), "     ") << "no notice";
}

// Must stay the line that IrqFailure() gives on a station called VPC. It has no line end, so that
// the cases can cut it or finish it as they need.
const std::string kRecord =
    "\"VPC\",1990-12-03,08:15:31,08:15:44,\"AB1\",\"L0042\",7,pass,pass,pass,pass,fail,not run,"
    "not run,not run,not run,not run,\"gwIntFlag = 0\",3f2a,,,QA Fail,counted,13.4,\"\"";
// A file an earlier station began: its columns end with seconds.
const std::string kEarlierHeader =
    std::string(kHeader).replace(kHeader.find(",serial\r\n"), 9, "\r\n");
// Drops the empty serial and the comma before it. Searching from the end works because the serial
// holds no comma.
const std::string kEarlierRecord = kRecord.substr(0, kRecord.rfind(','));

// Byte 126 of the record falls inside the quoted failure text, after "gwIntFlag", and byte 150
// within "counted", outside quotes. A torn line gets only the line-end bytes it lacks, so one
// ending in CR gets just an LF. The last header line in the file decides whether a new one is
// needed: EarlierColumnsThenThese begins with the old columns and still needs no repair.
INSTANTIATE_TEST_SUITE_P(
    Records, AsFound,
    testing::Values(FoundCase{"Missing", "", false, kHeader},
                    FoundCase{"Empty", "", true, kHeader},
                    FoundCase{"Whole", kHeader + kRecord + "\r\n", true, ""},
                    FoundCase{"CutOutsideQuotes", kHeader + kRecord.substr(0, 150), true, "\r\n"},
                    FoundCase{"CutInsideQuotes", kHeader + kRecord.substr(0, 126), true, "\r\n"},
                    FoundCase{"CutBeforeItsLineFeed", kHeader + kRecord + "\r", true, "\n"},
                    // Before the header line comes again, so that readers find the columns.
                    FoundCase{"HeaderCut", kHeader.substr(0, 40), true, "\r\n" + kHeader},
                    // The serial column is not appended under a header without it.
                    FoundCase{"EarlierColumns", kEarlierHeader + kEarlierRecord + "\r\n", true,
                              kHeader},
                    FoundCase{"EarlierColumnsCut", kEarlierHeader + kEarlierRecord.substr(0, 90),
                              true, "\r\n" + kHeader},
                    FoundCase{"EarlierColumnsThenThese",
                              kEarlierHeader + kEarlierRecord + "\r\n" + kHeader + kRecord + "\r\n",
                              true, ""}),
    [](const testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// A control character, a line break above all, would end the record inside
// its field.
TEST(RecordFile, NoControlCharacterStandsInAField) {
    vpc::VirtualPc pc;
    pc.SetStationName("LINE1\nST4");
    // The literal is split after \x7f because the 2 would otherwise be read as another hex digit.
    pc.Run([] { AppendBoardRecord(kPath, Header("A\tB", "L\r4\x7f" "2\x1b"), IrqFailure()); });
    std::string line = FileBytes("records/rec1290.csv").substr(kHeader.size());
    const std::string start =
        "\"LINE1?ST4\",1990-12-03,08:15:31,08:15:44,\"A?B\",\"L?4?2?\",7,";
    EXPECT_EQ(line.substr(0, start.size()), start);
    // The length is given because the set starts with a null byte, which would end a plain C
    // string at once.
    EXPECT_EQ(line.find_first_of(std::string("\0\x01\x02\x1b\x7f\t", 6)), std::string::npos);
    // The first CR in the line must be the one in its line end.
    EXPECT_EQ(line.find('\r'), line.size() - 2);
}

// The station's name as the PC gives it, written as UTF-8 text: a Latin-1
// setting, and a long UTF-8 name cut between its characters.
TEST(RecordFile, TheStationNameIsUtf8CutBetweenCharacters) {
    // The character is two bytes long, so these strings are 70 and 62 bytes. The longer name must
    // be written as the shorter one, ending on a whole character.
    std::string e70, e62;
    for (int i = 0; i < 35; ++i) e70 += "\xC3\xA9";
    for (int i = 0; i < 31; ++i) e62 += "\xC3\xA9";
    // 0xFC is Latin-1 and not valid UTF-8, so it's written as the replacement character, bytes EF
    // BF BD. The literals are split because the "f" that follows is a hex digit.
    for (const auto& [given, written] :
         {std::pair<std::string, std::string>{"Pr\xFC" "fplatz", "Pr\xEF\xBF\xBD" "fplatz"},
          {e70, e62}}) {
        vpc::VirtualPc pc;
        pc.SetStationName(given);
        pc.Run([] { AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure()); });
        std::string line = FileBytes("records/rec1290.csv").substr(kHeader.size());
        EXPECT_EQ(line.substr(0, line.find(",1990-12-03,")), "\"" + written + "\"");
    }
}

// An attempt past midnight, and the ROM sum that was never read.
TEST(RecordFile, SecondsCountAcrossMidnight) {
    vpc::VirtualPc pc;
    pc.Run([] {
        BoardAttempt a = IrqFailure();
        // 23:59:58.96 to 00:00:11.00 on the next day is 1.04 + 11.00 = 12.04 seconds, written as
        // 12.0. The record's date is that of power-on.
        a.powerOn = {1990, 12, 31, 23, 59, 58, 96};
        a.end = {1991, 1, 1, 0, 0, 11, 0};
        // romSum still holds 0x3f2a. The flag alone decides that the field stays empty.
        a.romSumRead = false;
        AppendBoardRecord(kPath, Header("AB1", "L0042"), a);
    });
    std::string line = FileBytes("records/rec1290.csv").substr(kHeader.size());
    EXPECT_EQ(line.substr(0, 44), "\"VPC\",1990-12-31,23:59:58,00:00:11,\"AB1\",\"L0");
    EXPECT_NE(line.find(",\"gwIntFlag = 0\",,,,QA Fail,counted,12.0,\"\"\r\n"), std::string::npos)
        << line;
}

// A full disk: the file keeps what it held, the notice shows, nothing waits for a key.
TEST(RecordFile, ALineThatDoesNotFitIsTakenBackAndShown) {
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "appended" : "created");
        vpc::VirtualPc pc;
        // The first record is written before the disk is limited, so there is something to
        // preserve.
        if (exists) pc.Run([] { AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure()); });
        std::string before = FileBytes("records/rec1290.csv");
        pc.Run([&] {
            ClearScreen(0);
            // Forty bytes are fewer than the header or a record, so neither case can finish its
            // write.
            pc.FillDiskAfter(40);
            AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure());
        });
        EXPECT_EQ(FileBytes("records/rec1290.csv"), before);
        // A file that this call would have created must be gone again, not left empty.
        EXPECT_EQ(fs::exists("records/rec1290.csv"), exists);
        EXPECT_EQ(pc.Text(23, 3, int(kNotice.size())), kNotice);
        EXPECT_EQ(pc.Attr(23, 3), 0x47);
    }
}

TEST(RecordFile, WithoutTheRecordsFolderTheNoticeShows) {
    vpc::VirtualPc pc;
    fs::remove("records");
    pc.Run([] { AppendBoardRecord(kPath, Header("AB1", "L0042"), IrqFailure()); });
    EXPECT_EQ(pc.Text(23, 3, int(kNotice.size())), kNotice);
    // The station reports the missing folder and doesn't create it.
    EXPECT_FALSE(fs::exists("records"));
}

}  // namespace
