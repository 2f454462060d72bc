// Reading record files: quoting, the header's columns, lines left out, a
// line still being written, and the key of each record.
#include <gtest/gtest.h>

#include <string>

#include "record_lines.h"
#include "records.h"
#include "tables.h"
#include "support/lot_identities.h"

namespace {

using linereport::FileRecords;
using linereport::ParseRecordFile;
using linereport::RowResult;

using linetest::kHeader;

// A record line with the given texts; the rest as a passed, counted board.
std::string Line(const std::string& op, const std::string& lot, const std::string& failure = "\"\"",
                 const std::string& tail = "3f2a,fm,0,QA OK,counted,94.2") {
    return "\"ST1\",1990-12-03,08:15:31,08:17:05," + op + "," + lot +
           ",7,pass,pass,pass,pass,pass,pass,pass,pass,pass,pass," + failure + "," + tail + "\r\n";
}

FileRecords Parse(const std::string& bytes) {
    FileRecords out;
    std::string error;
    EXPECT_TRUE(ParseRecordFile(bytes, &out, &error)) << error;
    return out;
}

struct TextCase {
    const char* name;
    std::string op, lot, failure;  // as they stand in the file
    std::string readOp, readLot, readFailure;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedTexts : public testing::TestWithParam<TextCase> {};

TEST_P(TypedTexts, ReadBackAsTyped) {
    const TextCase& c = GetParam();
    FileRecords read = Parse(kHeader + Line(c.op, c.lot, c.failure));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].operatorId, c.readOp);
    EXPECT_EQ(read.records[0].lot, c.readLot);
    EXPECT_EQ(read.records[0].failure, c.readFailure);
    EXPECT_TRUE(read.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, TypedTexts,
    testing::Values(
        TextCase{"Plain", "\"AB1\"", "\"L0042\"", "\"gwIntFlag = 2\"", "AB1", "L0042",
                 "gwIntFlag = 2"},
        TextCase{"Comma", "\"A,B\"", "\"L,1\"", "\"\"", "A,B", "L,1", ""},
        TextCase{"DoubledQuote", "\"A\"\"B\"", "\"\"\"\"\"\"", "\"\"", "A\"B", "\"\"", ""},
        TextCase{"TrailingBlanksAreNoPart", "\"AB \"", "\"L0042   \"", "\"\"", "AB", "L0042", ""},
        TextCase{"LeadingBlanksStay", "\" AB\"", "\"  L1\"", "\"\"", " AB", "  L1", ""},
        TextCase{"Empty", "\"\"", "\"\"", "\"\"", "", "", ""},
        TextCase{"Unquoted", "AB1", "L0042", "", "AB1", "L0042", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct BadCase {
    const char* name;
    std::string lines;                  // between a good line 2 and a good last line
    std::vector<std::string> problems;  // what is told of them
    std::size_t records = 3;            // read: A, B and C, and any good line between
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// A record line cut after its first bytes, as a power cut leaves it.
std::string Cut(const std::string& line, const std::string& before) {
    return line.substr(0, line.find(before));
}

class BadLines : public testing::TestWithParam<BadCase> {};

// A line that is not a record is left out with its line number and what is
// wrong, and every later line still loads: a record is one line.
TEST_P(BadLines, AreLeftOutWithTheirNumber) {
    const BadCase& c = GetParam();
    FileRecords read =
        Parse(kHeader + Line("A", "L1") + c.lines + Line("B", "L1") + Line("C", "L1"));
    EXPECT_EQ(read.problems, c.problems);
    ASSERT_EQ(read.records.size(), c.records);
    EXPECT_EQ(read.records[0].operatorId, "A");
    EXPECT_EQ(read.records[c.records - 2].operatorId, "B");
    EXPECT_EQ(read.records[c.records - 1].operatorId, "C");
    EXPECT_EQ(read.unfinished, 0);
}

// Fed in pieces of any size, as a file is read, the parser reads the same.
TEST_P(BadLines, ReadInPiecesGiveTheSame) {
    const BadCase& c = GetParam();
    std::string bytes = kHeader + Line("A", "L1") + c.lines + Line("B", "L1") + Line("C", "L1");
    FileRecords whole = Parse(bytes);
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        linereport::RecordParser parser;
        parser.StartWhole();
        std::string error;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            ASSERT_TRUE(parser.Feed(std::string_view(bytes).substr(at, piece), &error)) << error;
        ASSERT_TRUE(parser.Finish(&error)) << error;
        const FileRecords& read = parser.out();
        EXPECT_EQ(read.problems, whole.problems) << piece;
        EXPECT_EQ(read.count, long(whole.records.size())) << piece;
        EXPECT_EQ(read.lines, whole.lines) << piece;
        EXPECT_EQ(read.wholeEnd, bytes.size()) << piece;
        ASSERT_EQ(read.records.size(), whole.records.size()) << piece;
        // The digests made as the lines are read, which the load stores, are the records' own.
        ASSERT_EQ(read.digests.size(), read.records.size()) << piece;
        for (std::size_t i = 0; i < read.records.size(); ++i) {
            EXPECT_EQ(linereport::RecordDigest(read.records[i]),
                      linereport::RecordDigest(whole.records[i]))
                << piece << ", record " << i;
            EXPECT_EQ(read.digests[i], linereport::RecordDigest(read.records[i]))
                << piece << ", record " << i;
        }
    }
}

const std::string kRecord = Line("T", "L1", "\"gwIntFlag = 0\"");

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLines,
    testing::Values(
        BadCase{"TooFewFields", "\"ST1\",1990-12-03,08:15:31\r\n", {"3: too few fields"}},
        BadCase{"Date",
                Line("A", "L1").replace(6, 10, "03/12/1990"),
                {"3: date \"03/12/1990\" is not YYYY-MM-DD"}},
        BadCase{"Time", Line("A", "L1").replace(17, 8, "8:15:31 "), {"3: a time is not HH:MM:SS"}},
        BadCase{"Row",
                Line("A", "L1").replace(Line("A", "L1").find("pass"), 4, "good"),
                {"3: hw_reset \"good\" is not pass, fail or not run"}},
        BadCase{
            "Ending", Line("A", "L1", "\"\"", "3f2a,fm,0,QA OK,done,94.2"), {"3: ending \"done\""}},
        BadCase{"Label", Line("A", "L1", "\"\"", "3f2a,fm,0,OK,counted,94.2"), {"3: label \"OK\""}},
        BadCase{"Verdict",
                Line("A", "L1", "\"\"", "3f2a,fm,5,QA OK,counted,94.2"),
                {"3: verdict \"5\""}},
        BadCase{"Seconds",
                Line("A", "L1", "\"\"", "3f2a,fm,0,QA OK,counted,94"),
                {"3: seconds \"94\" is not a number with one decimal"}},
        BadCase{"RomSum",
                Line("A", "L1", "\"\"", "3F2A,fm,0,QA OK,counted,94.2"),
                {"3: rom_sum \"3F2A\" is not lower-case hex"}},
        // A cut line that got its line end later, and one that the next
        // record was glued onto: each costs only itself (and what is glued on).
        BadCase{
            "CutInsideQuotes", Cut(kRecord, "Flag") + "\r\n", {"3: a quoted field is not closed"}},
        BadCase{"CutOutsideQuotes", Cut(kRecord, ",pass") + "\r\n", {"3: too few fields"}},
        // Never held whole, however long: its first bytes stand for it.
        BadCase{"LongerThanALineCanBe",
                "\"ST1\"," + std::string(linereport::kMostLineBytes, 'x') + "\r\n",
                {"3: longer than 65536 bytes"}},
        BadCase{"CutInsideQuotesGlued",
                Cut(kRecord, "Flag") + Line("G", "L1"),
                {"3: text after a closing quote"}},
        BadCase{"CutOutsideQuotesGlued",
                Cut(kRecord, ",pass") + Line("G", "L1"),
                {"3: a quote inside a field that is not quoted"}},
        // A line end inside a quoted field ends the line there.
        BadCase{
            "LineEndInsideQuotes",
            Line("\"A\r\nB\"", "L1"),
            {"3: a quoted field is not closed", "4: a quote inside a field that is not quoted"}},
        BadCase{"QuoteNotClosed", Line("\"A", "L1"), {"3: a quoted field is not closed"}},
        // Empty lines are no records and no problem; LF alone ends a line too.
        BadCase{"EmptyLines", "\r\n\n", {}},
        BadCase{"ALineEndWithoutCR", Line("D", "L1").erase(Line("D", "L1").size() - 2, 1), {}, 4}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(RecordFile, FieldsReadAsWritten) {
    FileRecords read = Parse(
        kHeader +
        "\"ST 4\",1990-12-31,23:59:58,00:00:11,\"AB1\",\"L0042\",12,pass,pass,pass,pass,fail,"
        "not run,not run,not run,not run,not run,\"gwIntFlag = 0\",,fm line-in,,QA Fail,closed "
        "out,13.4\r\n");
    ASSERT_EQ(read.records.size(), 1u);
    const linereport::Record& r = read.records[0];
    EXPECT_EQ(r.station, "ST 4");
    EXPECT_EQ(r.date, "1990-12-31");
    EXPECT_EQ(r.powerOn, "23:59:58");
    EXPECT_EQ(r.end, "00:00:11");
    EXPECT_EQ(r.board, 12);
    EXPECT_EQ(r.rows[3], RowResult::kPass);
    EXPECT_EQ(r.rows[4], RowResult::kFail);
    EXPECT_EQ(r.rows[5], RowResult::kNotRun);
    EXPECT_EQ(r.romSum, "");
    EXPECT_EQ(r.optionalTests, "fm line-in");
    EXPECT_EQ(r.verdict, board_record::Verdict::kNone);
    EXPECT_EQ(r.label, board_record::Label::kQaFail);
    EXPECT_EQ(r.ending, board_record::Ending::kClosedOut);
    EXPECT_EQ(r.tenths, 134);
    EXPECT_TRUE(r.Counted());
}

// Columns are found by name: another order and a column added later read the same.
TEST(RecordFile, ColumnsAreTakenByTheirNames) {
    std::string header = "extra," + kHeader;
    std::string line = Line("AB1", "L7");
    FileRecords read = Parse(header + "\"x,y\"," + line);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].lot, "L7");
    EXPECT_EQ(read.records[0].tenths, 942);
}

TEST(RecordFile, WithoutItsColumnsIsNoRecordFile) {
    FileRecords out;
    std::string error;
    EXPECT_FALSE(ParseRecordFile("station,date\r\n", &out, &error));
    EXPECT_NE(error.find("power_on"), std::string::npos) << error;
    EXPECT_FALSE(ParseRecordFile("", &out, &error));
}

// A byte-order mark, which some editors put before the text, is no part of
// the header; one anywhere else is a character of its field.
TEST(RecordFile, AByteOrderMarkBeforeTheHeaderIsNoPartOfIt) {
    FileRecords read = Parse("\xEF\xBB\xBF" + kHeader + Line("A", "L1"));
    EXPECT_EQ(read.header + "\r\n", kHeader);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].station, "ST1");
    read = Parse(kHeader + Line("\"\xEF\xBB\xBF" "A\"", "L1"));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].operatorId, "\xEF\xBB\xBF" "A");
}

