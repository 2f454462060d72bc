/*
 * Checks how the text of a bench file becomes a BenchConfig, and how faults are set by name.
 * ParseBench takes the text and the name to use in messages, LoadBenchFile takes a path; both
 * report failure through the return value and an error string. Many cases start from a config that
 * differs from the defaults, because a successful parse must reset what the text leaves out, while
 * a refused one must leave the setup alone. The fault cases walk FaultTable(), so a new entry is
 * tested, and looked for in the sample file, without a list to extend here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "../support/non_regular_file.h"
#include "../support/watchdog.h"
#include "bench/bench.h"
#include "support/file_bytes.h"

namespace {

using bench::BenchConfig;
using bench::ParseBench;

TEST(BenchFile, ReadsEverySectionWithNumbersFlagsAndComments) {
    const char* text =
        "; a board with another setup\r\n"
        "[Board]\r\n"
        "present = yes\r\n"
        "base = 0x240   ; third base\r\n"
        "irq=10\r\n"
        "dma = none\r\n"
        "[fixture]\n"
        "  present = NO\n"
        "port = 0x3E8\n"
        "[plug]\n"
        "type = none\n"
        "[faults]\n"
        "reset_reply = 85\n"
        "busy_always = yes\n"
        "FIFO_DROP_BYTE = 0x101\n"
        "joy2_y_micros = none\n"
        "[trace]\n"
        "file = trace.txt\n";
    BenchConfig config;
    std::string error;
    ASSERT_TRUE(ParseBench(text, "bench.ini", &config, &error)) << error;
    EXPECT_TRUE(config.board.present);
    EXPECT_EQ(config.board.base, 0x240);
    EXPECT_EQ(config.board.irq, 10);
    EXPECT_EQ(config.board.dma, bench::kNone);
    EXPECT_FALSE(config.fixture.present);
    EXPECT_EQ(config.fixture.port, 0x3E8);
    EXPECT_EQ(config.plug, bench::PlugType::kNone);
    // The text says 85, which is 0x55; decimal and hexadecimal are both accepted, as 0x101 gives
    // 257 below.
    EXPECT_EQ(config.faults.board.resetReply, 0x55);
    EXPECT_EQ(config.faults.board.busyAlways, 1);
    EXPECT_EQ(config.faults.board.fifoDropByte, 257);
    EXPECT_EQ(config.faults.plug.joy2YMicros, bench::kNone);
    // A fault the text does not mention keeps its default, even when its neighbour was set.
    EXPECT_EQ(config.faults.plug.joy1XMicros, BenchConfig().faults.plug.joy1XMicros);
    EXPECT_EQ(config.traceFile, "trace.txt");
}

TEST(BenchFile, EmptyTextIsTheDefaultBench) {
    BenchConfig config;
    // Moved off the default so that a parser which left the config untouched would fail the
    // comparison.
    config.board.base = 0x250;
    std::string error;
    ASSERT_TRUE(ParseBench("\n; nothing\n\n", "bench.ini", &config, &error));
    EXPECT_EQ(config, BenchConfig());
    EXPECT_EQ(config.board.base, 0x220);
    EXPECT_EQ(config.board.irq, 7);
    EXPECT_EQ(config.board.dma, 1);
    EXPECT_EQ(config.fixture.port, 0x300);
    EXPECT_EQ(config.plug, bench::PlugType::kLoopback);
}

// One refused text and its complete message. The name becomes part of the test's name, so it has
// to be unique in the list and made of letters, digits or underscores.
struct BadLine {
    const char* name;
    const char* text;
    const char* message;
};

// Found by googletest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class BenchFileErrors : public testing::TestWithParam<BadLine> {};

TEST_P(BenchFileErrors, NameTheFileTheLineAndTheWord) {
    BenchConfig config;
    // IRQ 9 is valid but not the default 7, so both a reset to defaults and a partly applied file
    // would show in the comparison with before.
    config.board.irq = 9;
    BenchConfig before = config;
    std::string error;
    EXPECT_FALSE(ParseBench(GetParam().text, "bench.ini", &config, &error));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_EQ(config, before) << "a refused file leaves the setup as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BenchFileErrors,
    testing::Values(
        BadLine{"UnknownFault",
                "[faults]\nreset_reply = 0x55\n\n; c\n\n\n\n\n\n\n\nresetreply = 0x55\n",
                "bench.ini:12: unknown fault 'resetreply'"},
        BadLine{"UnknownSection", "[boards]\n", "bench.ini:1: unknown section '[boards]'"},
        BadLine{"UnclosedSection", "[board\n", "bench.ini:1: line not understood '[board'"},
        BadLine{"UnknownName", "[board]\nbse = 0x220\n",
                "bench.ini:2: unknown name 'bse' in [board]"},
        BadLine{"BadBase", "[board]\nbase = 0x260\n",
                "bench.ini:2: bad value '0x260' for base: 0x220, 0x230, 0x240 or 0x250"},
        BadLine{"BadIrq", "[board]\nirq = 3\n",
                "bench.ini:2: bad value '3' for irq: 5, 7, 9 or 10"},
        BadLine{"BadDma", "[board]\ndma = 2\n",
                "bench.ini:2: bad value '2' for dma: 0, 1, 3 or none"},
        BadLine{"BadYesNo", "[board]\npresent = maybe\n",
                "bench.ini:2: bad value 'maybe' for present: yes or no"},
        BadLine{"BadFixturePort", "[fixture]\nport = 0x200\n",
                "bench.ini:2: bad value '0x200' for port: one of the 14 extender card ports"},
        BadLine{"BadPlugType", "[plug]\ntype = joystick\n",
                "bench.ini:2: bad value 'joystick' for type: loopback or none"},
        BadLine{"ByteTooBig", "[faults]\nreset_reply = 0x100\n",
                "bench.ini:2: bad value '0x100' for reset_reply: 0 to 255"},
        BadLine{"NegativeCount", "[faults]\nbusy_polls = -1\n",
                "bench.ini:2: bad value '-1' for busy_polls: 0 to 4294967295"},
        BadLine{"ButtonsBeyondFour", "[faults]\nbuttons_open = 16\n",
                "bench.ini:2: bad value '16' for buttons_open: 0 to 15"},
        BadLine{"BadTime", "[faults]\njoy1_x_micros = soon\n",
                "bench.ini:2: bad value 'soon' for joy1_x_micros: a time in us or none"},
        BadLine{"NoneForYesNo", "[faults]\nirq_none = none\n",
                "bench.ini:2: bad value 'none' for irq_none: yes or no"},
        BadLine{"NoValue", "[faults]\nreset_reply =\n", "bench.ini:2: no value for 'reset_reply'"},
        BadLine{"OutsideSection", "present = yes\n", "bench.ini:1: 'present' outside a section"},
        BadLine{"TwoWords", "[board]\nhello world\n", "bench.ini:2: line not understood 'hello'"},
        BadLine{"NoName", "[board]\n= 5\n", "bench.ini:2: line not understood '= 5'"},
        BadLine{"ControlByteInValue", "[board]\nbase = 0x2\x01\n",
                "bench.ini:2: bad value '0x2?' for base: 0x220, 0x230, 0x240 or 0x250"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BenchFile, AnyTextGivesABenchOrAOneLineMessageNamingALineOfIt) {
    // The pieces mix valid words with broken ones, such as a number too large for 64 bits. The
    // zero byte is built with a length, because the literal "\0" would convert to an empty string.
    const std::string pieces[] = {
        "[board]", "[faults]", "[trace]", "[plug]",      "[x",
        "]",       "present",  "base",    "reset_reply", "joy1_x_micros",
        "file",    "=",        " ",       "\t",          "yes",
        "none",    "0x",       "220",     "7",           "99999999999999999999",
        "-",       ";",        "\n",      "\r\n",        std::string(1, '\0'),
        "\xFF",    "\x1A"};
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(410);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // The loop runs down to n = 0 inclusive, so a text has 1 to 30 pieces and is never made of
        // none.
        for (int n = random() % 30; n >= 0; --n) text += pieces[random() % std::size(pieces)];
        BenchConfig config;
        std::string error;
        // An accepted text has nothing more to check; the rest of the loop body is about the
        // message.
        if (ParseBench(text, "f.ini", &config, &error)) continue;
        ASSERT_EQ(error.rfind("f.ini:", 0), 0u) << error;
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
        // Skips the 6 characters of "f.ini:"; atoi then stops at the first character that is not a
        // digit.
        int line = std::atoi(error.c_str() + 6);
        EXPECT_GE(line, 1) << error;
        EXPECT_LE(line, 1 + std::count(text.begin(), text.end(), '\n')) << error;
    }
}

TEST(BenchFile, MissingFileIsTheDefaultBench) {
    BenchConfig config;
    // Differs from the default, so the comparison shows that a missing file resets the config and
    // does not just return true.
    config.plug = bench::PlugType::kNone;
    std::string error;
    EXPECT_TRUE(bench::LoadBenchFile("/nonexistent/dir/bench.ini", &config, &error));
    EXPECT_EQ(config, BenchConfig());
}

TEST(BenchFile, LoadNamesThePathInItsMessages) {
    std::string dir = testing::TempDir() + "bench_file_test";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/bench.ini";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is loaded.
    std::ofstream(path) << "[faults]\nreset_reply = 0x55\nno_such = 1\n";
    BenchConfig config;
    std::string error;
    EXPECT_FALSE(bench::LoadBenchFile(path, &config, &error));
    EXPECT_EQ(error, path + ":3: unknown fault 'no_such'");

    // Opening the stream again truncates the file, so the line with the unknown fault is gone.
    std::ofstream(path) << "[faults]\nreset_reply = 0x55\n";
    ASSERT_TRUE(bench::LoadBenchFile(path, &config, &error)) << error;
    EXPECT_EQ(config.faults.board.resetReply, 0x55);

    // A directory exists but holds no text, so it is an error, unlike the missing path that gives
    // the default bench.
    EXPECT_FALSE(bench::LoadBenchFile(dir, &config, &error));
    EXPECT_NE(error.find(dir), std::string::npos);
    std::filesystem::remove_all(dir);
}

// What is no regular file is refused at once: nothing waits on a pipe
// without a writer or reads a device without end.
TEST(BenchFile, APipeADeviceOrADirectoryIsRefusedAtOnce) {
    vpc::Watchdog watchdog(10);
    std::string dir = testing::TempDir() + "bench_special_test";
    // Entries left by an aborted run would be in the way of the ones created below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The message is the part after the path; a directory gets its own wording, while the pipe and
    // the device share one.
    struct Case {
        vpc::NonRegularFile kind;
        const char* message;
    } cases[] = {
        {vpc::NonRegularFile::kNamedPipe, ": cannot be read"},
        {vpc::NonRegularFile::kDevice, ": cannot be read"},
        {vpc::NonRegularFile::kDirectory, ": is a directory, not a bench file"},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + vpc::NonRegularFileName(c.kind);
        ASSERT_TRUE(vpc::MakeNonRegularFile(c.kind, path)) << path;
        BenchConfig config;
        std::string error;
        EXPECT_FALSE(bench::LoadBenchFile(path, &config, &error)) << path;
        EXPECT_EQ(error, path + c.message);
    }
    std::filesystem::remove_all(dir);
}

// A bench file is read up to 1 MB and no further.
TEST(BenchFile, AFileLongerThanAMegabyteIsRefused) {
    std::string path = testing::TempDir() + "bench_long.ini";
    std::string comments;
    while (comments.size() < (1u << 20)) comments += "; a comment line of some length\n";
    // The loop above ends on the first whole line that reaches 1048576 bytes. Cutting to that size
    // and ending on a newline keep the length exact and the last line complete whatever the length
    // of the comment.
    comments.resize(1u << 20);
    comments.back() = '\n';
    BenchConfig config;
    std::string error;
    std::ofstream(path, std::ios::binary) << comments;
    EXPECT_TRUE(bench::LoadBenchFile(path, &config, &error)) << error;
    // One byte over the limit. The extra ';' is itself a valid comment, so only the length can be
    // the reason for the refusal.
    std::ofstream(path, std::ios::binary) << comments << ";";
    EXPECT_FALSE(bench::LoadBenchFile(path, &config, &error));
    EXPECT_EQ(error, path + ": too long for a bench file (over 1 MB)");
    std::filesystem::remove(path);
}

TEST(Faults, EveryNameSetsItsOwnFieldOnly) {
    for (const bench::FaultInfo& info : bench::FaultTable()) {
        BenchConfig config;
        // A value the kind accepts: 1 for a flag, 3 for a DMA channel and 7 for the rest, which
        // also fits the narrow 0 to 15 range of buttons_open.
        bench::Setting value = info.kind == bench::ValueKind::kFlag         ? 1
                               : info.kind == bench::ValueKind::kDmaChannel ? 3
                                                                            : 7;
        // Setting a fault to the value it already has would prove nothing, so 0 is used when the
        // default is the chosen value.
        if (info.In(config.faults) == value) value = 0;
        std::string error;
        ASSERT_TRUE(config.SetFault(info.name, value, &error)) << info.name << ": " << error;
        EXPECT_EQ(config.Fault(info.name), value) << info.name;
        bench::Faults expected;
        // In() gives access to the field inside the Faults it is handed, so the table entry itself
        // builds the expected set: defaults with one field changed.
        info.In(expected) = value;
        EXPECT_EQ(config.faults, expected) << info.name << " touched another fault";
    }
}

TEST(Faults, UnknownNamesAndValuesOutOfRangeAreRefused) {
    BenchConfig config;
    std::string error;
    EXPECT_FALSE(config.SetFault("resetreply", 0x55, &error));
    EXPECT_EQ(error, "unknown fault 'resetreply'");
    // 256 is one above the largest byte, and the -1 for busy_polls below is one under the smallest
    // count.
    EXPECT_FALSE(config.SetFault("reset_reply", 256, &error));
    EXPECT_FALSE(config.SetFault("no_reply", 2, &error));
    EXPECT_FALSE(config.SetFault("busy_polls", -1, &error));
    // The one call here that succeeds, and so the only difference from the defaults expected at
    // the end. The refused -2 that follows must not replace it.
    EXPECT_TRUE(config.SetFault("joy1_x_micros", bench::kNone, &error));
    EXPECT_FALSE(config.SetFault("joy1_x_micros", -2, &error));
    EXPECT_FALSE(config.Fault("resetreply").has_value());
    BenchConfig expected;
    expected.faults.plug.joy1XMicros = bench::kNone;
    EXPECT_EQ(config, expected);
}

TEST(SampleBenchFile, ParsesToTheDefaultBenchAndListsEverySetting) {
    std::string path = std::string(ZQ_SOURCE_DIR) + "/docs/bench.ini";
    std::string text = vpc::FileBytes(path);
    // An empty text also parses to the default bench, so without this check the comparison below
    // could pass on nothing.
    ASSERT_FALSE(text.empty()) << path;
    BenchConfig config;
    // Not the default, so the sample has to bring the config back to 7 for the comparison to hold.
    config.board.irq = 5;
    std::string error;
    ASSERT_TRUE(ParseBench(text, "bench.ini", &config, &error)) << error;
    EXPECT_EQ(config, BenchConfig());
    for (const char* section : {"[board]", "[fixture]", "[plug]", "[faults]", "[trace]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    for (const char* name : {"present =", "base =", "irq =", "dma =", "port =", "type =", "file ="})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // The leading newline makes the name start a line, so it is not found as the tail of a longer
    // name or behind a comment sign.
    for (const bench::FaultInfo& info : bench::FaultTable())
        EXPECT_NE(text.find("\n" + std::string(info.name) + " = "), std::string::npos)
            << info.name << " is missing from the sample";
}

}  // namespace
