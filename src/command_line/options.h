// The command line of every program of the station, read one way (GNU
// getopt_long): long options as --name=value or --name value, -h or --help,
// --version, operands anywhere, "--" ending the options. An unknown option, a
// missing value or a value the program does not take is refused with its
// usage and exit code 2, whatever else is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace command_line {

// Exit code of wrong arguments, in every program.
constexpr int kWrongArguments = 2;

// A long option of a program: a switch, or an option with a value.
struct Option {
    std::string name;  // without the dashes: "io-base"
    // A switch is set when given.
    std::function<void()> set;
    // An option with a value hands it over; what is wrong with it comes back
    // as the refusal ("--irq 3: the station takes 5, 7, 9 or 10"), empty when
    // it is taken.
    std::function<std::string(const std::string& value)> take;
};

Option Switch(std::string name, std::function<void()> set);
Option Switch(std::string name, bool* on);
Option Value(std::string name, std::function<std::string(const std::string& value)> take);
// A value kept as given; given again, the last one counts.
Option Value(std::string name, std::string* into);

// How a program answers: its name in messages, its help (standard output)
// and its usage (standard error, after a refusal).
struct Program {
    std::string name;  // "hwsetup.exe", "linereport serve"
    std::function<void()> help;
    std::function<void()> usage;
    // What --version names: the program's own name when empty.
    std::string versionName;
};

struct Parsed {
    enum class Answer { kGoOn, kHelp, kVersion, kWrong } answer = Answer::kGoOn;
    std::string refusal;  // kWrong: what is wrong, without the program's name
    std::vector<std::string> operands;
};

// Reads argv[1] on. The first wrong argument ends the reading: it is refused
// even beside --help. Help comes before the version when both are asked for.
Parsed Parse(int argc, char** argv, const std::vector<Option>& options);

// Parse, then the answer: the help or the version on standard output (0), or
// the refusal, named as "NAME: what" with the usage on standard error (2).
// -1 when the program is to go on with *operands.
int Take(int argc, char** argv, const Program& program, const std::vector<Option>& options,
         std::vector<std::string>* operands);

// "NAME: what" and the usage on standard error; kWrongArguments.
int Refuse(const Program& program, const std::string& what);

// "NAME VERSION" on standard output.
void PrintVersion(const std::string& name);

}  // namespace command_line