// The last line without its line end may be half written: it is left for
// the next reading, and the lines before it load.
TEST(RecordFile, ALastLineWithoutItsEndIsNotYetWhole) {
    std::string whole = Line("A", "L1");
    std::string half = Line("B", "L1");
    half.resize(half.size() - 2);
    FileRecords read = Parse(kHeader + whole + half);
    EXPECT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.unfinished, 1);
    EXPECT_TRUE(read.problems.empty());
    // A quoted field still open at the end is not whole either.
    read = Parse(kHeader + whole + "\"ST1\",1990-12-03,08:15:31,08:17:05,\"A");
    EXPECT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.unfinished, 1);
}

// A file an earlier station began has no serial column; the station writes
// its header again before its first record there. Every such line loads,
// under the columns of the header line above it, and so does a tail read
// under the header kept; a record without the serial column has none, and
// the quick test is read with its own.
TEST(RecordFile, AHeaderLineInsideAFileNamesTheColumnsAfterIt) {
    std::string earlier = kHeader.substr(0, kHeader.find(",serial")) + "\r\n";
    std::string serialLine = Line("B", "L1", "\"\"", "3f2a,fm,0,QA OK,counted,94.2,\"SN,7\"");
    std::string quick = Line("\"\"", "\"\"", "\"\"", "3f2a,,,none,quick test,80.0,\"SN,8\"");
    std::string torn = kHeader.substr(0, 30) + "\r\n";
    // The columns by the names of the header above: here one more comes second.
    std::string later = "station,extra," + kHeader.substr(8);
    auto extra = [](const std::string& line) { return "\"ST1\",\"x,y\"," + line.substr(6); };
    std::string bytes = earlier + Line("A", "L1") + kHeader + serialLine + quick + Line("C", "L1") +
                        torn + later + extra(Line("D", "L1"));
    FileRecords read = Parse(bytes);
    ASSERT_EQ(read.records.size(), 5u);
    std::vector<std::string> operators, serials;
    for (const linereport::Record& r : read.records) {
        operators.push_back(r.operatorId);
        serials.push_back(r.serial);
    }
    EXPECT_EQ(operators, (std::vector<std::string>{"A", "B", "", "C", "D"}));
    // Under the later header, a line without the serial's field has none.
    EXPECT_EQ(serials, (std::vector<std::string>{"", "SN,7", "SN,8", "", ""}));
    EXPECT_TRUE(read.records[2].QuickTest());
    EXPECT_FALSE(read.records[1].QuickTest());
    // All four and the quick test began in the same second.
    EXPECT_EQ(read.records[1].sequence, 1);
    EXPECT_EQ(read.records[2].sequence, 2);
    EXPECT_EQ(read.records[3].sequence, 3);
    // A torn header line is no header: the columns above it stay.
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].substr(0, 29), "7: the header lacks operator,");
    EXPECT_EQ(read.header + "\r\n", later);
    EXPECT_EQ(read.lines, 9);

    FileRecords tail;
    std::string error;
    ASSERT_TRUE(linereport::ParseRecordTail(read.header, extra(serialLine) + extra(quick),
                                            bytes.size(), read.lines, &tail, &error))
        << error;
    ASSERT_EQ(tail.records.size(), 2u);
    EXPECT_EQ(tail.records[0].operatorId, "B");
    EXPECT_TRUE(tail.records[1].QuickTest());
    EXPECT_TRUE(tail.problems.empty());
    EXPECT_EQ(tail.lines, 11);
}

