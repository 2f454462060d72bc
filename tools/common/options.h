// The options every companion program answers alike: --help (or -h) shows
// its help, --version its name and version, and any other option is refused
// with its usage.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zqtools {

// Exit code of a wrong argument, in every companion program.
constexpr int kWrongArguments = 2;

// "NAME VERSION" on standard output.
void PrintVersion(const std::string& program);

// The refusal of an option the program does not know: the option named,
// then the usage, on standard error. The exit code to end with.
int RefuseOption(const std::string& program, const std::string& option,
                 const std::function<void()>& usage);

// The arguments of a program whose only options are --help and --version.
// Everything else is its operands; "--" ends the options, for an operand
// that begins with '-'. An option anywhere is answered before the operands
// are looked at. Gives the exit code when the options answered, or -1 to
// go on with *operands.
int TakeOptions(int argc, char** argv, const std::function<void()>& help,
                const std::function<void()>& usage, std::vector<std::string>* operands);

}  // namespace zqtools
