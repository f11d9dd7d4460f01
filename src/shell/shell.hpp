// The application's only door to the desktop. Every method is called on the UI thread; the
// GTK implementation lives in shell/gtk, unit tests use a recording fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tray/tray_model.hpp"

namespace kova {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

using ShellResult = std::expected<void, std::string>;

// One desktop notification: a title and one short line (possibly empty). A newer one replaces
// the one shown before.
struct DesktopNotification {
  std::string summary;
  std::string body;
  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Window "main".
  virtual bool has_main_window() = 0;
  // Whether the window is shown (minimized counts as shown: the page decides what to draw then).
  virtual bool window_visible() = 0;
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  virtual void unminimize_window() = 0;
  virtual void focus_window() = 0;
  virtual std::optional<std::pair<int, int>> window_outer_size() = 0;  // physical pixels
  virtual void set_window_position(int x, int y) = 0;                  // physical pixels
  virtual std::optional<Rect> monitor_at(double x, double y) = 0;
  virtual std::optional<Rect> primary_monitor() = 0;

  // Page.
  // `serial`, when given, reaches the page as a number beside the payload: the name of a full
  // snapshot that later, smaller events build on.
  virtual ShellResult emit_event(std::string_view name, std::string_view json_payload,
                                 std::optional<std::uint64_t> serial) = 0;
  // The user's switch "Free memory while the window is hidden": on, the page is given up while
  // the window is out of sight and built again when it is shown; off, it stays loaded.
  virtual void set_free_memory_when_hidden(bool enabled) { (void)enabled; }

  // Tray "kova-tray".
  virtual bool has_tray() = 0;
  virtual ShellResult set_tray_icon(tray::TrayIconKind kind) = 0;
  virtual ShellResult set_tray_menu(const tray::TrayMenu& menu) = 0;
  virtual ShellResult set_tray_tooltip(std::string_view text) = 0;

  // Desktop.
  virtual ShellResult write_clipboard(std::string_view text) = 0;
  virtual ShellResult open_url(std::string_view url) = 0;
  // Hands the notification to the desktop's notification service and returns at once; a
  // desktop without one shows nothing.
  virtual void show_notification(const DesktopNotification& notification) = 0;
  virtual void exit(int status) = 0;
};

// Runs `fn` on the UI thread (queued with g_idle_add_full in the real program, so it runs on a
// later turn of the main loop even when posted from the UI thread itself). Callers on worker
// threads that need the outcome co_await on_ui() in app.hpp instead.
using UiPoster = std::function<void(std::function<void()>)>;

// A call from the page: the outcome is the result as compact JSON text or a one-line error.
using CallOutcome = std::expected<std::string, std::string>;
// Answers one call; may be called from any thread, exactly once.
using CallReply = std::function<void(CallOutcome)>;
// Handles one call; returns false for a name it does not know (the shell then rejects it).
using CallHandler =
    std::function<bool(std::string_view name, std::string_view args_json, CallReply reply)>;

}  // namespace kova