// The digest is in the key of every row a database holds: a record without a
// serial number keeps the one linereport gave it before the column came,
// whether its file has the column or not; a serial makes another record.
TEST(RecordDigest, IsKeptByARecordWithoutASerial) {
    const std::string record =
        "\"LINE1-ST04\",1990-12-03,08:15:31,08:15:44,\"AB1\",\"L0042\",7,pass,pass,pass,pass,"
        "fail,not run,not run,not run,not run,not run,\"gwIntFlag = 0\",3f2a,,,QA Fail,counted,13.4";
    std::string earlier = kHeader.substr(0, kHeader.find(",serial")) + "\r\n";
    const std::int64_t kBefore = 2035700810578488325;  // as linereport 1.2 keyed it before
    std::int64_t digests[3];
    int i = 0;
    for (const std::string& bytes :
         {earlier + record + "\r\n", kHeader + record + ",\"\"\r\n", kHeader + record + "\r\n"}) {
        FileRecords read = Parse(bytes);
        ASSERT_EQ(read.records.size(), 1u) << bytes;
        digests[i++] = linereport::RecordDigest(read.records[0]);
    }
    EXPECT_EQ(digests[0], kBefore);
    EXPECT_EQ(digests[1], kBefore);
    EXPECT_EQ(digests[2], kBefore);
    FileRecords serial = Parse(kHeader + record + ",\"SN-0815\"\r\n");
    ASSERT_EQ(serial.records.size(), 1u);
    EXPECT_EQ(serial.records[0].serial, "SN-0815");
    EXPECT_NE(linereport::RecordDigest(serial.records[0]), kBefore);
}

