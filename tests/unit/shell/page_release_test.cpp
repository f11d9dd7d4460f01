// When the page of a window out of sight is given up.
#include "shell/page_release.hpp"

#include <gtest/gtest.h>

namespace kova {
namespace {

using namespace std::chrono_literals;
using Clock = PageRelease::Clock;

TEST(PageRelease, DueOnlyAfterTheWholeTimeOutOfSight) {
  const Clock::time_point t0{};
  PageRelease release(true, 60s);
  EXPECT_FALSE(release.deadline());  // Shown, or never shown.
  release.set_out_of_sight(true, t0);
  EXPECT_FALSE(release.due(t0 + 59s));
  EXPECT_TRUE(release.due(t0 + 60s));
  // Shown again within the time: the page stays, and the next hide starts the time anew.
  release.set_out_of_sight(false, t0 + 30s);
  EXPECT_FALSE(release.deadline());
  release.set_out_of_sight(true, t0 + 40s);
  EXPECT_FALSE(release.due(t0 + 99s));
  EXPECT_TRUE(release.due(t0 + 100s));
  // A report of the same sight does not move the time.
  release.set_out_of_sight(true, t0 + 90s);
  EXPECT_TRUE(release.due(t0 + 100s));
}

TEST(PageRelease, APageHoldingInputIsAskedAgainLater) {
  const Clock::time_point t0{};
  PageRelease release(true, 60s);
  release.set_out_of_sight(true, t0);
  release.page_holds(t0 + 60s);
  EXPECT_FALSE(release.due(t0 + 119s));
  EXPECT_TRUE(release.due(t0 + 120s));
}

TEST(PageRelease, TheSwitchOffKeepsThePage) {
  const Clock::time_point t0{};
  PageRelease release(false, 60s);
  release.set_out_of_sight(true, t0);
  EXPECT_FALSE(release.deadline());
  // Turned on while hidden: the time starts then.
  release.set_enabled(true, t0 + 10min);
  EXPECT_FALSE(release.due(t0 + 10min + 59s));
  EXPECT_TRUE(release.due(t0 + 11min));
  release.set_enabled(false, t0 + 10min + 30s);
  EXPECT_FALSE(release.deadline());
}

// The host's timer runs for the wait it is given, in whole milliseconds: the page must be due
// when it fires, however far into a millisecond the wait was measured (a wait cut down to the
// millisecond fired early, and the page of a hidden window was never given up).
TEST(PageRelease, ATimerOfTheWaitFindsThePageDue) {
  const Clock::time_point t0{};
  PageRelease release(true, 1s);
  EXPECT_FALSE(release.wait_until_due(t0));  // Shown: no timer.
  release.set_out_of_sight(true, t0);
  for (const std::chrono::microseconds later :
       {0us, 1us, 300us, 999us, 1000us, 1001us, 999999us, 1000000us, 5000000us}) {
    const auto wait = release.wait_until_due(t0 + later);
    ASSERT_TRUE(wait) << later.count();
    EXPECT_TRUE(release.due(t0 + later + *wait)) << later.count();
    EXPECT_LE(*wait, 1000ms) << later.count();
  }
  EXPECT_EQ(release.wait_until_due(t0 + 1us), 1000ms);
  EXPECT_EQ(release.wait_until_due(t0 + 2s), 0ms);  // Overdue: at once.
}

}  // namespace
}  // namespace kova
