/*
 * Checks how long PageRestarts asks to wait before a page whose process ended is loaded again.
 * Times are passed in, so an hour's run takes no real time. A start is reported before each end,
 * except in the last test, and earlier quick ends lengthen later waits, so the order of steps
 * matters.
 */
#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kova {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each step: the page's process runs for `ran`, ends, and the page is loaded again after the
// wait that was asked for.
struct Step {
  milliseconds ran;
  milliseconds wait;
};

void run_steps(const std::vector<Step>& steps) {
  PageRestarts restarts;
  auto now = PageRestarts::Clock::time_point{} + seconds(100);
  restarts.started(now);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    now += steps[i].ran;
    const milliseconds wait = restarts.ended(now);
    EXPECT_EQ(wait, steps[i].wait) << "end " << i + 1;
    // Waiting must not count as running: after a 16 s wait, a 90 ms run still doubles the wait to
    // 32 s.
    now += wait;
    restarts.started(now);
  }
}

TEST(PageRestarts, AProcessThatRanAWhileIsStartedAgainAtOnce) {
  run_steps({{seconds(10), milliseconds(0)},
             {seconds(3600), milliseconds(0)},
             {seconds(30), milliseconds(0)}});
}

TEST(PageRestarts, EndsSoonAfterTheStartWaitTwiceAsLongEachUpToAMinute) {
  run_steps({{milliseconds(90), seconds(1)},
             {milliseconds(90), seconds(2)},
             {milliseconds(90), seconds(4)},
             {milliseconds(90), seconds(8)},
             {milliseconds(90), seconds(16)},
             {milliseconds(90), seconds(32)},
             {milliseconds(90), seconds(60)},
             {milliseconds(90), seconds(60)}});
}

// A run of 9999 ms is still a quick end and doubles the wait; one of exactly 10 s clears the
// count, so the next quick end waits 1 s, not 4.
TEST(PageRestarts, RunningAWhileStartsTheCountAnew) {
  run_steps({{seconds(2), seconds(1)},
             {milliseconds(9999), seconds(2)},
             {seconds(10), milliseconds(0)},
             {seconds(1), seconds(1)}});
}

TEST(PageRestarts, AnEndlessRunOfQuickEndsStaysAtTheLongestWait) {
  PageRestarts restarts;
  auto now = PageRestarts::Clock::time_point{};
  milliseconds wait{};
  for (int i = 0; i < 100000; ++i) {
    restarts.started(now);
    now += milliseconds(50);
    wait = restarts.ended(now);
    // A wait doubled without a bound would overflow within these rounds and could turn zero or
    // negative.
    EXPECT_GT(wait.count(), 0);
  }
  EXPECT_EQ(wait, PageRestarts::kLongestWait);
}

TEST(PageRestarts, AnEndBeforeAnyStartIsNotCountedAsSoon) {
  PageRestarts restarts;
  EXPECT_EQ(restarts.ended(PageRestarts::Clock::now()), milliseconds(0));
}

}  // namespace
}  // namespace kova
