// The command line as every program reads it: what each option receives, the
// operands in their order, and what is refused, in the words the programs print.
#include "command_line/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Answer = command_line::Parsed::Answer;

// One row of the table below. In a refused row, operands stays empty because the test doesn't
// compare it there: UnknownLong passes the operand "x" and lists none.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Answer answer;
    std::vector<std::string> received;  // what the options were given, in order
    std::vector<std::string> operands;
    std::string refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the row's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Runs the arguments through a program with a value, a checked value, a switch
// and two options one of which begins with the other.
struct Reading {
    // One list for all five options, holding "name=value" for a value and the bare name for a
    // switch, so the order across different options can be checked too.
    std::vector<std::string> received;
    command_line::Parsed parsed;
};

// Takes its arguments by value because it puts a program name in front of them and hands Parse
// mutable pointers into the strings.
Reading Read(std::vector<std::string> arguments) {
    Reading reading;
    // The callbacks hold a reference to the local reading, so they may run only while this
    // function does. The options are local as well and end with it.
    std::vector<command_line::Option> options = {
        command_line::Value("name",
                            [&](const std::string& v) {
                                reading.received.push_back("name=" + v);
                                // An empty string accepts the value. Any other text refuses it and
                                // becomes the refusal as it stands, as in "--level mid: low or
                                // high".
                                return std::string();
                            }),
        command_line::Value("level",
                            [&](const std::string& v) {
                                // Tested before anything is recorded, so a refused level leaves no
                                // entry in received.
                                if (v != "low" && v != "high")
                                    return "--level " + v + ": low or high";
                                reading.received.push_back("level=" + v);
                                return std::string();
                            }),
        command_line::Switch("poll", [&] { reading.received.push_back("poll"); }),
        command_line::Switch("line", [&] { reading.received.push_back("line"); }),
        command_line::Switch("line-in", [&] { reading.received.push_back("line-in"); }),
    };
    // The program name has to go in before any pointer is taken: inserting moves the strings, and
    // pointers from data() would no longer be valid.
    arguments.insert(arguments.begin(), "program");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    // As in main, a null pointer follows the last argument and isn't counted. With one argument
    // Parse gets a count of 2 and an array of three pointers.
    argv.push_back(nullptr);
    reading.parsed = command_line::Parse(int(arguments.size()), argv.data(), options);
    return reading;
}

// The table's tests run under the suite name Arguments/Reads, which keeps them apart from the
// plain TEST at the end that also says Reads.
class Reads : public testing::TestWithParam<Case> {};

TEST_P(Reads, WhatEachOptionGetsAndTheOperandsInOrder) {
    const Case& c = GetParam();
    Reading r = Read(c.arguments);
    EXPECT_EQ(r.parsed.answer, c.answer) << r.parsed.refusal;
    EXPECT_EQ(r.parsed.refusal, c.refusal);
    // Compared in refused rows too, since options ahead of the wrong argument have already been
    // delivered: MissingValue still expects "poll".
    EXPECT_EQ(r.received, c.received);
    // After a refusal the operands are left unspecified, so no row may rely on them.
    if (c.answer != Answer::kWrong) {
        EXPECT_EQ(r.parsed.operands, c.operands);
    }
}

