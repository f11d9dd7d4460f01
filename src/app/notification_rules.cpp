#include "app/notification_rules.hpp"

#include "tray/i18n.hpp"

namespace kova {
namespace {

constexpr const char* kDisconnected = N_("Kova is disconnected");
constexpr const char* kConnectedAgain = N_("Kova is connected again");

bool is_loss(Connection c) {
  return c != Connection::Connected && c != Connection::InBetween;
}

const char* loss_reason(Connection c) {
  switch (c) {
    case Connection::Stopped:
      return _("The agent stopped");
    case Connection::NeedsLogin:
      return _("Sign-in needed");
    case Connection::AgentGone:
      return _("The agent is not running");
    case Connection::AgentFailing:
    case Connection::Connected:
    case Connection::InBetween:
      break;
  }
  return _("The agent is not responding");
}

}  // namespace

Connection connection_of(const StatusSnapshot& snapshot) {
  if (!snapshot.status) {
    return snapshot.agent_present ? Connection::AgentFailing : Connection::AgentGone;
  }
  switch (snapshot.status->state) {
    case AgentState::Running:
      return Connection::Connected;
    case AgentState::Stopped:
      return Connection::Stopped;
    case AgentState::NeedsLogin:
      return Connection::NeedsLogin;
    case AgentState::Starting:
      break;
  }
  return Connection::InBetween;
}

void NotificationRules::user_changed_state(Clock::time_point now) {
  if (!last_user_change_ || *last_user_change_ < now) last_user_change_ = now;
}

bool NotificationRules::user_changed_since(Clock::time_point t) const {
  return last_user_change_ && *last_user_change_ >= t;
}

std::optional<DesktopNotification> NotificationRules::observe(Connection connection,
                                                              Clock::time_point now) {
  const bool connected = connection == Connection::Connected;
  switch (phase_) {
    case Phase::Unknown:
    case Phase::Disconnected:
      // Nothing was connected, so nothing can be lost yet; at start nothing is news.
      if (connected)
        phase_ = Phase::Connected;
      else if (phase_ == Phase::Unknown)
        phase_ = Phase::Disconnected;
      return std::nullopt;

    case Phase::Connected:
      if (is_loss(connection)) {
        phase_ = Phase::Losing;
        lost_since_ = now;
      }
      return std::nullopt;

    case Phase::Losing:
      if (connected) {
        phase_ = Phase::Connected;  // Back within the quiet period: a restart, not news.
        return std::nullopt;
      }
      // "starting" waits: the agent may be on its way back, and saying why it is lost would
      // name a state it has left.
      if (!is_loss(connection) || now - lost_since_ < kQuietPeriod) return std::nullopt;
      // A change the user made shortly before the loss, or while it lasted, caused it.
      if (user_changed_since(lost_since_ - kQuietPeriod)) {
        phase_ = Phase::Disconnected;
        return std::nullopt;
      }
      phase_ = Phase::Lost;
      return DesktopNotification{_(kDisconnected), loss_reason(connection)};

    case Phase::Lost:
      if (!connected) return std::nullopt;
      phase_ = Phase::Connected;
      // The user brought it back from this program and needs no telling.
      if (user_changed_since(now - kQuietPeriod)) return std::nullopt;
      return DesktopNotification{_(kConnectedAgain), ""};
  }
  return std::nullopt;
}

}  // namespace kova
