#include "app/monitor.hpp"

#include <spdlog/logger.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>

#include "local/agent_api.hpp"
#include "local/text.hpp"
#include "log/log.hpp"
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

// What a refresh found, in one line: the state with the peer count, or the error text (from
// the agent, so escaped).
std::string outcome_line(const StatusSnapshot& snapshot) {
  if (snapshot.status) {
    return "status: " + std::string(to_string(snapshot.status->state)) + " (" +
           std::to_string(snapshot.status->peers.size()) + " peers)";
  }
  return text::escape_for_log(snapshot.error.value_or("no status"));
}

// Whether the outcome differs from the one before in what a reader of the log cares about: the
// agent found or lost, another state, another error text. Peer counts and repeats do not count.
bool outcome_changed(const Previous& previous, const StatusSnapshot& next) {
  if (previous.agent_present != next.agent_present) return true;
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
        app_log().warn("GET /local/info failed: {}", text::escape_for_log(info.error().text()));
      }
    }
    snapshot.status = std::move(*status);
  }

  // A refresh that started before the one stored last (a command's refresh overtaking the
  // monitor's, or the other way round) holds an older picture: it neither replaces nor emits
  // it, and its caller gets the newest stored snapshot. The change is judged against the
  // snapshot actually replaced.
  const auto changed =
      state.last_snapshot.store_if_newest(n, snapshot, [&snapshot](const StatusSnapshot& replaced) {
        return outcome_changed(previous_of(replaced), snapshot);
      });
  if (!changed) {
    app_log().debug("status refresh {} was overtaken by a later one", n);
    co_return state.last_snapshot.get();
  }
  app_log().log(*changed ? spdlog::level::info : spdlog::level::debug, "{}",
                outcome_line(snapshot));

  const std::string payload = to_json(snapshot);
  // Checked again on the UI thread, where events leave in order: a later refresh may have
  // stored its snapshot since, and then its event is the one the page gets.
  auto emitted = co_await on_ui(app, [&payload, &state, n](Shell& s) -> ShellResult {
    if (state.last_snapshot.stored_refresh() != n) return {};
    return s.emit_event("status", payload);
  });
  if (!emitted) app_log().warn("emit status failed: {}", emitted.error());

  co_await update_tray(app, snapshot, n);
  co_return snapshot;
}

asio::awaitable<void> update_tray(App& app, const StatusSnapshot& snapshot, std::uint64_t refresh) {
  if (!co_await on_ui(app, [](Shell& s) { return s.has_tray(); })) co_return;

  const tray::TrayIconKind kind = tray::tray_icon_kind(snapshot);
  const std::string signature = tray::tray_signature(snapshot);
  // The menu is built here, off the UI thread, when it looks needed; the UI thread decides.
  std::optional<tray::TrayMenu> menu;
  if (app.tray_cache().with([&](const TrayCache& cache) { return cache.signature != signature; })) {
    menu = tray::build_tray_menu(snapshot);
  }
  auto set = co_await on_ui(app, [&](Shell& s) -> ShellResult {
    if (app.state().last_snapshot.stored_refresh() != refresh) return {};
    // Compare and set before touching the tray: a failed tray call is not retried until the
    // picture or the menu changes again.
    const auto [changed, old_icon] = app.tray_cache().with([&](TrayCache& cache) {
      const bool differs = cache.signature != signature;
      const std::uint8_t old = cache.icon;
      cache.icon = static_cast<std::uint8_t>(kind);
      if (differs) cache.signature = signature;
      return std::pair{differs, old};
    });
    if (old_icon != static_cast<std::uint8_t>(kind)) {
      if (auto r = s.set_tray_icon(kind); !r) return r;
    }
    if (!changed) return {};
    if (!menu) menu = tray::build_tray_menu(snapshot);  // The cache moved since the look above.
    if (auto r = s.set_tray_menu(*menu); !r) return r;
    return s.set_tray_tooltip(tray::tray_tooltip(snapshot));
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
