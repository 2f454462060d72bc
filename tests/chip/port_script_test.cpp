// The script check itself: what it takes, and the difference it names.
#include "port_script.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using bench::Direction;
using bench::TraceEntry;
using chiptest::PortScript;

// A write of E1 after one busy poll, its reply, then a pass of the game
// port with interrupts off.
std::vector<TraceEntry> Trace() {
    return {
        {0x22C, Direction::kIn, 0x80, 10, true},   {0x22C, Direction::kIn, 0x00, 11, true},
        {0x22C, Direction::kOut, 0xE1, 20, true},  {0x22E, Direction::kIn, 0x80, 3000, true},
        {0x22A, Direction::kIn, 0x04, 3001, true}, {0x201, Direction::kOut, 0x00, 3002, false},
        {0x201, Direction::kIn, 0x0F, 3003, false}, {0x201, Direction::kIn, 0x00, 3004, false},
        {0x201, Direction::kOut, 0x00, 3005, false}, {0x201, Direction::kIn, 0x00, 3006, false},
    };
}

const char kScript[] = R"(
write E1
pause >= 1000
read 0000x100       ; 04 or 0C
interrupts off
repeat
out 201 ??, poll 201 00
end
)";

TEST(PortScript, TakesATraceThatFollowsIt) {
    EXPECT_EQ(PortScript(kScript, 0x220).Check(Trace()), "");
}

struct Tampered {
    const char* name;
    int access;  // changed in the trace, -1: one access more at the end
    std::uint8_t value;
    int differs;        // the access the message names
    const char* named;  // what the message must say it expected
};

void PrintTo(const Tampered& t, std::ostream* os) {
    *os << t.name;
}

class PortScriptDifference : public testing::TestWithParam<Tampered> {};

TEST_P(PortScriptDifference, NamesTheFirstAccessThatDiffers) {
    std::vector<TraceEntry> trace = Trace();
    const Tampered& t = GetParam();
    if (t.access < 0)
        trace.push_back({0x201, Direction::kIn, t.value, 4000, false});
    else
        trace[std::size_t(t.access)].value = t.value;
    std::string message = PortScript(kScript, 0x220).Check(trace);
    EXPECT_NE(message.find("access " + std::to_string(t.differs) + " of"), std::string::npos)
        << message;
    EXPECT_NE(message.find(t.named), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Traces, PortScriptDifference,
    testing::Values(Tampered{"WrongByteWritten", 2, 0xE7, 2, "expected out 22C E1"},
                    Tampered{"WrongReply", 4, 0x05, 4, "expected in 22A 0000x100"},
                    Tampered{"NoReplyWaiting", 3, 0x00, 3, "expected in 22E 1xxxxxxx"},
                    // Both polls read busy: the write comes where a ready poll should.
                    Tampered{"PollNeverReady", 1, 0x80, 2, "expected in 22C 0xxxxxxx"},
                    Tampered{"AccessAfterTheEnd", -1, 0x00, 10, "expected nothing more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortScript, ChecksThePauseAndTheInterruptFlag) {
    std::vector<TraceEntry> early = Trace();
    early[3].micros = early[4].micros = 500;
    EXPECT_NE(PortScript(kScript, 0x220).Check(early).find("pause of >= 1000 us, not 480"),
              std::string::npos);
    std::vector<TraceEntry> enabled = Trace();
    enabled[5].interruptsEnabled = true;
    EXPECT_NE(PortScript(kScript, 0x220).Check(enabled).find("access 5 of"), std::string::npos);
}

TEST(PortScript, RefusesALineItDoesNotKnow) {
    EXPECT_THROW(PortScript("write", 0x220), std::invalid_argument);
    EXPECT_THROW(PortScript("in B+E 123", 0x220), std::invalid_argument);
    EXPECT_THROW(PortScript("repeat", 0x220), std::invalid_argument);
    EXPECT_THROW(PortScript("jump 22C", 0x220), std::invalid_argument);
}

}  // namespace