// Every byte that is not part of a UTF-8 character becomes U+FFFD, one for
// each cut-short character; NUL too, which no database text holds.
struct Utf8Case {
    const char* name;
    std::string bytes, text;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8 : public testing::TestWithParam<Utf8Case> {};

const std::string kFFFD = "\xEF\xBF\xBD";

TEST_P(Utf8, BytesThatAreNoCharacterAreReplaced) {
    EXPECT_EQ(linereport::ValidUtf8(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8,
    testing::Values(Utf8Case{"Ascii", "LINE1-ST04", "LINE1-ST04"},
                    Utf8Case{"Latin1", "B\xC4NK-3", "B" + kFFFD + "NK-3"},
                    Utf8Case{"TwoBytes", "B\xC3\x84NK", "B\xC3\x84NK"},
                    Utf8Case{"ThreeBytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                    Utf8Case{"FourBytes", "\xF0\x9F\x94\x8A", "\xF0\x9F\x94\x8A"},
                    Utf8Case{"CutAtTheEnd", "\xC3\x84\xC3", "\xC3\x84" + kFFFD},
                    Utf8Case{"CutBeforeABlank", "\xE2\x82 x", kFFFD + " x"},
                    Utf8Case{"LoneContinuation", "a\x80", "a" + kFFFD},
                    Utf8Case{"Overlong", "\xC0\xAF", kFFFD + kFFFD},
                    Utf8Case{"OverlongOfThree", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
                    Utf8Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80",
                             kFFFD + kFFFD + kFFFD + kFFFD},
                    Utf8Case{"Nul", std::string("a\0b", 3), "a" + kFFFD + "b"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// A record reads as UTF-8, whatever bytes its texts held.
TEST(RecordFile, TextsReadAsUtf8) {
    std::string op = std::string("\"\xC4") + "B\"";  // not the escape \xC4B
    std::string line = Line(op, "\"L\xF6T\"", "\"\xFF\"", "3f2a,fm\xA0,0,QA OK,counted,94.2");
    FileRecords read = Parse(kHeader + line.replace(1, 3, "S\xC9T"));
    ASSERT_EQ(read.records.size(), 1u);
    const linereport::Record& r = read.records[0];
    EXPECT_EQ(r.station, "S" + kFFFD + "T");
    EXPECT_EQ(r.operatorId, kFFFD + "B");
    EXPECT_EQ(r.lot, "L" + kFFFD + "T");
    EXPECT_EQ(r.failure, kFFFD);
    EXPECT_EQ(r.optionalTests, "fm" + kFFFD);
}

// Each record knows the lot it is, by the one rule of what a lot is.
TEST(RecordFile, EachRecordHasItsLotsIdentity) {
    for (const LotIdentityCase& c : kLotIdentities) {
        FileRecords read = Parse(kHeader + Line("\"A\"", "\"" + std::string(c.typed) + "\""));
        ASSERT_EQ(read.records.size(), 1u) << c.typed;
        EXPECT_EQ(read.records[0].lotId, c.identity) << '"' << c.typed << '"';
    }
}

// Two attempts of one station in the same second get sequence numbers, so
// both keep a key of their own, also when another second came between.
TEST(RecordFile, AttemptsInOneSecondAreNumbered) {
    FileRecords read = Parse(kHeader + Line("A", "L1") + Line("A", "L1") +
                             Line("A", "L2").replace(23, 2, "32") + Line("A", "L1"));
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[0].sequence, 0);
    EXPECT_EQ(read.records[1].sequence, 1);
    EXPECT_EQ(read.records[2].sequence, 0);
    EXPECT_EQ(read.records[3].sequence, 2);
}

}  // namespace

namespace {

// A CSV cell as a spreadsheet reads it back: quoted when it must be, and a
// typed text that begins like a formula kept as text.
TEST(CsvLine, QuotesWhatItMustAndKeepsFormulasText) {
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"L0042", "L0042"},
        {"A,B", "\"A,B\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-2", "'-2"},
        {"-", "-"},  // the report's own "nothing to divide"
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linereport::CsvLine({c.cell, "x"}), std::string(c.written) + ",x\r\n") << c.cell;
}

}  // namespace
