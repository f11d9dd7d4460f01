/*
 * Supports startup and window display: it finds the agent's socket path, reads the start-hidden
 * choice, runs the setup hook and puts the main window on screen. The setup hook and the App
 * overload of show_main_window both end in the Shell overload, which does the placing and showing.
 * Background coroutines go through App::spawn, whose completion handler is where an exception that
 * escapes them is logged. Window work needs the UI thread, while spawned tasks run on the
 * io_context.
 */
#include "app/app.hpp"

#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>

#include "app/monitor.hpp"
#include "log/log.hpp"
#include "records/text.hpp"

namespace kova {
namespace {

constexpr const char* kSystemSocket = "/var/lib/kovalix/kovalix.sock";

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;  // Follows symbolic links: dangling ones fail.
}

// Nearest integer, halves away from zero, saturated into int32; not a number becomes 0.
int to_pixel(double value) {
  // Converting NaN or an out-of-range double to int is undefined behaviour, so these cases are
  // settled before the cast.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(rounded);
}

// Keeps [v, v + size) inside [start, start + length) where it fits; the start edge wins when
// it does not. fmax/fmin pass over a NaN position, which then lands on the start edge.
double clamp_into(double v, double start, double length, double size) {
  // With start 0, length 1920 and size 400, v = 1700 becomes 1520. With size 2000 the upper limit
  // would be -80, so the inner fmax raises it to 0 and the window starts at the edge.
  return std::fmin(std::fmax(v, start), std::fmax(start + length - size, start));
}

}  // namespace

// The path is copied into the client, not moved, because the snapshot's initializer reads it
// again.
AppState::AppState(std::string socket_path)
    : client{.socket_path = socket_path, .timeout = std::chrono::seconds(10)},
      last_snapshot(StatusSnapshot{.socket_path = utf8_lossy(socket_path)}) {}

void App::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      app_log().error("background task failed: {}", e.what());
    } catch (...) {
      app_log().error("background task failed");
    }
  });
}

std::string resolve_socket_path(const char* socket_env, const char* home) {
  if (socket_env != nullptr && *socket_env != '\0') return socket_env;
  // The second slot stays empty without a home, and the loop below skips it.
  std::string candidates[2] = {kSystemSocket, {}};
  if (home != nullptr) {
    std::string per_user = home;
    if (!per_user.empty() && per_user.back() != '/') per_user += '/';
    candidates[1] = per_user + ".kovalix/kovalix.sock";
  }
  for (const std::string& candidate : candidates) {
    if (!candidate.empty() && path_exists(candidate)) return candidate;
  }
  return kSystemSocket;
}

bool start_hidden(int argc, const char* const* argv, const char* start_hidden_env) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg = argv[i];
    if (arg == "--hidden" || arg == "--minimized" || arg == "--autostart") return true;
  }
  // Only the exact text "1" counts; "true" or "01" leaves the window shown.
  return start_hidden_env != nullptr && std::string_view(start_hidden_env) == "1";
}

void show_main_window(Shell& shell, std::optional<std::pair<double, double>> anchor) {
  if (!shell.has_main_window()) return;
  if (anchor) {
    // When the size is unknown the window keeps its position but is still shown.
    if (auto size = shell.window_outer_size()) {
      const auto [cx, cy] = *anchor;
      const double w = size->first;
      const double h = size->second;
      double x = cx - 0.5 * w;
      double y = cy + 6;
      // An anchor outside every monitor falls back to the primary one; with neither, the position
      // is used unclamped.
      std::optional<Rect> monitor = shell.monitor_at(cx, cy);
      if (!monitor) monitor = shell.primary_monitor();
      if (monitor) {
        x = clamp_into(x, monitor->x, monitor->width, w);
        y = clamp_into(y, monitor->y, monitor->height, h);
      }
      shell.set_window_position(to_pixel(x), to_pixel(y));
    }
  }
  shell.show_window();
  shell.unminimize_window();
  shell.focus_window();
}

void show_main_window(App& app, std::optional<std::pair<double, double>> anchor) {
  Shell& shell = app.shell();
  // Visibility must be read before the call below, which shows the window.
  if (shell.has_main_window() && !shell.window_visible()) hand_over_status(app);
  show_main_window(shell, anchor);
}

ShellResult run_setup_hook(App& app, const std::function<ShellResult()>& ensure_tray, bool hidden) {
  if (auto tray = ensure_tray(); !tray) return tray;
  app.spawn(run_status_monitor(app));
  if (!hidden) show_main_window(app, std::nullopt);
  return {};
}

}  // namespace kova
