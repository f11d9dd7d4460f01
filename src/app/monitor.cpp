#include "app/monitor.hpp"

#include <spdlog/logger.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "app/free_heap.hpp"
#include "app/notifications.hpp"
#include "app/status_delta.hpp"
#include "local/agent_api.hpp"
#include "log/log.hpp"
#include "records/text.hpp"
#include "tray/tray_model.hpp"

namespace kova {
namespace {

constexpr std::uint64_t kInfoPeriod = 15;  // refreshes
constexpr auto kMonitorPause = std::chrono::seconds(2);
// Free heap memory kept between refreshes. A 100-peer refresh leaves about 0.5 MiB free; a
// 10,000-peer one leaves 15 to 35 MiB.
constexpr std::size_t kKeptFreeHeap = std::size_t{4} << 20;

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

// GCC 12 inlines the coroutine frame's allocation (Asio's operator new over aligned_alloc) and
// its release (Asio's matching operator delete, over free) into this function, then reports the
// pair as mismatched at its closing brace: a false positive, silenced for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::shared_ptr<const StatusSnapshot>> refresh_status(App& app) {
  AppState& state = app.state();
  const AgentClient client = state.client;
  const Previous previous = state.last_snapshot.with(previous_of);
  const std::uint64_t n = state.refresh_count.with([](std::uint64_t& count) { return ++count; });

  StatusSnapshot snapshot;
  snapshot.socket_path = utf8_lossy(client.socket_path);
  snapshot.info = previous.info;

  auto status = co_await agent::get_status(client, state.status_decoder);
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
  // Stored and handed on as it is: a large network's snapshot is never copied.
  const std::shared_ptr<const StatusSnapshot> stored =
      std::make_shared<const StatusSnapshot>(std::move(snapshot));
  const auto changed =
      state.last_snapshot.store_if_newest(n, stored, [&stored](const StatusSnapshot& replaced) {
        return outcome_changed(previous_of(replaced), *stored);
      });
  if (!changed) {
    app_log().debug("status refresh {} was overtaken by a later one", n);
    co_return state.last_snapshot.shared();
  }
  app_log().log(*changed ? spdlog::level::info : spdlog::level::debug, "{}", outcome_line(*stored));

