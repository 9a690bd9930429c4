/*
 * Tests CrashBudget, which answers each crash time with reload, give up or ignore by counting
 * crashes inside a sliding time window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/crash_budget.hpp"

namespace zest::app {
namespace {

using Decision = CrashBudget::Decision;
using std::chrono::milliseconds;

// By default, a third crash less than 60 s after the first gives up, while one at exactly 60000 ms
// reloads, because the first crash has left the window by then. Once it has given up, every later
// crash is ignored, however late it comes.
TEST(CrashBudget, ReloadsUntilThreeCrashesFallWithinAMinuteThenStaysSpent) {
  constexpr auto R = Decision::reload;
  constexpr auto G = Decision::give_up;
  constexpr auto I = Decision::ignore;
  struct Case {
    const char* name;
    std::vector<long> at_ms;  // crash times since the start
    std::vector<Decision> expected;
  };
  const std::vector<Case> cases = {
      {"one crash", {0}, {R}},
      {"two in a second", {0, 1000}, {R, R}},
      {"three in a second", {0, 500, 1000}, {R, R, G}},
      {"three just inside a minute", {0, 30'000, 59'999}, {R, R, G}},
      {"the first is a minute old when the third comes", {0, 30'000, 60'000}, {R, R, R}},
      {"a crash every 40 s never makes three in a minute", {0, 40'000, 80'000, 120'000, 160'000}, {R, R, R, R, R}},
      {"old crashes leave the window, new ones fill it", {0, 70'000, 71'000, 72'000}, {R, R, R, G}},
      {"spent for good, even a minute later", {0, 1, 2, 3, 200'000}, {R, R, G, I, I}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashBudget budget;
    // A zero time_point makes each case's offsets exact.
    const CrashBudget::Clock::time_point start{};
    std::vector<Decision> got;
    for (long at : c.at_ms) got.push_back(budget.crashed(start + milliseconds(at)));
    EXPECT_EQ(got, c.expected);
  }
}

// The constructor takes the crash limit and the window. With limit 2 in 1 s, crashes at 0 and 1000
// ms both reload, the first having already left the window. At 1500 ms the window holds two
// crashes, so it gives up.
TEST(CrashBudget, TheLimitAndWindowAreTheBudgets) {
  CrashBudget once(1, std::chrono::seconds(10));
  EXPECT_EQ(once.crashed(CrashBudget::Clock::time_point{}), Decision::give_up);
  CrashBudget short_window(2, std::chrono::seconds(1));
  const CrashBudget::Clock::time_point start{};
  EXPECT_EQ(short_window.crashed(start), Decision::reload);
  EXPECT_EQ(short_window.crashed(start + milliseconds(1000)), Decision::reload);
  EXPECT_EQ(short_window.crashed(start + milliseconds(1500)), Decision::give_up);
}

}  // namespace
}  // namespace zest::app
