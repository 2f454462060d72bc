/*
 * Checks that writes to 0x300 and 0x301 change nothing before 0x302 is written, and that
 * afterwards they power the board.
 */
#include <gtest/gtest.h>

#include "device_bus.h"

namespace {

using bench_test::DeviceBus;

TEST(Fixture, TheCardTakesNoWriteBeforeItsEnable) {
    DeviceBus pc;
    pc.Out(0x301, 1);
    pc.Out(0x300, 1);
    EXPECT_EQ(pc.In(0x300) & 0x10, 0);
    EXPECT_EQ(pc.In(0x22E), 0xFF);
    pc.Out(0x302, 1);
    pc.Out(0x300, 1);
    pc.Out(0x301, 1);
    EXPECT_EQ(pc.In(0x300) & 0x10, 0x10);
    EXPECT_EQ(pc.In(0x22E), 0x00);
}

}  // namespace
