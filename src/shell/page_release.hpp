// When the window's page is given up: after the window has been out of sight (hidden to the
// tray, or minimised where there is no tray) for a while, unless the page holds something the
// user would lose. Plain C++: the window host asks it and runs the timer.
#pragma once

#include <chrono>
#include <optional>

namespace kova {

class PageRelease {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kDefaultDelay{60000};

  PageRelease(bool enabled, std::chrono::milliseconds delay) : enabled_(enabled), delay_(delay) {}

  // The user's switch "Free memory while the window is hidden".
  void set_enabled(bool enabled, Clock::time_point now) {
    enabled_ = enabled;
    rearm(now);
  }
  bool enabled() const { return enabled_; }

  // Whether the window is out of sight now; each change starts the time anew.
  void set_out_of_sight(bool out_of_sight, Clock::time_point now) {
    if (out_of_sight == out_of_sight_) return;
    out_of_sight_ = out_of_sight;
    rearm(now);
  }
  bool out_of_sight() const { return out_of_sight_; }

  // The page said it holds the user's unfinished input: it is asked again after another delay.
  void page_holds(Clock::time_point now) { rearm(now); }

  // When the page is to be given up (or asked whether it may be), if ever.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  bool due(Clock::time_point now) const { return deadline_ && now >= *deadline_; }
  // How long a timer started now waits for the deadline, in whole milliseconds rounded up: a
  // timer of the wait cut down to the millisecond fires before the deadline, when the page is
  // not yet due. Nothing when there is no deadline.
  std::optional<std::chrono::milliseconds> wait_until_due(Clock::time_point now) const {
    if (!deadline_) return std::nullopt;
    if (now >= *deadline_) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
  }
  std::chrono::milliseconds delay() const { return delay_; }

 private:
  void rearm(Clock::time_point now) {
    deadline_.reset();
    if (enabled_ && out_of_sight_) deadline_ = now + delay_;
  }

  bool enabled_;
  std::chrono::milliseconds delay_;
  bool out_of_sight_ = false;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace kova
