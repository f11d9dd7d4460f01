// The one real Shell, in the tray process: the tray icon, the notifications, the clipboard, the
// URL opener and the main loop, and the window "main", whose page lives in a process of its own
// (see window_host.hpp). This process links no WebKit. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/tray_gtk.hpp"
#include "shell/gtk/window_host.hpp"
#include "shell/shell.hpp"

namespace kova::gtk {

class GtkNotifier;

struct ShellOptions {
  bool automation = false;  // Allow WebDriver to drive the page (--automation).
  bool devtools = false;    // The web inspector (KOVA_DEVTOOLS=1).
  // The user's switch "Free memory while the window is hidden", as read at start.
  bool free_memory_when_hidden = true;
  // How long the window is out of sight before its page is given up.
  std::chrono::milliseconds release_delay = PageRelease::kDefaultDelay;
};

class GtkShell final : public Shell {
 public:
  // Opens the display; the window process starts with start_window() or when the window is
  // first shown.
  static std::expected<std::unique_ptr<GtkShell>, std::string> create(const ShellOptions& options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Installs the one handler of page calls; before the window is started.
  void set_call_handler(CallHandler handler);
  // Runs `fn` each time a document of the page has started (at start, after a reload, and
  // after the page was built again), before the page's script has loaded.
  void set_page_started_handler(std::function<void()> fn);
  // Installs the handler told, on the UI thread, each time the window is shown or hidden, by
  // whatever path (the program, the window manager's close, an automation session).
  void set_visibility_handler(std::function<void(bool shown)> handler);
  // At start: a start that is not hidden, or one whose page stays loaded (the switch off,
  // automation), starts the window process and its page now; a hidden start starts nothing.
  void start_window(bool hidden);
  // Takes over the tray icon "kova-tray" with its first menu.
  ShellResult ensure_tray(GtkTray::MenuHandler on_menu, GtkTray::ClickHandler on_click,
                          const tray::TrayMenu& first_menu);
  // What a click on one of this program's notifications does.
  void set_notification_handler(std::function<void()> on_default_action);
  // Runs the main loop until exit(); returns the exit status. The window process has ended
  // when it returns.
  int run();
  // Whether the desktop shows the tray icon now.
  bool tray_shown() const;

  bool has_main_window() override;
  bool window_visible() override;
  void show_window() override;
  void hide_window() override;
  void unminimize_window() override;
  void focus_window() override;
  std::optional<std::pair<int, int>> window_outer_size() override;
  void set_window_position(int x, int y) override;
  std::optional<Rect> monitor_at(double x, double y) override;
  std::optional<Rect> primary_monitor() override;
  ShellResult emit_event(std::string_view name, std::string_view json_payload,
                         std::optional<std::uint64_t> serial) override;
  void set_free_memory_when_hidden(bool enabled) override;
  bool has_tray() override;
  ShellResult set_tray_icon(tray::TrayIconKind kind) override;
  ShellResult set_tray_menu(const tray::TrayMenu& menu) override;
  ShellResult set_tray_tooltip(std::string_view text) override;
  ShellResult write_clipboard(std::string_view text) override;
  ShellResult open_url(std::string_view url) override;
  void show_notification(const DesktopNotification& notification) override;
  void exit(int status) override;

 private:
  explicit GtkShell(const ShellOptions& options);

  CallHandler call_handler_;
  std::function<void()> page_started_handler_;
  std::function<void(bool)> visibility_handler_;
  std::unique_ptr<WindowHost> window_;
  std::unique_ptr<GtkTray> tray_;
  std::unique_ptr<GtkNotifier> notifier_;  // Made at the first notification.
  std::function<void()> notification_handler_;
  int exit_status_ = 0;
  bool quit_requested_ = false;               // exit() before run(): run() returns at once
  std::array<unsigned, 3> signal_sources_{};  // SIGTERM, SIGINT, SIGHUP
  // Whether the desktop shows the tray icon; until the session bus has answered, the window is
  // treated as having none.
  bool tray_shown_ = false;
};

// Queues a function onto the UI thread (the default main context), from any thread. Always
// through an idle source: a direct call could run it on a worker thread while the main loop
// is not running yet.
UiPoster ui_poster();

// The time out of sight before the page is given up: KOVA_PAGE_RELEASE_SECONDS (a test knob,
// 1 to 86400) when set, else a minute.
std::chrono::milliseconds page_release_delay(const char* env_value);

}  // namespace kova::gtk
