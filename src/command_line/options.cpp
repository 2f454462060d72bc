/*
 * Turns a program's option list into a getopt_long table, reads argv through it and acts on the
 * outcome. Parse runs each option's callback as soon as it meets the option and collects the
 * operands; Take then maps the answer to help, version, a refusal or going on. Because callbacks
 * run during the reading, options ahead of a wrong argument have already taken effect when it is
 * refused. getopt keeps its position in global variables, so two readings must not overlap.
 */
#include "command_line/options.h"

#include <getopt.h>

#include <cstdio>
#include <utility>

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

namespace command_line {

namespace {

// getopt_long's codes: 'h' for -h and --help, then the long options alone.
constexpr int kVersionCode = 256;
// Option i gets code 257 + i, so code 259 is options[2]. Starting above 255 keeps these codes
// apart from the characters and the operand code 1 that getopt_long returns.
constexpr int kFirstOptionCode = 257;

// The option's name as written: "--fm" of "--fm=on".
std::string WrittenName(const char* argument) {
    std::string name = argument;
    if (std::size_t equals = name.find('='); equals != std::string::npos) name.erase(equals);
    return name;
}

}  // namespace

Option Switch(std::string name, std::function<void()> set) {
    return Option{std::move(name), std::move(set), nullptr};
}

// The pointer is kept in the callback, so the flag must outlive the parsing. It is only ever set
// to true; the caller supplies the starting value.
Option Switch(std::string name, bool* on) {
    return Switch(std::move(name), [on] { *on = true; });
}

Option Value(std::string name, std::function<std::string(const std::string& value)> take) {
    return Option{std::move(name), nullptr, std::move(take)};
}

Option Value(std::string name, std::string* into) {
    return Value(std::move(name), [into](const std::string& value) {
        *into = value;
        return std::string();
    });
}

Parsed Parse(int argc, char** argv, const std::vector<Option>& options) {
    std::vector<struct option> table;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The table borrows the name pointers, so the options must stay unchanged until the
        // reading ends.
        table.push_back({options[i].name.c_str(), options[i].take ? required_argument : no_argument,
                         nullptr, kFirstOptionCode + int(i)});
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({"version", no_argument, nullptr, kVersionCode});
    // getopt_long finds the end of the table by this zero entry.
    table.push_back({nullptr, 0, nullptr, 0});

    Parsed parsed;
    bool help = false, version = false;
    auto wrong = [&](std::string refusal) {
        parsed.answer = Parsed::Answer::kWrong;
        parsed.refusal = std::move(refusal);
        return parsed;
    };
    // "-": operands come back in their places, whatever POSIXLY_CORRECT says,
    // so nothing is moved; ":": a missing value is told from an unknown option.
    optind = 0;  // a new reading, in a program that reads twice (the tests)
    // Keeps getopt from printing its own message beside the refusal.
    opterr = 0;
    for (;;) {
        int at = optind == 0 ? 1 : optind;  // the argument getopt reads now
        int code = getopt_long(argc, argv, "-:h", table.data(), nullptr);
        if (code == -1) break;
        bool isLong = at < argc && argv[at][0] == '-' && argv[at][1] == '-';
        std::string written = isLong ? WrittenName(argv[at]) : "";
        if (code == 1) {
            parsed.operands.push_back(optarg);
            continue;
        }
        // For an unknown long option optopt is 0; for a short one it holds the character.
        if (code == '?') {
            // getopt_long names the option it found when a switch got a value.
            if (isLong && optopt != 0) return wrong(written + " takes no value");
            if (isLong) return wrong("unknown option: " + written);
            return wrong(std::string("unknown option: -") + char(optopt));
        }
        if (code == ':') return wrong(written + " needs a value");
        // getopt_long takes an abbreviation of a long option; these programs
        // take their options only as written in full.
        if (isLong) {
            // With "--vers", getopt_long reports the version code, but "--vers" differs from
            // "--version" and is refused.
            const char* full = code == 'h' ? "help"
                               : code == kVersionCode
                                   ? "version"
                                   : options[code - kFirstOptionCode].name.c_str();
            if (written != std::string("--") + full) return wrong("unknown option: " + written);
        }
        if (code == 'h') {
            help = true;
        } else if (code == kVersionCode) {
            version = true;
        } else {
            const Option& option = options[code - kFirstOptionCode];
            if (option.set) option.set();
            if (option.take) {
                std::string refusal = option.take(optarg);
                if (!refusal.empty()) return wrong(refusal);
            }
        }
    }
    // Only arguments after "--" are left here: "a -- --b" gives the operands "a" and "--b".
    for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[i]);
    if (help)
        parsed.answer = Parsed::Answer::kHelp;
    else if (version)
        parsed.answer = Parsed::Answer::kVersion;
    return parsed;
}

int Take(int argc, char** argv, const Program& program, const std::vector<Option>& options,
         std::vector<std::string>* operands) {
    Parsed parsed = Parse(argc, argv, options);
    switch (parsed.answer) {
        case Parsed::Answer::kHelp:
            program.help();
            return 0;
        case Parsed::Answer::kVersion:
            PrintVersion(program.versionName.empty() ? program.name : program.versionName);
            return 0;
        case Parsed::Answer::kWrong:
            return Refuse(program, parsed.refusal);
        case Parsed::Answer::kGoOn:
            break;
    }
    *operands = std::move(parsed.operands);
    // Distinct from the exit codes 0 and 2; *operands is written on this path alone.
    return -1;
}

int Refuse(const Program& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), what.c_str());
    // Puts the refusal out ahead of the usage text.
    std::fflush(stderr);
    program.usage();
    return kWrongArguments;
}

void PrintVersion(const std::string& name) {
    std::printf("%s %s\n", name.c_str(), ZQ_VERSION);
}

}  // namespace command_line
