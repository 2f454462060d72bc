// An expected port trace written as a script, and the check of a recorded
// trace against it that names the first difference.
//
// One step a line (or several, joined by commas); ';' starts a comment.
// Ports are hex (21, A1, 201) or B+n, a port of the chip at base B. Values
// are two hex digits, ?? for any, eight binary digits with x for a bit that
// does not matter (1xxxxxxx: bit 7 set), or alternatives joined by | (99|88).
//
//   out P V             one write            in P V        one read
//   out P 00..FF        256 writes counting up (FF..00 counting down)
//   in P 00..FF         256 reads that give those values
//   poll P V            reads of P until one gives V: one or more, the
//                       earlier ones not V
//   reset               the chip's reset pulse: out B+6 01, out B+6 00
//   write X [Y ...]     a byte to the chip each: poll B+C 0xxxxxxx, out B+C X
//   read V [xN]         a reply from the chip: in B+E 1xxxxxxx, in B+A V
//                       (N times)
//   interrupts off|on   the processor's flag at the accesses that follow
//                       (on from the start)
//   pause >= N | < N    the next access comes N us or more (less than N us)
//                       after the one before it
//   repeat ... end      the steps between, once or more
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bus.h"

namespace chiptest {

class PortScript {
   public:
    PortScript(const std::string& text, std::uint16_t base) : base_(base) {
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            line = line.substr(0, line.find(';'));
            std::size_t from = 0;
            while (from <= line.size()) {
                std::size_t comma = line.find(',', from);
                std::string step = Trim(line.substr(from, comma - from));
                if (!step.empty()) Parse(step, number);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
        if (open_ != 0) throw std::invalid_argument("repeat without end");
    }

    // "" when the trace is the script's, else the first difference with the
    // accesses before it.
    std::string Check(const std::vector<bench::TraceEntry>& trace) const {
        Run run{trace, 0, {}};
        std::size_t step = 0;
        if (Steps(run, step, steps_.size()) && run.at < trace.size())
            Fail(run, "nothing more (the script has ended)");
        return run.failure;
    }

   private:
    struct Value {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> accepted;  // mask, bits
        std::string text;
        bool Matches(std::uint8_t v) const {
            for (const auto& [mask, bits] : accepted)
                if ((v & mask) == bits) return true;
            return false;
        }
    };
    enum class Kind { kAccess, kPoll, kRange, kRepeat, kEnd };
    struct Step {
        Kind kind;
        std::uint16_t port = 0;
        bench::Direction direction = bench::Direction::kIn;
        Value value;
        int first = 0, delta = 0;  // a range: first value and +1 or -1, 256 accesses
        bool interruptsOn = true;
        std::uint64_t minGap = 0, maxGap = UINT64_MAX;  // before the step's first access
        std::string source;  // the script's line, for the message
        int line = 0;
    };
    struct Run {
        const std::vector<bench::TraceEntry>& trace;
        std::size_t at = 0;
        std::string failure;
    };

    static std::string Trim(const std::string& s) {
        std::size_t first = s.find_first_not_of(" \t\r");
        if (first == std::string::npos) return {};
        return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
    }

    [[noreturn]] static void Bad(const std::string& step, int line, const char* why) {
        throw std::invalid_argument("script line " + std::to_string(line) + " '" + step + "': " +
                                    why);
    }

    std::uint16_t Port(const std::string& word, const std::string& step, int line) const {
        std::size_t used = 0;
        try {
            if (word.rfind("B+", 0) == 0) {
                unsigned long offset = std::stoul(word.substr(2), &used, 16);
                if (used + 2 == word.size()) return std::uint16_t(base_ + offset);
            } else {
                unsigned long port = std::stoul(word, &used, 16);
                if (used == word.size()) return std::uint16_t(port);
            }
        } catch (const std::logic_error&) {
        }
        Bad(step, line, "not a port");
    }

    static Value ParseValue(const std::string& word, const std::string& step, int line) {
        Value value{{}, word};
        std::size_t from = 0;
        while (from <= word.size()) {
            std::size_t bar = word.find('|', from);
            std::string one = word.substr(from, bar - from);
            std::uint8_t mask = 0, bits = 0;
            if (one == "??") {
            } else if (one.size() == 8 && one.find_first_not_of("01x") == std::string::npos) {
                for (char c : one) {
                    mask = std::uint8_t(mask << 1 | (c != 'x'));
                    bits = std::uint8_t(bits << 1 | (c == '1'));
                }
            } else if (one.size() == 2 && one.find_first_not_of("0123456789ABCDEF") ==
                                              std::string::npos) {
                mask = 0xFF;
                bits = std::uint8_t(std::stoul(one, nullptr, 16));
            } else {
                Bad(step, line, "not a value");
            }
            value.accepted.push_back({mask, bits});
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        return value;
    }

    void Add(Step step) {
        step.interruptsOn = interruptsOn_;
        step.minGap = minGap_;
        step.maxGap = maxGap_;
        minGap_ = 0;
        maxGap_ = UINT64_MAX;
        steps_.push_back(std::move(step));
    }
    void Access(std::uint16_t port, bench::Direction direction, Value value,
                const std::string& source, int line) {
        Add({Kind::kAccess, port, direction, std::move(value), 0, 0, true, 0, 0, source, line});
    }
    void Poll(std::uint16_t port, Value value, const std::string& source, int line) {
        Add({Kind::kPoll, port, bench::Direction::kIn, std::move(value), 0, 0, true, 0, 0, source,
             line});
    }

    void Parse(const std::string& step, int line) {
        std::istringstream in(step);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        const std::string& verb = words[0];
        auto need = [&](std::size_t n) {
            if (words.size() != n) Bad(step, line, "wrong number of words");
        };
        using bench::Direction;
        if (verb == "out" || verb == "in") {
            need(3);
            Direction direction = verb == "out" ? Direction::kOut : Direction::kIn;
            std::uint16_t port = Port(words[1], step, line);
            if (words[2] == "00..FF" || words[2] == "FF..00") {
                bool up = words[2] == "00..FF";
                Add({Kind::kRange, port, direction, Value{{}, words[2]}, up ? 0 : 0xFF, up ? 1 : -1,
                     true, 0, 0, step, line});
            } else {
                Access(port, direction, ParseValue(words[2], step, line), step, line);
            }
        } else if (verb == "poll") {
            need(3);
            Poll(Port(words[1], step, line), ParseValue(words[2], step, line), step, line);
        } else if (verb == "reset") {
            need(1);
            Access(std::uint16_t(base_ + 0x6), Direction::kOut, ParseValue("01", step, line), step,
                   line);
            Access(std::uint16_t(base_ + 0x6), Direction::kOut, ParseValue("00", step, line), step,
                   line);
        } else if (verb == "write") {
            if (words.size() < 2) Bad(step, line, "no byte");
            for (std::size_t i = 1; i < words.size(); ++i) {
                Poll(std::uint16_t(base_ + 0xC), ParseValue("0xxxxxxx", step, line), step, line);
                Access(std::uint16_t(base_ + 0xC), Direction::kOut,
                       ParseValue(words[i], step, line), step, line);
            }
        } else if (verb == "read") {
            int times = 1;
            if (words.size() == 3 && words[2].size() > 1 && words[2][0] == 'x')
                times = std::stoi(words[2].substr(1));
            else
                need(2);
            for (int i = 0; i < times; ++i) {
                Access(std::uint16_t(base_ + 0xE), Direction::kIn,
                       ParseValue("1xxxxxxx", step, line), step, line);
                Access(std::uint16_t(base_ + 0xA), Direction::kIn,
                       ParseValue(words[1], step, line), step, line);
            }
        } else if (verb == "interrupts") {
            need(2);
            if (words[1] != "on" && words[1] != "off") Bad(step, line, "on or off");
            interruptsOn_ = words[1] == "on";
        } else if (verb == "pause") {
            need(3);
            std::uint64_t micros = std::stoull(words[2]);
            if (words[1] == ">=")
                minGap_ = micros;
            else if (words[1] == "<")
                maxGap_ = micros - 1;
            else
                Bad(step, line, ">= or <");
        } else if (verb == "repeat" || verb == "end") {
            need(1);
            open_ += verb == "repeat" ? 1 : -1;
            if (open_ < 0) Bad(step, line, "end without repeat");
            // A pause before it stays for the access that follows.
            steps_.push_back({verb == "repeat" ? Kind::kRepeat : Kind::kEnd, 0, {}, {}, 0, 0, true,
                              0, UINT64_MAX, step, line});
        } else {
            Bad(step, line, "unknown step");
        }
    }

    static std::string Describe(const bench::TraceEntry& e) {
        char text[64];
        std::snprintf(text, sizeof text, "%-3s %03X %02X  at %llu us, interrupts %s",
                      e.direction == bench::Direction::kOut ? "out" : "in", e.port, e.value,
                      static_cast<unsigned long long>(e.micros), e.interruptsEnabled ? "on" : "off");
        return text;
    }

    static void Fail(Run& run, const std::string& expected) {
        std::ostringstream out;
        out << "the first difference is access " << run.at << " of " << run.trace.size() << ":\n  ";
        if (run.at < run.trace.size())
            out << Describe(run.trace[run.at]);
        else
            out << "(the trace has ended)";
        out << "\nexpected " << expected << "\nthe accesses before it:\n";
        for (std::size_t i = run.at >= 8 ? run.at - 8 : 0; i < run.at; ++i)
            out << "  " << i << ": " << Describe(run.trace[i]) << "\n";
        run.failure = out.str();
    }

    static std::string Expected(const Step& s, const std::string& what) {
        return what + ", interrupts " + (s.interruptsOn ? "on" : "off") + "  (script line " +
               std::to_string(s.line) + ": " + s.source + ")";
    }

    static std::string What(const Step& s, const Value& value) {
        return std::string(s.direction == bench::Direction::kOut ? "out " : "in ") + Hex(s.port) +
               " " + value.text;
    }

    // The pause before a step's first access.
    static bool GapKept(Run& run, const Step& s) {
        if (run.at == 0 || run.at >= run.trace.size()) return true;
        std::uint64_t gap = run.trace[run.at].micros - run.trace[run.at - 1].micros;
        if (gap >= s.minGap && gap <= s.maxGap) return true;
        std::string pause =
            s.minGap ? ">= " + std::to_string(s.minGap) : "< " + std::to_string(s.maxGap + 1);
        Fail(run, Expected(s, What(s, s.value) + " after a pause of " + pause + " us, not " +
                                  std::to_string(gap)));
        return false;
    }

    // One access of the trace against a step's port, direction and value.
    static bool Take(Run& run, const Step& s, const Value& value) {
        bool good = false;
        if (run.at < run.trace.size()) {
            const bench::TraceEntry& e = run.trace[run.at];
            good = e.port == s.port && e.direction == s.direction && value.Matches(e.value) &&
                   e.interruptsEnabled == s.interruptsOn;
        }
        if (!good) {
            Fail(run, Expected(s, What(s, value)));
            return false;
        }
        ++run.at;
        return true;
    }

    static std::string Hex(std::uint16_t port) {
        char text[8];
        std::snprintf(text, sizeof text, "%03X", port);
        return text;
    }

    static Value Exactly(int v) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", v);
        return Value{{{0xFF, std::uint8_t(v)}}, text};
    }

    bool One(Run& run, const Step& s) const {
        if (!GapKept(run, s)) return false;
        switch (s.kind) {
            case Kind::kAccess:
                return Take(run, s, s.value);
            case Kind::kPoll: {
                const std::vector<bench::TraceEntry>& t = run.trace;
                while (run.at < t.size() && t[run.at].port == s.port &&
                       t[run.at].direction == bench::Direction::kIn &&
                       t[run.at].interruptsEnabled == s.interruptsOn &&
                       !s.value.Matches(t[run.at].value))
                    ++run.at;
                return Take(run, s, s.value);
            }
            case Kind::kRange:
                for (int i = 0; i < 256; ++i)
                    if (!Take(run, s, Exactly(s.first + s.delta * i))) return false;
                return true;
            default:
                return true;
        }
    }

    // Steps [step, end) of the script; false at the first difference.
    bool Steps(Run& run, std::size_t& step, std::size_t end) const {
        while (step < end) {
            const Step& s = steps_[step];
            if (s.kind == Kind::kEnd) return true;
            if (s.kind != Kind::kRepeat) {
                if (!One(run, s)) return false;
                ++step;
                continue;
            }
            std::size_t body = step + 1;
            std::size_t after = body;
            for (int times = 0;; ++times) {
                std::size_t startAt = run.at;
                std::size_t at = body;
                if (Steps(run, at, end)) {
                    after = at + 1;  // past the end
                    if (run.at == startAt) break;  // an empty body would repeat for ever
                    continue;
                }
                // The body did not come again: the steps after it go on from here.
                if (times > 0 && run.at == startAt) {
                    run.failure.clear();
                    break;
                }
                return false;
            }
            step = after;
        }
        return true;
    }

    std::uint16_t base_;
    std::vector<Step> steps_;
    bool interruptsOn_ = true;
    std::uint64_t minGap_ = 0, maxGap_ = UINT64_MAX;
    int open_ = 0;
};

}  // namespace chiptest
