// The texts the operator answers, as the screen shows them: enough of each
// to know it by, for tests that wait for a screen with ScreenContains.
#pragma once

namespace prompt {

inline constexpr char kMenu[] = "Please select the choice.";
inline constexpr char kAutoFail[] = "The board failed auto-test.";
inline constexpr char kVerdict[] = "OK to pass the test?";
inline constexpr char kPassed[] = "The Board Passed Test.";
inline constexpr char kFailed[] = "The Board Failed Test.";
inline constexpr char kPowerFailed[] = "Power_on of test fixture has failed.";
inline constexpr char kLimit[] = "Exceeded The Limit";
inline constexpr char kCompleted[] = "Process Has Completed.";

}  // namespace prompt
