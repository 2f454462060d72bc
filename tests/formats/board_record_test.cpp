/*
 * Holds the names and words of the record format against the document at ZQ_RECORDS_DOC, and
 * checks that written words read back as their values. The document is searched by how its lines
 * begin, so a change to its table layout fails these tests just as a changed word does. A word or
 * column therefore has to be changed in the code and the document together.
 */
#include "formats/board_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace board_record;

// Reads the document afresh on each call. If it can't be opened, the test is marked as failed and
// gets an empty list, so its later comparisons fail too.
std::vector<std::string> DocLines() {
    std::ifstream in(ZQ_RECORDS_DOC);
    EXPECT_TRUE(in) << ZQ_RECORDS_DOC;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line of the column table that describes column (it starts "| `name`").
std::string DocColumnRow(const std::string& name) {
    // rfind with position 0 tests only the start of the line. The closing backtick in the pattern
    // keeps a name from matching a longer one.
    for (const std::string& line : DocLines())
        if (line.rfind("| `" + name + "`", 0) == 0) return line;
    ADD_FAILURE() << "no row for " << name;
    return "";
}

// With the backticks a word matches only as a whole: `pass` isn't found in `passed`.
std::string Quoted(const char* word) {
    return "`" + std::string(word) + "`";
}

TEST(BoardRecord, TheHeaderIsTheOneDescribed) {
    std::string described;
    // The document shows the header indented by four spaces, which substr removes. If several
    // lines begin this way, the last one counts.
    for (const std::string& line : DocLines())
        if (line.rfind("    station,", 0) == 0) described = line.substr(4);
    EXPECT_EQ(HeaderLine(), described);
    int commas = 0;
    for (const char* c = HeaderLine(); *c; ++c) commas += *c == ',';
    EXPECT_EQ(commas + 1, kColumnCount);
}

// A header line is known by its first field, unquoted; a record has its
// station in quotes, whatever the station is called.
TEST(BoardRecord, AHeaderLineIsKnownByItsFirstField) {
    // The first field must be exactly "station", ended by a comma or by the end of the line, so
    // both "stations" and "statio" fail.
    EXPECT_TRUE(IsHeaderLine(HeaderLine()));
    EXPECT_TRUE(IsHeaderLine("station,date"));
    EXPECT_TRUE(IsHeaderLine("station"));
    EXPECT_FALSE(IsHeaderLine("\"station\",1990-12-03"));
    EXPECT_FALSE(IsHeaderLine("stations,date"));
    EXPECT_FALSE(IsHeaderLine(" station,date"));
    EXPECT_FALSE(IsHeaderLine("statio"));
    EXPECT_FALSE(IsHeaderLine(""));
}

TEST(BoardRecord, SerialsDifferingInCaseAloneAreOne) {
    EXPECT_TRUE(SameSerial("SN-0815a", "sn-0815A"));
    // Only case is ignored. A trailing blank makes a different serial.
    EXPECT_FALSE(SameSerial("SN-0815", "SN-0815 "));
    EXPECT_FALSE(SameSerial("SN-0815", "SN-0816"));
    EXPECT_FALSE(SameSerial("", "S"));
    EXPECT_TRUE(SameSerial("", ""));
}

TEST(BoardRecord, TheRowColumnsAreTheTenBetweenBoardAndFailure) {
    EXPECT_STREQ(ColumnName(Column::kBoard), "board");
    EXPECT_STREQ(RowColumn(0), "hw_reset");
    EXPECT_STREQ(RowColumn(kRowCount - 1), "mixer");
    EXPECT_STREQ(ColumnName(Column::kFailure), "failure");
    for (int row = 0; row < kRowCount; ++row)
        EXPECT_STREQ(RowColumn(row), ColumnName(Column(int(Column::kFirstRow) + row)));
    // Rows outside 0 to kRowCount - 1 give an empty name.
    EXPECT_STREQ(RowColumn(-1), "");
    EXPECT_STREQ(RowColumn(kRowCount), "");
}

// The endings in the order of their table.
TEST(BoardRecord, TheEndingsAreTheOnesDescribed) {
    std::vector<std::string> described;
    bool inTable = false;
    for (const std::string& line : DocLines()) {
        // Never set back to false, so rows beginning with a backticked word in any later table
        // would be counted as endings.
        if (line.rfind("| `ending` | When |", 0) == 0) inTable = true;
        if (!inTable || line.rfind("| `", 0) != 0 || line.rfind("| `ending`", 0) == 0) continue;
        // The word starts at position 3, after the bar, blank and backtick, and runs to the next
        // backtick.
        described.push_back(line.substr(3, line.find('`', 3) - 3));
    }
    std::vector<std::string> words;
    // Relies on kQuickTest being the last ending. One added after it wouldn't be checked here.
    for (int i = 0; i <= int(Ending::kQuickTest); ++i) words.push_back(Word(Ending(i)));
    EXPECT_EQ(words, described);
}

TEST(BoardRecord, TheWordsOfEachColumnAreTheOnesDescribed) {
    std::string rows = DocColumnRow("hw_reset");
    for (RowResult r : {RowResult::kPass, RowResult::kFail, RowResult::kNotRun})
        EXPECT_NE(rows.find(Quoted(Word(r))), std::string::npos) << Word(r);
    std::string labels = DocColumnRow("label");
    for (Label l : {Label::kQaOk, Label::kQaFail, Label::kNone})
        EXPECT_NE(labels.find(Quoted(Word(l))), std::string::npos) << Word(l);
    std::string verdicts = DocColumnRow("verdict");
    for (Verdict v : {Verdict::kPass, Verdict::kFail, Verdict::kRetest, Verdict::kEscape})
        EXPECT_NE(verdicts.find(Quoted(Word(v))), std::string::npos) << Word(v);
    EXPECT_STREQ(Word(Verdict::kNone), "");
    // The optional tests are looked up as one text, joined by blanks in the order of their values,
    // as a record with all of them would show them.
    std::string all;
    for (int i = 0; i < kOptionalTestCount; ++i)
        all += (i ? " " : "") + std::string(Word(OptionalTest(i)));
    EXPECT_NE(DocColumnRow("optional_tests").find(Quoted(all.c_str())), std::string::npos) << all;
}

// Tries the values 0 to count - 1, so the enumerators must follow one another without gaps.
// Callers pass the last one plus 1.
template <typename Value>
void ExpectRoundTrip(int count) {
    for (int i = 0; i < count; ++i) {
        Value value{};
        ASSERT_TRUE(FromWord(Word(Value(i)), &value)) << Word(Value(i));
        EXPECT_EQ(int(value), i);
    }
}

TEST(BoardRecord, EveryWordReadsBackAsItsValue) {
    ExpectRoundTrip<RowResult>(int(RowResult::kFail) + 1);
    ExpectRoundTrip<Verdict>(int(Verdict::kEscape) + 1);
    ExpectRoundTrip<Label>(int(Label::kQaFail) + 1);
    ExpectRoundTrip<Ending>(int(Ending::kQuickTest) + 1);
    ExpectRoundTrip<OptionalTest>(kOptionalTestCount);
}

TEST(BoardRecord, AWordOfNoRecordIsRefused) {
    RowResult row = RowResult::kPass;
    EXPECT_FALSE(FromWord("Pass", &row));
    EXPECT_FALSE(FromWord("not run ", &row));
    EXPECT_FALSE(FromWord("", &row));
    // A refused word leaves the caller's value as it was.
    EXPECT_EQ(row, RowResult::kPass);
    Label label = Label::kNone;
    EXPECT_FALSE(FromWord("QA ok", &label));
    Ending ending = Ending::kCounted;
    // The ending is written "re-test", and "Esc" is the verdict's word while the ending's is
    // "esc", so neither column accepts the other's spelling.
    EXPECT_FALSE(FromWord("retest", &ending));
    EXPECT_FALSE(FromWord("Esc", &ending));
    Verdict verdict = Verdict::kPass;
    EXPECT_FALSE(FromWord("esc", &verdict));
    OptionalTest test = OptionalTest::kFm;
    EXPECT_FALSE(FromWord("joystick midi", &test));
}

}  // namespace
