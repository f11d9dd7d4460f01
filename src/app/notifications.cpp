#include "app/notifications.hpp"

#include <optional>

namespace kova {

asio::awaitable<void> notify_connection_change(App& app, const StatusSnapshot& snapshot) {
  const Connection connection = connection_of(snapshot);
  const auto now = app.now();
  // The rules follow the connection also while switched off, so that switching on again
  // does not announce a change that happened before.
  std::optional<DesktopNotification> notification = app.notification_rules().with(
      [&](NotificationRules& rules) { return rules.observe(connection, now); });
  if (!notification || !app.state().settings.get().notifications) co_return;
  co_await on_ui(app, [&notification](Shell& shell) { shell.show_notification(*notification); });
}

void note_user_change(App& app) {
  const auto now = app.now();
  app.notification_rules().with([now](NotificationRules& rules) { rules.user_changed_state(now); });
}

}  // namespace kova
