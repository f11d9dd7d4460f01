// The application record and handle shared by commands, the status monitor and the tray.
#pragma once

#include <spdlog/logger.h>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "local/client.hpp"
#include "local/records.hpp"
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

struct AppState {
  explicit AppState(std::string socket_path);
  AgentClient client;  // Never changes after startup; users copy it.
  Guarded<StatusSnapshot> last_snapshot;
  Guarded<std::uint64_t> refresh_count{0};
};

struct TrayCache {
  std::string signature;
  std::uint8_t icon = tray::kNoIcon;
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
  asio::io_context& io() { return io_; }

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
};

// Runs fn(Shell&) on the UI thread and resumes the calling coroutine with its result once it
// has run. fn must not throw.
template <class F>
auto on_ui(App& app, F fn) -> asio::awaitable<std::invoke_result_t<F, Shell&>>;

// The two log targets: "kovalix_desktop_lib" (startup, status refresh) and
// "kovalix_desktop_lib::tray" (tray actions). Usable before init_logging, at level info.
spdlog::logger& app_log();
spdlog::logger& tray_log();
// Sets the filter from directives such as "info", "debug" or "kovalix_desktop_lib::tray=debug"
// (null or empty: info) and the colour from "auto", "always" or "never" (null: auto).
void init_logging(const char* filter, const char* style);

// The path of the agent's socket: KOVALIX_SOCKET when set and not empty, else the first
// existing of the system and per-user candidates, else the system path.
std::string resolve_socket_path();
// Whether the window stays hidden at start (arguments after the program name, then
// KOVALIX_START_HIDDEN).
bool start_hidden(int argc, const char* const* argv, const char* start_hidden_env);
// Places the window under an optional anchor, then shows, unminimizes and focuses it.
// UI thread only.
void show_main_window(Shell& shell, std::optional<std::pair<double, double>> anchor);

// The setup hook, run once on the UI thread after the window exists (hidden) and before the
// main loop delivers events: `ensure_tray` creates the tray icon with its first menu and
// handlers, then the status monitor starts, then the window is shown unless `hidden`.
// A tray failure ends the hook with its text and nothing else runs.
ShellResult run_setup_hook(App& app, const std::function<ShellResult()>& ensure_tray, bool hidden);

}  // namespace kova

#include "app_inl.hpp"  // on_ui
