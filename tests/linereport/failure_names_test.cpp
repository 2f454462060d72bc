// Every failure line the station writes has a plain name: the station's own
// tests run over every fault of the bench, and each failure line its records
// kept is looked up in the one table of names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "coverage/fault_coverage.h"
#include "formats/failure_lines.h"
#include "records.h"

namespace {

TEST(FailureNames, EveryLineTheStationWroteOverEveryFaultHasAPlainName) {
    std::set<std::string> written;
    for (const coverage::FaultCase& c : coverage::Cases()) {
        coverage::Outcome outcome = coverage::RunCase(c);
        ASSERT_TRUE(outcome.clean) << c.Label();
        ASSERT_FALSE(outcome.recordFiles.empty()) << c.Label();
        for (const std::string& bytes : outcome.recordFiles) {
            linereport::FileRecords read;
            std::string error;
            ASSERT_TRUE(linereport::ParseRecordFile(bytes, &read, &error)) << error;
            EXPECT_TRUE(read.problems.empty()) << c.Label();
            for (const linereport::Record& r : read.records)
                if (!r.failure.empty()) {
                    written.insert(r.failure);
                    EXPECT_NE(PlainFailureName(r.failure), nullptr)
                        << c.Label() << ": \"" << r.failure << "\" has no plain name";
                }
        }
    }
    // The faults reach the IRQ, DMA and FIFO lines and the chip's stop.
    for (const char* line : {"gwIntFlag = 0", "DMA Test Fail = 1", "FIFO RAM Read Test -- Fail",
                             "Test Aborted! Chip's not ready for write."})
        EXPECT_EQ(written.count(line), 1u) << line;
}

struct NameCase {
    const char* line;
    const char* plain;  // nullptr: none
};

TEST(FailureNames, ExactLinesComeBeforeTheCountPattern) {
    const NameCase cases[] = {
        {"gwIntFlag = 0", "no interrupt from the board"},
        {"gwIntFlag = 2", "two interrupts of the three asked for"},
        {"gwIntFlag = 7", "more interrupts than the three asked for"},
        {"gwIntFlag = 12", "more interrupts than the three asked for"},
        {"gwIntFlag = ", nullptr},
        {"gwIntFlag = 4x", nullptr},
        {"DMA Test Fail = 1", "DMA transfer did not finish"},
        {"DMA Test Fail = 3", nullptr},
        {"", nullptr},
    };
    for (const NameCase& c : cases) {
        const char* plain = PlainFailureName(c.line);
        if (c.plain)
            EXPECT_STREQ(plain, c.plain) << c.line;
        else
            EXPECT_EQ(plain, nullptr) << c.line;
    }
    EXPECT_EQ(PlainFailure("gwIntFlag = 0"), "no interrupt from the board (gwIntFlag = 0)");
    EXPECT_EQ(PlainFailure("an older text"), "an older text");
}

}  // namespace
