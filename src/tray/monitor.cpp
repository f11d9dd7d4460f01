#include "tray/monitor.hpp"

#include <spdlog/logger.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>

#include "local/agent_api.hpp"
#include "tray/tray_model.hpp"

namespace kova {
namespace {

constexpr std::uint64_t kInfoPeriod = 15;  // refreshes
constexpr auto kMonitorPause = std::chrono::seconds(2);

// What a refresh needs of the previous snapshot. Copied out under the lock instead of the whole
// snapshot, whose peer list may be long.
struct Previous {
  bool agent_present = false;
  std::optional<AgentState> state;
  std::optional<LocalInfo> info;
  std::optional<std::string> error;
};

Previous previous_of(const StatusSnapshot& s) {
  return {s.agent_present, s.status ? std::optional(s.status->state) : std::nullopt, s.info,
          s.error};
}

// The info is fetched again unless the agent looks exactly as it did, and on every 15th refresh
// so that a change the status does not reveal (a new portal address) still shows up.
bool keep_info(const Previous& previous, const LocalStatus& status, std::uint64_t n) {
  return previous.state == status.state && previous.info && n % kInfoPeriod != 0 &&
         previous.agent_present;
}

// What a refresh found, in one line: the state with the peer count, or the error text.
std::string outcome_line(const StatusSnapshot& snapshot) {
  if (snapshot.status) {
    return "status: " + std::string(to_string(snapshot.status->state)) + " (" +
           std::to_string(snapshot.status->peers.size()) + " peers)";
  }
  return snapshot.error.value_or("no status");
}

bool outcome_changed(const Previous& previous, const StatusSnapshot& next) {
  if (next.status) return previous.state != next.status->state;
  return previous.state.has_value() || previous.error != next.error;
}

}  // namespace

asio::awaitable<StatusSnapshot> refresh_status(App& app) {
  AppState& state = app.state();
  const AgentClient client = state.client;
  const Previous previous = state.last_snapshot.with(previous_of);
  const std::uint64_t n = state.refresh_count.with([](std::uint64_t& count) { return ++count; });

  StatusSnapshot snapshot;
  snapshot.socket_path = utf8_lossy(client.socket_path);
  snapshot.info = previous.info;

  auto status = co_await agent::get_status(client);
  if (!status) {
    snapshot.agent_present = status.error().kind != AgentErrorKind::SocketNotFound;
    if (!snapshot.agent_present) snapshot.info.reset();
    snapshot.error = status.error().text();
  } else {
    snapshot.agent_present = true;
    if (!keep_info(previous, *status, n)) {
      auto info = co_await agent::get_info(client);
      if (info) {
        snapshot.info = std::move(*info);
      } else {
        app_log().warn("GET /local/info failed: {}", info.error().text());
      }
    }
    snapshot.status = std::move(*status);
  }

  state.last_snapshot.set(snapshot);

  const std::string payload = to_json(snapshot);
  auto emitted =
      co_await on_ui(app, [&payload](Shell& s) { return s.emit_event("status", payload); });
  if (!emitted) app_log().warn("emit status failed: {}", emitted.error());

  co_await update_tray(app, snapshot);

  const auto level = n % kInfoPeriod == 0 || outcome_changed(previous, snapshot)
                         ? spdlog::level::info
                         : spdlog::level::debug;
  app_log().log(level, "{}", outcome_line(snapshot));
  co_return snapshot;
}

asio::awaitable<void> update_tray(App& app, const StatusSnapshot& snapshot) {
  if (!co_await on_ui(app, [](Shell& s) { return s.has_tray(); })) co_return;

  const tray::TrayIconKind kind = tray::tray_icon_kind(snapshot);
  std::string signature = tray::tray_signature(snapshot);
  // Compare and set before touching the tray: a failed tray call is not retried until the
  // picture or the menu changes again.
  const auto [changed, old_icon] = app.tray_cache().with([&](TrayCache& cache) {
    const bool differs = cache.signature != signature;
    const std::uint8_t old = cache.icon;
    cache.icon = static_cast<std::uint8_t>(kind);
    if (differs) cache.signature = std::move(signature);
    return std::pair{differs, old};
  });

  if (old_icon != static_cast<std::uint8_t>(kind)) {
    auto set = co_await on_ui(app, [kind](Shell& s) { return s.set_tray_icon(kind); });
    if (!set) {
      app_log().warn("tray update failed: {}", set.error());
      co_return;
    }
  }
  if (!changed) co_return;

  const tray::TrayMenu menu = tray::build_tray_menu(snapshot);
  const std::string tooltip = tray::tray_tooltip(snapshot);
  auto set = co_await on_ui(app, [&menu, &tooltip](Shell& s) -> ShellResult {
    if (auto r = s.set_tray_menu(menu); !r) return r;
    return s.set_tray_tooltip(tooltip);
  });
  if (!set) app_log().warn("tray update failed: {}", set.error());
}

asio::awaitable<void> run_status_monitor(App& app) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    (void)co_await refresh_status(app);
    timer.expires_after(kMonitorPause);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace kova
