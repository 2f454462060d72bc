// Linked into every test program beside gtest's main. When a suite's
// set-up fails, gtest marks each of its tests skipped, and ctest counts a
// skipped test as no failure: the run would pass with the suite unrun. Each
// such test fails here instead, so that the run fails and says why.
#include <gtest/gtest.h>

namespace {

class SuiteSetUpFailures : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed())
            ADD_FAILURE() << "not run: the set-up of its suite failed (above)";
    }
};

// Listeners are added once gtest is set up: at the start of the run.
class Install : public testing::Environment {
    void SetUp() override {
        testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailures);
    }
};

[[maybe_unused]] testing::Environment* const kInstalled =
    testing::AddGlobalTestEnvironment(new Install);

}  // namespace