  co_await publish_status(app, stored, n);
  co_await notify_connection_change(app, *stored);
  // A later refresh may have stored its own since, and then the publish step above was
  // skipped: the caller gets that newer picture, as the page does.
  co_return state.last_snapshot.shared();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// What a refresh hands a shown page: nothing, the snapshot whole, or its counters laid over the
// snapshot the page was last sent whole (`base`).
struct PageEvent {
  enum class Kind : std::uint8_t { None, Whole, Counters };
  Kind kind = Kind::None;
  std::string text;
  std::uint64_t base = 0;
};

PageEvent page_event_for(const StatusSnapshot& snapshot, const PageFeed& feed) {
  // The page holds this very snapshot already.
  if (feed.sent && *feed.sent == snapshot) return {};
  if (feed.base && only_counters_differ(*feed.base, snapshot)) {
    return {PageEvent::Kind::Counters, counters_event_json(feed.base_serial, *snapshot.status),
            feed.base_serial};
  }
  // Room for the last text and a little growth.
  const std::size_t last = feed.last_text_size;
  return {PageEvent::Kind::Whole, to_json(snapshot, last + last / 16), 0};
}

// Sends `snapshot`, made by refresh `refresh`, whole to the page under a new number, which later
// counters events name. UI thread only.
ShellResult emit_whole(App& app, const std::shared_ptr<const StatusSnapshot>& snapshot,
                       std::uint64_t refresh, std::string_view text) {
  const std::uint64_t serial = app.page_feed().with([&](PageFeed& feed) {
    feed.sent = snapshot;
    feed.sent_refresh = refresh;
    feed.base = snapshot;
    feed.base_serial = ++feed.last_serial;
    feed.last_text_size = text.size();
    feed.behind = false;
    return feed.base_serial;
  });
  return app.shell().emit_event("status", text, serial);
}

}  // namespace

asio::awaitable<void> publish_status(App& app, std::shared_ptr<const StatusSnapshot> snapshot,
                                     std::uint64_t refresh) {
  // A hidden window with an unchanged tray costs no trip to the UI thread at all. What the page
  // holds is copied out (shared, not the snapshots themselves) and compared off the lock.
  // A page left behind is handed the newest snapshot whole when it shows, so the snapshots it
  // was sent before are of no more use: a large network's are not kept all day for it. They are
  // let go off the lock.
  std::shared_ptr<const StatusSnapshot> unused_sent;
  std::shared_ptr<const StatusSnapshot> unused_base;
  const std::optional<PageFeed> feed = app.page_feed().with([&](PageFeed& f) {
    if (f.shown) return std::optional(f);
    f.behind = true;
    unused_sent = std::move(f.sent);
    unused_base = std::move(f.base);
    return std::optional<PageFeed>();
  });

  // The event (when it looks needed) and the menu are made here, off the UI thread, and the menu
  // is compared whole with the one the tray has; the UI thread decides. Nothing at all goes to
  // the UI thread when neither looks needed.
  const PageEvent event = feed ? page_event_for(*snapshot, *feed) : PageEvent{};
  const tray::TrayIconKind kind = tray::tray_icon_kind(*snapshot);
  // Without a tray icon the cache keeps its value, so the tray looks due on every refresh; the
  // UI thread then finds no tray and leaves it.
  const tray::TrayMenu menu = tray::build_tray_menu(*snapshot);
  const bool tray_due = app.tray_cache().with(
      [&](const TrayCache& cache) { return cache.menu != menu || cache.icon != kind; });
  if (event.kind == PageEvent::Kind::None && !tray_due) co_return;

  struct Outcome {
    ShellResult emitted;
    ShellResult tray;
  };
  const Outcome outcome = co_await on_ui(app, [&](Shell& s) {
    Outcome done;
    // Checked again on the UI thread, where events leave in order: a later refresh may have
    // stored its snapshot since, and then its event and its tray are the ones that count.
    if (app.state().last_snapshot.stored_refresh() != refresh) return done;
    if (event.kind == PageEvent::Kind::Whole) {
      done.emitted = emit_whole(app, snapshot, refresh, event.text);
    }
    if (event.kind == PageEvent::Kind::Counters) {
      // A page load or a show since the look above has been handed the newest snapshot whole,
      // and that is this one: the counters, laid over an older base, are not needed.
      const bool current = app.page_feed().with([&](PageFeed& f) {
        if (!f.base || f.base_serial != event.base) return false;
        f.sent = snapshot;
        f.sent_refresh = refresh;
        f.behind = false;
        return true;
      });
      if (current) done.emitted = s.emit_event(kStatusCountersEvent, event.text, std::nullopt);
    }
    if (!tray_due || !s.has_tray()) return done;
    // Compare and set before touching the tray: a failed tray call is not retried until the
    // picture or the menu changes again.
    const auto [changed, old_icon] = app.tray_cache().with([&](TrayCache& cache) {
      const bool differs = cache.menu != menu;
      const std::optional<tray::TrayIconKind> old = cache.icon;
      cache.icon = kind;
      if (differs) cache.menu = menu;
      return std::pair{differs, old};
    });
    if (old_icon != kind) {
      if (done.tray = s.set_tray_icon(kind); !done.tray) return done;
    }
    if (!changed) return done;
    if (done.tray = s.set_tray_menu(menu); !done.tray) return done;
    done.tray = s.set_tray_tooltip(tray::tray_tooltip(*snapshot));
    return done;
  });
  if (!outcome.emitted) app_log().warn("emit status failed: {}", outcome.emitted.error());
  if (!outcome.tray) app_log().warn("tray update failed: {}", outcome.tray.error());
}

void window_visibility_changed(App& app, bool shown) {
  app.page_feed().with([shown](PageFeed& feed) { feed.shown = shown; });
}

void hand_over_status(App& app) {
  const bool behind =
      app.page_feed().with([](PageFeed& feed) { return std::exchange(feed.behind, false); });
  if (!behind) return;
  const SnapshotStore::Newest newest = app.state().last_snapshot.newest();
  if (auto emitted = emit_whole(app, newest.snapshot, newest.refresh, to_json(*newest.snapshot));
      !emitted) {
    app_log().warn("emit status failed: {}", emitted.error());
  }
}

void replay_status(App& app) {
  const bool refreshed = app.state().last_snapshot.with(
      [](const StatusSnapshot& s) { return s.status.has_value() || s.error.has_value(); });
  app.page_feed().with([refreshed](PageFeed& feed) {
    feed.sent.reset();
    feed.sent_refresh = 0;
    feed.base.reset();
    // Before the first refresh has ended there is nothing to hand over: its own event follows.
    feed.behind = refreshed;
  });
  if (app.shell().window_visible()) hand_over_status(app);
}

asio::awaitable<void> run_status_monitor(App& app) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    (void)co_await refresh_status(app);
    // Only while the window is shown: a hidden window's refreshes leave the pages with the
    // allocator, since taking them again on every refresh would add about a quarter to what a
    // hidden window of a large network costs.
    if (app.page_feed().with([](const PageFeed& feed) { return feed.shown; })) {
      return_free_heap(kKeptFreeHeap);
    }
    timer.expires_after(kMonitorPause);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace kova
