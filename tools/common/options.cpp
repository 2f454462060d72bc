/*
 * Sorts a program's arguments into operands and the common options, and prints the version or the
 * refusal. TakeOptions reads the whole command line before it answers --help or --version, while
 * an unknown option ends it at once through RefuseOption.
 */
#include "options.h"

#include <cstdio>

#include "files.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

namespace zqtools {

void PrintVersion(const std::string& program) {
    std::printf("%s %s\n", program.c_str(), ZQ_VERSION);
}

int RefuseOption(const std::string& program, const std::string& option,
                 const std::function<void()>& usage) {
    std::fprintf(stderr, "%s: unknown option: %s\n", program.c_str(), option.c_str());
    usage();
    return kWrongArguments;
}

int TakeOptions(int argc, char** argv, const std::function<void()>& help,
                const std::function<void()>& usage, std::vector<std::string>* operands) {
    std::string program = BaseName(argc > 0 ? argv[0] : "");
    bool wantsHelp = false, wantsVersion = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A lone "-" and an empty argument are too short to be options and count as operands.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands->push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            wantsHelp = true;
        } else if (argument == "--version") {
            wantsVersion = true;
        } else {
            return RefuseOption(program, argument, usage);
        }
    }
    // Help wins when both were asked for, in either order.
    if (wantsHelp) {
        help();
        return 0;
    }
    if (wantsVersion) {
        PrintVersion(program);
        return 0;
    }
    return -1;
}

}  // namespace zqtools