// The rows also fix which answer wins. A wrong argument beats help on either side of it, and help
// beats version. A value given apart is the next argument whatever it looks like, so "--name
// --poll" sets name and never reaches the switch. "-hx" is read letter by letter and refused for
// the x.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Reads,
    testing::Values(
        Case{"ValueJoined", {"--name=a b"}, Answer::kGoOn, {"name=a b"}, {}, ""},
        Case{"ValueApart", {"--name", "a b"}, Answer::kGoOn, {"name=a b"}, {}, ""},
        Case{"EmptyValue", {"--name="}, Answer::kGoOn, {"name="}, {}, ""},
        Case{"ValueThatLooksLikeAnOption",
             {"--name", "--poll"},
             Answer::kGoOn,
             {"name=--poll"},
             {},
             ""},
        Case{"GivenTwiceBothArrive",
             {"--name=a", "--name", "b"},
             Answer::kGoOn,
             {"name=a", "name=b"},
             {},
             ""},
        Case{"OperandsInTheirPlaces",
             {"one", "--poll", "two", "-", "--level=low", "three"},
             Answer::kGoOn,
             {"poll", "level=low"},
             {"one", "two", "-", "three"},
             ""},
        Case{"DoubleDashEndsTheOptions",
             {"--poll", "--", "--name", "-x", "--"},
             Answer::kGoOn,
             {"poll"},
             {"--name", "-x", "--"},
             ""},
        Case{"AnOptionThatBeginsAnotherIsItself",
             {"--line", "--line-in"},
             Answer::kGoOn,
             {"line", "line-in"},
             {},
             ""},
        Case{"HelpLong", {"--help", "x"}, Answer::kHelp, {}, {"x"}, ""},
        Case{"HelpShort", {"-h"}, Answer::kHelp, {}, {}, ""},
        Case{"Version", {"--version"}, Answer::kVersion, {}, {}, ""},
        Case{"HelpBeforeVersion", {"--version", "--help"}, Answer::kHelp, {}, {}, ""},
        Case{"UnknownLong", {"--bogus", "x"}, Answer::kWrong, {}, {}, "unknown option: --bogus"},
        Case{"UnknownLongWithAValue",
             {"--bogus=1"},
             Answer::kWrong,
             {},
             {},
             "unknown option: --bogus"},
        Case{"UnknownShort", {"-x"}, Answer::kWrong, {}, {}, "unknown option: -x"},
        Case{"UnknownShortBesideHelp", {"-hx"}, Answer::kWrong, {}, {}, "unknown option: -x"},
        Case{"UnknownBeforeHelp",
             {"--bogus", "--help"},
             Answer::kWrong,
             {},
             {},
             "unknown option: --bogus"},
        Case{"UnknownAfterHelp",
             {"--help", "--bogus"},
             Answer::kWrong,
             {},
             {},
             "unknown option: --bogus"},
        Case{
            "AbbreviationIsNoOption", {"--nam=a"}, Answer::kWrong, {}, {}, "unknown option: --nam"},
        Case{"AbbreviationOfHelp", {"--he"}, Answer::kWrong, {}, {}, "unknown option: --he"},
        Case{"AmbiguousAbbreviation", {"--lin"}, Answer::kWrong, {}, {}, "unknown option: --lin"},
        Case{"MissingValue",
             {"--poll", "--name"},
             Answer::kWrong,
             {"poll"},
             {},
             "--name needs a value"},
        Case{"SwitchWithAValue", {"--poll=yes"}, Answer::kWrong, {}, {}, "--poll takes no value"},
        Case{"HelpWithAValue", {"--help=all"}, Answer::kWrong, {}, {}, "--help takes no value"},
        Case{"ValueRefusedByTheProgram",
             {"--level", "mid", "--help"},
             Answer::kWrong,
             {},
             {},
             "--level mid: low or high"},
        Case{"TheFirstWrongArgumentIsNamed",
             {"--level=mid", "--bogus"},
             Answer::kWrong,
             {},
             {},
             "--level mid: low or high"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With POSIXLY_CORRECT set, GNU getopt stops at the first operand, so "one" would turn all that
// follows into operands. The second reading also shows that nothing is carried over from the
// first, such as a position in the arguments.
TEST(Reads, TheSameWhateverPosixlyCorrectSaysAndAgainInOneProcess) {
    Reading before = Read({"one", "--poll", "--name", "x", "two"});
    setenv("POSIXLY_CORRECT", "1", 1);
    Reading posix = Read({"one", "--poll", "--name", "x", "two"});
    // Unset before the checks, so that later tests in this process don't inherit it.
    unsetenv("POSIXLY_CORRECT");
    for (const Reading* r : {&before, &posix}) {
        EXPECT_EQ(r->parsed.answer, Answer::kGoOn) << r->parsed.refusal;
        EXPECT_EQ(r->received, (std::vector<std::string>{"poll", "name=x"}));
        EXPECT_EQ(r->parsed.operands, (std::vector<std::string>{"one", "two"}));
    }
}

}  // namespace
