// What the chip tests' checks share: a board straight in the PC (always
// powered), a test screen whose untouched cells can be told apart, and the
// port trace filtered to the ports a check is about.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "screen/text_screen.h"
#include "support/virtual_pc.h"

namespace chiptest {

constexpr int kMarkColumn = 25;
constexpr int kFirstListRow = 7;
constexpr int kLastListRow = 16;
constexpr int kDetailRow = 20;
constexpr int kUntouchedMark = '?';
constexpr int kUntouchedAttribute = 0x1E;
constexpr const char* kUntouchedDetail = "(row 20 untouched)";
constexpr std::uint16_t kBase = 0x220;

inline bench::BenchConfig BoardInPc() {
    bench::BenchConfig config;
    config.fixture.present = false;
    return config;
}

inline void SetFault(bench::BenchConfig& config, const char* name, bench::Setting value) {
    std::string error;
    ASSERT_TRUE(config.SetFault(name, value, &error)) << error;
}

// Marks the list's mark column and the detail row, so that whatever the
// station leaves alone is still recognisable afterwards.
inline void PrepareTestScreen() {
    for (int row = kFirstListRow; row <= kLastListRow; ++row)
        PutCell(row, kMarkColumn, kUntouchedMark, kUntouchedAttribute);
    PutText(kDetailRow, 3, kUntouchedDetail, kUntouchedAttribute);
    SetCursor(22, 0);  // console output lands below the detail row
}

struct PortAccess {
    std::uint16_t port;
    bench::Direction direction;
    std::uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

inline PortAccess Out(std::uint16_t port, std::uint8_t value) {
    return {port, bench::Direction::kOut, value};
}
inline PortAccess In(std::uint16_t port, std::uint8_t value) {
    return {port, bench::Direction::kIn, value};
}

inline std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %03X %02X",
                  a.direction == bench::Direction::kOut ? "out" : "in", a.port, a.value);
    return os << text;
}

// The accesses of the trace to the given ports, in order, without their times.
inline std::vector<PortAccess> Accesses(vpc::VirtualPc& pc,
                                        std::initializer_list<std::uint16_t> ports,
                                        bench::Direction direction) {
    std::vector<PortAccess> found;
    for (const bench::TraceEntry& e : pc.Bench().Trace()) {
        if (e.direction != direction) continue;
        for (std::uint16_t port : ports)
            if (e.port == port) found.push_back({e.port, e.direction, e.value});
    }
    return found;
}

}  // namespace chiptest
