// Whatever the operator types in the login form reads back from the board
// records as it was typed: every printable character, commas and quotes too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

TEST(TypedTexts, EveryPrintableCharacterReadsBack) {
    // The printable characters in texts of 16, none ending in a blank (a
    // trailing blank is no part of a lot number).
    std::string all = "!!!!! ";
    for (char c = '"'; c <= '~'; ++c) all += c;
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size(); at += 16) texts.push_back(all.substr(at, 16));
    ASSERT_EQ(texts.size(), 7u);

    vpc::VirtualPc pc;
    pc.SetStationName(all.substr(0, 63));
    for (std::size_t i = 0; i < texts.size(); ++i)
        pc.op().When("OK to pass the test?").AfterTicks(2).Type("0")
            .When("The Board Passed Test.").AfterTicks(2).Type("8");
    pc.Run([&] {
        testrun::StartStation();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& op = texts[i];
            const std::string& lot = texts[texts.size() - 1 - i];
            RunLot(testrun::Header(lot.c_str(), op.c_str()));
        }
    });
    ASSERT_TRUE(pc.op().Done()) << pc.op().NextStep();

    linereport::FileRecords read;
    std::string error;
    ASSERT_TRUE(linereport::ReadRecordFile("records/rec1290.csv", &read, &error)) << error;
    EXPECT_TRUE(read.problems.empty());
    ASSERT_EQ(read.records.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(read.records[i].operatorId, texts[i]);
        EXPECT_EQ(read.records[i].lot, texts[texts.size() - 1 - i]);
        EXPECT_EQ(read.records[i].station, all.substr(0, 63));
        EXPECT_EQ(read.records[i].ending, board_record::Ending::kClosedOut);
    }
}

}  // namespace
