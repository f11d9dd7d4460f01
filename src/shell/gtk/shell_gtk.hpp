// The one real Shell: a GTK window "main" holding a WebKit view of the compiled-in page, the
// command bridge, the tray icon, the clipboard and the URL opener. UI thread only.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/tray_gtk.hpp"
#include "shell/shell.hpp"

namespace kova::gtk {

class GtkNotifier;

// Variables that prepare_page_engine() put in the environment for this process alone. Every
// other process started from here inherits the environment: create() takes them out once the
// view exists, before the page's process is started.
struct WindowOnlyEnvironment {
  std::vector<std::string> names;
};

struct ShellOptions {
  bool automation = false;  // Allow WebDriver to drive the view (--automation).
  bool devtools = false;    // The web inspector (KOVA_DEVTOOLS=1).
  WindowOnlyEnvironment window_only;
};

class GtkShell final : public Shell {
 public:
  // Opens the display, builds the hidden window and its view; the page loads with load_page().
  static std::expected<std::unique_ptr<GtkShell>, std::string> create(const ShellOptions& options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Installs the one handler of page calls; before load_page.
  void set_call_handler(CallHandler handler);
  // Runs `fn` each time a document of the page has started (at start, and after a reload),
  // before the page's script has loaded.
  void set_page_started_handler(std::function<void()> fn);
  // Installs the handler told, on the UI thread, each time the window is shown or hidden, by
  // whatever path (the program, the window manager's close, an automation session).
  void set_visibility_handler(std::function<void(bool shown)> handler);
  // Starts loading the page, then applies the dark theme and realizes the (still hidden)
  // window. Call it before the window is first shown.
  void load_page();
  // Takes over the tray icon "kova-tray" with its first menu.
  ShellResult ensure_tray(GtkTray::MenuHandler on_menu, GtkTray::ClickHandler on_click,
                          const tray::TrayMenu& first_menu);
  // What a click on one of this program's notifications does.
  void set_notification_handler(std::function<void()> on_default_action);
  // Runs the main loop until exit(); returns the exit status.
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
  bool has_tray() override;
  ShellResult set_tray_icon(tray::TrayIconKind kind) override;
  ShellResult set_tray_menu(const tray::TrayMenu& menu) override;
  ShellResult set_tray_tooltip(std::string_view text) override;
  ShellResult write_clipboard(std::string_view text) override;
  ShellResult open_url(std::string_view url) override;
  void show_notification(const DesktopNotification& notification) override;
  void exit(int status) override;

  struct Widgets;  // In the implementation; public for its signal handlers.

 private:
  explicit GtkShell(std::unique_ptr<Widgets> widgets);
  static void on_window_shown(void* window, void* self);  // GTK signal handlers
  static void on_window_hidden(void* window, void* self);

  std::unique_ptr<Widgets> widgets_;
  CallHandler call_handler_;
  std::function<void(bool)> visibility_handler_;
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

// Settings of the web engine that its processes read from the environment when they start, so
// they must be in place before any thread or web process exists: call first thing in main.
// The page runs its script without the optimising compilers, and this process loads no GL
// driver (see the implementation); the latter is for this process only, and what it set is
// returned for GtkShell::create() to take out again.
[[nodiscard]] WindowOnlyEnvironment prepare_page_engine();

// Queues a function onto the UI thread (the default main context), from any thread. Always
// through an idle source: a direct call could run it on a worker thread while the main loop
// is not running yet.
UiPoster ui_poster();

// Hands a URL to the desktop's default handler for its scheme; the error is one line.
ShellResult open_with_desktop(std::string_view url);

}  // namespace kova::gtk
