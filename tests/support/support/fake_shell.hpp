// A recording Shell for unit tests: every call is appended to `calls` as one readable line, and
// the answers of the queries (window size, monitors, failures) are plain members to set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace kova::testing {

class FakeShell : public Shell {
 public:
  // What the queries answer.
  bool window_exists = true;
  std::optional<std::pair<int, int>> outer_size = std::pair{420, 560};
  std::vector<Rect> monitors = {Rect{0, 0, 1920, 1080}};  // The first one is the primary.
  bool tray_exists = true;
  std::optional<std::string> clipboard_error;  // Set to make write_clipboard fail.
  std::optional<std::string> opener_error;     // Set to make open_url fail.
  std::optional<std::string> emit_error;       // Set to make emit_event fail.

  // What happened, in order: "show", "hide", "unminimize", "focus", "position 10 20",
  // "emit status {...}", "tray_icon 1", "tray_menu", "tray_tooltip Kova", "clipboard text",
  // "open_url http://x", "notify Kova is disconnected / Sign-in needed", "exit 0".
  std::vector<std::string> calls;
  // Last values handed over, for closer checks.
  std::optional<tray::TrayMenu> last_menu;
  std::optional<std::string> clipboard;
  std::vector<std::string> opened_urls;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::optional<std::uint64_t>> serials;  // The number beside each of `events`.
  std::vector<DesktopNotification> notifications;
  std::optional<int> exit_status;
  bool visible = false;

  bool has_main_window() override { return window_exists; }
  bool window_visible() override { return visible; }
  // Told of every show and hide, as the real shell tells its visibility handler.
  std::function<void(bool)> on_visibility;

  void show_window() override {
    calls.emplace_back("show");
    visible = true;
    if (on_visibility) on_visibility(true);
  }
  void hide_window() override {
    calls.emplace_back("hide");
    visible = false;
    if (on_visibility) on_visibility(false);
  }
  void unminimize_window() override { calls.emplace_back("unminimize"); }
  void focus_window() override { calls.emplace_back("focus"); }
  std::optional<std::pair<int, int>> window_outer_size() override { return outer_size; }
  void set_window_position(int x, int y) override {
    calls.push_back("position " + std::to_string(x) + " " + std::to_string(y));
  }
  std::optional<Rect> monitor_at(double x, double y) override {
    for (const Rect& m : monitors) {
      if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return m;
    }
    return std::nullopt;
  }
  std::optional<Rect> primary_monitor() override {
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
  }

  ShellResult emit_event(std::string_view name, std::string_view json_payload,
                         std::optional<std::uint64_t> serial) override {
    calls.push_back("emit " + std::string(name) + " " + std::string(json_payload));
    if (emit_error) return std::unexpected(*emit_error);
    events.emplace_back(name, json_payload);
    serials.push_back(serial);
    return {};
  }

  bool has_tray() override { return tray_exists; }
  ShellResult set_tray_icon(tray::TrayIconKind kind) override {
    calls.push_back("tray_icon " + std::to_string(static_cast<int>(kind)));
    return {};
  }
  ShellResult set_tray_menu(const tray::TrayMenu& menu) override {
    calls.emplace_back("tray_menu");
    last_menu = menu;
    return {};
  }
  ShellResult set_tray_tooltip(std::string_view text) override {
    calls.push_back("tray_tooltip " + std::string(text));
    return {};
  }

  ShellResult write_clipboard(std::string_view text) override {
    calls.push_back("clipboard " + std::string(text));
    if (clipboard_error) return std::unexpected(*clipboard_error);
    clipboard = std::string(text);
    return {};
  }
  ShellResult open_url(std::string_view url) override {
    calls.push_back("open_url " + std::string(url));
    if (opener_error) return std::unexpected(*opener_error);
    opened_urls.emplace_back(url);
    return {};
  }
  void show_notification(const DesktopNotification& notification) override {
    calls.push_back("notify " + notification.summary + " / " + notification.body);
    notifications.push_back(notification);
  }
  void exit(int status) override {
    calls.push_back("exit " + std::to_string(status));
    exit_status = status;
  }
};

}  // namespace kova::testing
