// When the desktop hears about the connection: a pure state machine fed with what each status
// snapshot means and with the user's own changes, each with the time it happened. It speaks
// only when the connection was lost for a while without the user causing it, and once more
// when it is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "records/records.hpp"
#include "shell/shell.hpp"

namespace kova {

// What one snapshot says about the connection.
enum class Connection : std::uint8_t {
  Connected,     // state "running"
  InBetween,     // "starting": neither lost nor back
  Stopped,       // state "stopped"
  NeedsLogin,    // state "needs_login"
  AgentGone,     // no agent behind the socket
  AgentFailing,  // an agent that does not answer its status request
};

Connection connection_of(const StatusSnapshot& snapshot);

class NotificationRules {
 public:
  using Clock = std::chrono::steady_clock;
  // A loss shorter than this (an agent restart) is not news, and neither is any change within
  // this time after the user changed the state from this program.
  static constexpr Clock::duration kQuietPeriod = std::chrono::seconds(10);

  // The user paused, resumed, signed in or out, or used the tray's toggle at `now`.
  void user_changed_state(Clock::time_point now);
  // One snapshot's meaning at `now`; returns the notification to show, if any. The first
  // observation only sets the starting point.
  std::optional<DesktopNotification> observe(Connection connection, Clock::time_point now);

 private:
  enum class Phase : std::uint8_t {
    Unknown,       // nothing observed yet
    Disconnected,  // not connected, and nothing was said about it
    Connected,
    Losing,  // lost since `lost_since_`, not said yet
    Lost,    // "disconnected" was said
  };

  bool user_changed_since(Clock::time_point t) const;

  Phase phase_ = Phase::Unknown;
  Clock::time_point lost_since_{};
  std::optional<Clock::time_point> last_user_change_;
};

}  // namespace kova
