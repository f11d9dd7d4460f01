#include "app/tray_actions.hpp"

#include <spdlog/logger.h>

#include <optional>
#include <string>
#include <utility>

#include "app/monitor.hpp"
#include "app/notifications.hpp"
#include "app/url_check.hpp"
#include "local/agent_api.hpp"
#include "log/log.hpp"
#include "records/text.hpp"

namespace kova {
namespace {

constexpr std::string_view kCopyPrefix = "copy:";

void open_portal(App& app) {
  // Only the address is needed, so only the address is copied out under the lock.
  const auto url = app.state().last_snapshot.with(
      [](const StatusSnapshot& s) { return s.info ? s.info->control_url : std::nullopt; });
  Shell& shell = app.shell();
  if (!url) {
    show_main_window(app, std::nullopt);
    return;
  }
  // The address comes from the agent: only web addresses go to the desktop's opener, the same
  // rule as for the page's links.
  if (!is_http_url(*url)) {
    tray_log().warn("open portal failed: {}", refusing_url_text(*url));
    return;
  }
  if (auto opened = shell.open_url(*url); !opened) {
    tray_log().warn("open portal failed: {}", text::escape_for_log(opened.error()));
  }
}

// Any program on the session bus can send the menu thousands of clicks, and each clipboard write
// claims the desktop's selection anew. Only the newest text counts, so it is written once per
// turn of the main loop, after the clicks that came together.
void copy_soon(App& app, std::string_view text) {
  const bool queued = app.pending_copy().has_value();
  app.pending_copy() = std::string(text);
  if (queued) return;
  app.post_ui([&app] {
    const std::optional<std::string> newest = std::exchange(app.pending_copy(), std::nullopt);
    if (!newest) return;
    if (auto written = app.shell().write_clipboard(*newest); !written) {
      tray_log().warn("clipboard write failed: {}", written.error());
    }
  });
}

}  // namespace

void handle_tray_menu_event(App& app, std::string_view id) {
  Shell& shell = app.shell();
  if (id == "quit") {
    shell.exit(0);
  } else if (id == "show" || id == "login") {
    show_main_window(app, std::nullopt);
  } else if (id == "toggle") {
    app.spawn(toggle_want_running(app));
  } else if (id == "portal") {
    open_portal(app);
  } else if (id.starts_with(kCopyPrefix)) {
    copy_soon(app, id.substr(kCopyPrefix.size()));
  }
}

void handle_tray_click(App& app, int button, bool released, double x, double y) {
  if (button == 1 && released) show_main_window(app, std::pair{x, y});
}

asio::awaitable<void> toggle_want_running(App& app) {
  const AgentClient client = app.state().client;
  auto prefs = co_await agent::get_prefs(client);
  if (!prefs) {
    tray_log().warn("toggle want_running failed: {}", text::escape_for_log(prefs.error().text()));
    co_return;
  }
  prefs->want_running = !prefs->want_running;
  note_user_change(app);
  if (auto stored = co_await agent::set_prefs(client, *prefs); !stored) {
    tray_log().warn("toggle want_running failed: {}", text::escape_for_log(stored.error().text()));
    co_return;
  }
  (void)co_await refresh_status(app);
}

}  // namespace kova
