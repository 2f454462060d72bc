// Benchmark helper: what one board's automatic tests take at the station by
// the clock ticks it waits, on the virtual PC. It runs a board to the verdict
// prompt, re-tests it a few times, and measures each pass as the host's trace
// file shows the same span: from the power cycle's second port access (the
// first one after a tick, so no part of a tick is counted) to the last access
// of the automatic tests. Prints one line per pass and the mean, in
// microseconds.
//   bench_board_waits [PASSES]      (default 3)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

// A gap this long in the port accesses lies between two boards.
constexpr std::uint64_t kBoardGapMicros = 1000000;

struct Span {
    std::uint64_t first, last;
    std::size_t accesses;  // counted from the first one on
};

}  // namespace

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::atoi(argv[1]) : 3;
    if (passes < 1) passes = 1;
    vpc::VirtualPc pc;
    pc.Bench().SetTracing(true);
    // Each verdict prompt waits 10 s, as the host benchmark's does, then re-tests.
    for (int pass = 1; pass < passes; ++pass)
        pc.op().When("OK to pass the test?").After(10000000).Type("1");
    pc.op().When("OK to pass the test?").After(10000000).Type("0");
    pc.op().When("The Board Passed Test.").AfterTicks(2).Type("X");

    std::size_t startAt = 0;
    int code = pc.Run([&] {
        testrun::StartStation();
        startAt = pc.Bench().Trace().size();  // after the extender card search
        RunLot(testrun::Header("BENCH", "BEN"));
    });
    if (code != vpc::VirtualPc::kReturned || !pc.op().Done()) {
        std::fprintf(stderr, "the board did not run: waiting for %s\n", pc.op().NextStep().c_str());
        return 1;
    }
    const auto& trace = pc.Bench().Trace();
    std::vector<Span> spans;
    for (std::size_t i = startAt; i < trace.size(); ++i) {
        if (spans.empty() || trace[i].micros - spans.back().last > kBoardGapMicros)
            spans.push_back({0, trace[i].micros, 0});
        Span& span = spans.back();
        if (span.accesses == 1) span.first = trace[i].micros;
        span.last = trace[i].micros;
        ++span.accesses;
    }
    // The last span is the power-off after the verdict, not a board's tests.
    if (int(spans.size()) > passes) spans.resize(passes);
    double sum = 0;
    for (const Span& span : spans) {
        std::uint64_t micros = span.last - span.first;
        sum += double(micros);
        // Every access but the first of the span is a bus cycle inside it.
        std::printf("pass %llu %zu accesses, %.1f ticks waited\n",
                    static_cast<unsigned long long>(micros), span.accesses,
                    double(micros - (span.accesses - 2)) / vpc::kTickMicros);
    }
    std::printf("mean %.0f\n", sum / double(spans.size()));
    return 0;
}
