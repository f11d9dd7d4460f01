// When to load the page again after its process has ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace kova {

// A page process that ran for a while and ended (a crash, the memory limit) is started again at
// once. One that ends soon after its start (a graphics driver that cannot start, a page that
// makes it crash at once) would otherwise be started again ten times a second for as long as
// the program runs: each such end waits twice as long as the one before, from one second up to
// a minute, and a process that then runs for a while starts the count anew.
class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // A process that ends within this time after its start ended soon.
  static constexpr std::chrono::seconds kSoon{10};
  static constexpr std::chrono::milliseconds kFirstWait{1000};
  static constexpr std::chrono::milliseconds kLongestWait{60000};

  // The page's process was asked for at `now` (the page load that starts it).
  void started(Clock::time_point now) { last_start_ = now; }

  // The process ended at `now`: how long to wait before loading the page again.
  std::chrono::milliseconds ended(Clock::time_point now) {
    const bool soon = last_start_ && now - *last_start_ < kSoon;
    soon_ends_ = soon ? std::min(soon_ends_ + 1, kCountedEnds) : 0;
    if (soon_ends_ == 0) return std::chrono::milliseconds{0};
    return std::min(kFirstWait * (1 << (soon_ends_ - 1)), kLongestWait);
  }

 private:
  std::optional<Clock::time_point> last_start_;
  static constexpr int kCountedEnds = 16;  // Enough to reach the longest wait.
  int soon_ends_ = 0;                      // Ends in a row, each soon after its start.
};

}  // namespace kova
