// bench.ini of any content. Refused: the bench given is untouched and the
// message is one printable line "bench.ini:LINE: reason" with a line of the
// file. Taken: every setting within what its device allows, the same bench
// written back out reads the same, and the file with DOS line ends reads the
// same as with plain ones.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/bench_config.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint16_t kBases[] = {0x220, 0x230, 0x240, 0x250};
constexpr int kIrqs[] = {5, 7, 9, 10};
// The ports the station's fixture search tries.
constexpr std::uint16_t kFixturePorts[] = {0x100, 0x108, 0x110, 0x118, 0x150, 0x1E0, 0x1E8,
                                           0x300, 0x308, 0x310, 0x318, 0x350, 0x3E0, 0x3E8};

// Compares without narrowing the value to the element type, so a large setting cannot match by its
// low bits.
template <typename T, std::size_t N, typename V>
bool OneOf(const T (&values)[N], V value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// A bench unlike the default one, to see that a refused file leaves it alone.
bench::BenchConfig Sentinel() {
    // Every parse in this target starts from this bench. Its base and IRQ are themselves among the
    // allowed ones, so CheckSettings would accept them if they were still there after a parse.
    bench::BenchConfig config;
    config.board.base = 0x250;
    config.board.irq = 10;
    config.fixture.present = false;
    config.plug = bench::PlugType::kNone;
    config.faults.board.busyPolls = 77;
    config.traceFile = "untouched";
    return config;
}

// The switch has no default, so a kind added without a case here ends at the final false and stops
// the run. kNone is named apart from the range, and just for the three kinds that may be switched
// off.
bool InRange(bench::ValueKind kind, bench::Setting value) {
    switch (kind) {
        case bench::ValueKind::kFlag:
            return value == 0 || value == 1;
        case bench::ValueKind::kByte:
            return value >= 0 && value <= 0xFF;
        case bench::ValueKind::kCount:
            return value >= 0 && value <= 0xFFFFFFFFll;
        case bench::ValueKind::kMask4:
            return value >= 0 && value <= 0xF;
        case bench::ValueKind::kMicros:
            return value >= 0;
        case bench::ValueKind::kTimer:
            return value == bench::kNone || value >= 0;
        case bench::ValueKind::kIrqLine:
            return value == bench::kNone || OneOf(kIrqs, value);
        case bench::ValueKind::kDmaChannel:
            // Channel 2 is not accepted, here or for the board itself.
            return value == bench::kNone || value == 0 || value == 1 || value == 3;
    }
    return false;
}

void CheckSettings(const bench::BenchConfig& config) {
    FUZZ_CHECK(OneOf(kBases, config.board.base), "board base " + std::to_string(config.board.base));
    FUZZ_CHECK(OneOf(kIrqs, config.board.irq), "board irq " + std::to_string(config.board.irq));
    int dma = config.board.dma;
    FUZZ_CHECK(dma == 0 || dma == 1 || dma == 3 || dma == bench::kNone,
               "board dma " + std::to_string(dma));
    FUZZ_CHECK(OneOf(kFixturePorts, config.fixture.port),
               "fixture port " + std::to_string(config.fixture.port));
    FUZZ_CHECK(config.plug == bench::PlugType::kLoopback || config.plug == bench::PlugType::kNone,
               "plug type");
    // Goes through the table, so a new fault is checked without a change here.
    for (const bench::FaultInfo& info : bench::FaultTable()) {
        bench::Setting value = info.In(config.faults);
        FUZZ_CHECK(InRange(info.kind, value),
                   std::string(info.name) + " = " + std::to_string(value));
    }
    std::string_view trace = config.traceFile;
    FUZZ_CHECK(trace.find_first_of(";\n") == std::string_view::npos, "trace file name");
    // front and back are undefined on an empty name, and an empty name is allowed.
    if (!trace.empty()) {
        FUZZ_CHECK(std::string_view(" \t\r").find(trace.front()) == std::string_view::npos &&
                       std::string_view(" \t\r").find(trace.back()) == std::string_view::npos,
                   "trace file name not trimmed");
    }
}

// The bench as a bench file: every section, every setting, every fault.
std::string Written(const bench::BenchConfig& config) {
    auto yes = [](bool flag) { return flag ? "yes" : "no"; };
    // Numbers go out in decimal, so base 0x220 is written as 544. A setting missing from this text
    // would keep the value from Sentinel when read back, and the comparison would then fail for
    // most benches.
    std::string text =
        "[board]\npresent = " + std::string(yes(config.board.present)) +
        "\nbase = " + std::to_string(config.board.base) +
        "\nirq = " + std::to_string(config.board.irq) + "\ndma = " +
        (config.board.dma == bench::kNone ? "none" : std::to_string(config.board.dma)) +
        "\n[fixture]\npresent = " + yes(config.fixture.present) +
        "\nport = " + std::to_string(config.fixture.port) +
        "\n[plug]\ntype = " + (config.plug == bench::PlugType::kNone ? "none" : "loopback") +
        "\n[faults]\n";
    for (const bench::FaultInfo& info : bench::FaultTable()) {
        bench::Setting value = info.In(config.faults);
        // The order matters: the plain number comes first, a flag replaces it with yes or no, and
        // kNone has the last word, so it is never written as a number.
        std::string written = std::to_string(value);
        if (info.kind == bench::ValueKind::kFlag) written = yes(value != 0);
        if (value == bench::kNone) written = "none";
        text += std::string(info.name) + " = " + written + "\n";
    }
    return text + "[trace]\nfile = " + config.traceFile + "\n";
}

// Adds a CR before every LF, even where one stands already: a line ending in CR LF comes out with
// CR CR LF, and the reader must take that the same way too.
std::string WithDosLineEnds(std::string_view text) {
    std::string dos;
    for (char c : text) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    return dos;
}

void CheckRefusal(std::string_view text, const std::string& error) {
    const std::string prefix = "bench.ini:";
    // rfind from position 0 can match only at the start, so this tests the prefix.
    FUZZ_CHECK(error.rfind(prefix, 0) == 0, "message " + error);
    std::size_t digits = prefix.size();
    long line = 0;
    // Reads the line number by hand: in "bench.ini:12: reason" it starts at position 10, reaches
    // 12 and stops at position 12. The bound on the value ends a long run of digits before it can
    // overflow.
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9' && line < 1000000)
        line = line * 10 + (error[digits++] - '0');
    long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
    // A message without digits leaves the number at 0 and fails here.
    FUZZ_CHECK(line >= 1 && line <= lines, "message " + error + " names no line of the file");
    FUZZ_CHECK(error.compare(digits, 2, ": ") == 0 && error.size() > digits + 2,
               "message " + error);
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    for (char c : error) {
        FUZZ_CHECK(c >= 0x20 && c < 0x7F, "message with an unprintable byte: " + error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bench::BenchConfig config = Sentinel();
    std::string error;
    bool taken = bench::ParseBench(text, "bench.ini", &config, &error);

    // Starts from an equal bench, so any difference between the two results comes from the line
    // ends alone.
    bench::BenchConfig dosConfig = Sentinel();
    std::string dosError;
    bool dosTaken = bench::ParseBench(WithDosLineEnds(text), "bench.ini", &dosConfig, &dosError);
    FUZZ_CHECK(dosTaken == taken, "DOS line ends change whether the file is taken");

    // A refused input ends here, as there is no bench to check or write back.
    if (!taken) {
        FUZZ_CHECK(config == Sentinel(), "a refused file changed the bench");
        CheckRefusal(text, error);
        return 0;
    }
    FUZZ_CHECK(dosConfig == config, "DOS line ends change the bench");
    // Comes before writing back, so Written meets only settings within their ranges.
    CheckSettings(config);

    // Begins from Sentinel and not from config, so a setting the reader ignored would show as a
    // difference instead of already being right.
    bench::BenchConfig again = Sentinel();
    std::string written = Written(config);
    FUZZ_CHECK(bench::ParseBench(written, "bench.ini", &again, &error),
               "the bench written back is refused: " + error + "\n" + written);
    FUZZ_CHECK(again == config, "the bench written back reads otherwise:\n" + written);
    return 0;
}
