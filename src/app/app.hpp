// The application record and handle shared by commands, the status monitor and the tray.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/notification_rules.hpp"
#include "app/settings.hpp"
#include "local/client.hpp"
#include "local/status_decoder.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"

namespace kova {

// A value behind its own mutex. The lock is held only to copy or replace the value, never
// across an agent request, an event emission or a tray call.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  template <class F>
  auto with(F&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// The newest stored snapshot and the number of the refresh that made it. Refreshes overlap (the
// monitor's and those after a command): one that started before the refresh stored last brings
// an older picture of the agent and must not replace it.
class SnapshotStore {
 public:
  explicit SnapshotStore(StatusSnapshot initial)
      : entry_(Entry{std::make_shared<const StatusSnapshot>(std::move(initial)), 0}) {}
  StatusSnapshot get() const { return *shared(); }
  // The stored snapshot itself, which never changes once stored: a long one is not copied.
  std::shared_ptr<const StatusSnapshot> shared() const {
    return entry_.with([](const Entry& e) { return e.snapshot; });
  }
  // fn(const StatusSnapshot&) under the lock: for copying out a part of a long snapshot.
  template <class F>
  auto with(F&& fn) const {
    return entry_.with([&fn](const Entry& e) { return fn(*e.snapshot); });
  }
  // Replaces the snapshot whatever made it (set-up and tests).
  void set(StatusSnapshot snapshot) {
    auto stored = std::make_shared<const StatusSnapshot>(std::move(snapshot));
    entry_.with([&stored](Entry& e) { e.snapshot = std::move(stored); });
  }
  // Stores the snapshot of refresh `refresh` unless one that started later was stored already;
  // fn(const StatusSnapshot& replaced) runs under the lock before a store, and its result comes
  // back, or nullopt when nothing was stored.
  template <class F>
  auto store_if_newest(std::uint64_t refresh, std::shared_ptr<const StatusSnapshot> snapshot,
                       F&& fn) -> std::optional<std::invoke_result_t<F, const StatusSnapshot&>> {
    return entry_.with(
        [&](Entry& e) -> std::optional<std::invoke_result_t<F, const StatusSnapshot&>> {
          if (refresh < e.refresh) return std::nullopt;
          auto result = fn(std::as_const(*e.snapshot));
          e = Entry{std::move(snapshot), refresh};
          return result;
        });
  }
  // The number of the refresh whose snapshot is stored (0 before the first).
  std::uint64_t stored_refresh() const {
    return entry_.with([](const Entry& e) { return e.refresh; });
  }
  // The stored snapshot with the number of its refresh, read together.
  struct Newest {
    std::shared_ptr<const StatusSnapshot> snapshot;  // never null
    std::uint64_t refresh = 0;
  };
  Newest newest() const {
    return entry_.with([](const Entry& e) { return Newest{e.snapshot, e.refresh}; });
  }

 private:
  struct Entry {
    std::shared_ptr<const StatusSnapshot> snapshot;  // never null
    std::uint64_t refresh = 0;
  };
  mutable Guarded<Entry> entry_;
};

struct AppState {
  explicit AppState(std::string socket_path);
  AgentClient client;  // Never changes after startup; users copy it.
  SnapshotStore last_snapshot;
  // Decodes the status replies of the refreshes, keeping its buffers from one to the next.
  StatusDecoder status_decoder;
  // Refreshes started so far; each refresh takes the next number when it starts.
  Guarded<std::uint64_t> refresh_count{0};
  // The user's choices, as last read from or written to the settings file.
  Guarded<Settings> settings;
  // Where the settings live; empty when there is no home to keep them in.
  std::string settings_path;
  // Held while the settings file is replaced, so that two changes reach the file and
  // `settings` in the same order.
  std::mutex settings_write;
};

// What the tray was last given, so that an unchanged menu or picture is not sent again.
struct TrayCache {
  std::optional<tray::TrayMenu> menu;      // Empty while no menu was set.
  std::optional<tray::TrayIconKind> icon;  // Empty while no picture was set.
};

// What the page was last handed. A hidden window gets no status events at all (nobody sees the
// page, and encoding and parsing a large network every two seconds is most of the idle cost);
// the newest snapshot is handed over when the window shows.
struct PageFeed {
  // The snapshot the page holds, as last sent to it whole or as counters; none after a load.
  std::shared_ptr<const StatusSnapshot> sent;
  // The last snapshot sent whole to this page load and the number it was sent with: counters
  // events are laid over it. Numbers are never given twice in a program run, so a number from
  // before a reload never matches.
  std::shared_ptr<const StatusSnapshot> base;
  std::uint64_t base_serial = 0;
  std::uint64_t last_serial = 0;
  // The refresh whose snapshot the page was sent last, whole or as counters: a status answer
  // must not carry an older one (0 after a load).
  std::uint64_t sent_refresh = 0;
  std::size_t last_text_size = 0;  // Of the last snapshot sent whole: room for the next text.
  bool behind = false;             // A refresh left the hidden page out since then.
  // Whether the window is shown, as the UI thread last reported it: a refresh learns it
  // without a trip to the UI thread.
  bool shown = false;
};

// The application handle: what command bodies, the monitor and the tray handlers receive.
class App {
 public:
  App(AppState& state, Shell& shell, UiPoster post_ui, asio::io_context& io)
      : state_(state), shell_(shell), post_ui_(std::move(post_ui)), io_(io) {}

  AppState& state() { return state_; }
  // Only on the UI thread.
  Shell& shell() { return shell_; }
  Guarded<TrayCache>& tray_cache() { return tray_cache_; }
  Guarded<PageFeed>& page_feed() { return page_feed_; }
  Guarded<NotificationRules>& notification_rules() { return notification_rules_; }
  // The monotonic clock of the notification rules; tests set their own.
  NotificationRules::Clock::time_point now() const { return clock_(); }
  void set_clock(std::function<NotificationRules::Clock::time_point()> clock) {
    clock_ = std::move(clock);
  }
  asio::io_context& io() { return io_; }
  // UI thread only: the newest text of the tray's copy items still to be written to the
  // clipboard (see handle_tray_menu_event).
  std::optional<std::string>& pending_copy() { return pending_copy_; }

  // Queues fn on the UI thread and returns at once.
  void post_ui(std::function<void()> fn) { post_ui_(std::move(fn)); }
  // Starts a detached task on the worker threads.
  void spawn(asio::awaitable<void> task);

 private:
  AppState& state_;
  Shell& shell_;
  UiPoster post_ui_;
  asio::io_context& io_;
  Guarded<TrayCache> tray_cache_;
  Guarded<PageFeed> page_feed_;
  Guarded<NotificationRules> notification_rules_;
  std::optional<std::string> pending_copy_;
  std::function<NotificationRules::Clock::time_point()> clock_ = &NotificationRules::Clock::now;
};

// Runs fn(Shell&) on the UI thread and resumes the calling coroutine with its result once it
// has run. fn must not throw.
template <class F>
auto on_ui(App& app, F fn) -> asio::awaitable<std::invoke_result_t<F, Shell&>>;

// The path of the agent's socket: `socket_env` (KOVALIX_SOCKET) when set and not empty, else the
// first existing of the system socket and the one under `home` (HOME), else the system path.
std::string resolve_socket_path(const char* socket_env, const char* home);
// Whether the window stays hidden at start (arguments after the program name, then
// KOVALIX_START_HIDDEN).
bool start_hidden(int argc, const char* const* argv, const char* start_hidden_env);
// Places the window under an optional anchor, then shows, unminimizes and focuses it.
// UI thread only.
void show_main_window(Shell& shell, std::optional<std::pair<double, double>> anchor);
// The same, handing the newest status to the page first when the window was hidden, so that
// the page draws it before the window's first frame. UI thread only.
void show_main_window(App& app, std::optional<std::pair<double, double>> anchor);

// The setup hook, run once on the UI thread after the window exists (hidden) and before the
// main loop delivers events: `ensure_tray` creates the tray icon with its first menu and
// handlers, then the status monitor starts, then the window is shown unless `hidden`.
// A tray failure ends the hook with its text and nothing else runs.
ShellResult run_setup_hook(App& app, const std::function<ShellResult()>& ensure_tray, bool hidden);

}  // namespace kova

#include "app/app_inl.hpp"  // on_ui
