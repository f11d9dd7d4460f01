#include "shell/gtk/shell_gtk.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string_view>
#include <utility>

#include "ipc/frame.hpp"
#include "log/log.hpp"
#include "shell/gtk/desktop_actions.hpp"
#include "shell/gtk/notifier_gtk.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/post_idle.hpp"
#include "tray/i18n.hpp"

namespace kova::gtk {
namespace {

constexpr const char* kProductName = "kovalix-desktop";
// The application icon's theme name, as installed under share/icons/hicolor.
constexpr const char* kAppIconName = "io.kovalix.desktop";
// This process paints nothing with GL, yet opening the display probes GLX and loads the
// desktop's GL driver (with the software renderer, a compiler library of 100 MB). The toolkit's
// switch turns the probe off; it is taken out again once the display is open, so that the
// programs started from here (the window process, a browser) find their driver.
constexpr const char* kToolkitGlSwitch = "GDK_GL";

}  // namespace

GtkShell::GtkShell(const ShellOptions& options)
    : call_handler_([](auto, auto, auto) { return false; }) {
  window_ = std::make_unique<WindowHost>(
      WindowHostOptions{
          .automation = options.automation,
          .devtools = options.devtools,
          .free_memory_when_hidden = options.free_memory_when_hidden,
          .release_delay = options.release_delay,
          .language = i18n::catalogue_language(),
      },
      WindowHostHandlers{
          .on_call = &call_handler_,
          .on_page_started =
              [this] {
                if (page_started_handler_) page_started_handler_();
              },
          .on_visibility =
              [this](bool shown) {
                if (visibility_handler_) visibility_handler_(shown);
              },
          .on_quit_request = [this] { exit(0); },
          .on_open_url =
              [](std::string uri) {
                if (auto opened = open_with_desktop(uri); !opened) {
                  app_log().warn("could not open link: {}", opened.error());
                }
              },
      });
  // A logout, or a terminal's Ctrl-C, takes the same way out as the tray's quit item: the tray
  // icon is removed and the window process ends the clean way before this process ends. The
  // handlers are in place from here on, before the first refresh starts: a signal that arrives
  // before run() is handled when the loop runs, instead of ending the process at once.
  const std::array<int, 3> signals = {SIGTERM, SIGINT, SIGHUP};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    signal_sources_[i] = g_unix_signal_add(
        signals[i],
        [](gpointer shell) -> gboolean {
          static_cast<GtkShell*>(shell)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

GtkShell::~GtkShell() {
  for (unsigned source : signal_sources_) g_source_remove(source);
  visibility_handler_ = nullptr;
  window_.reset();
  if (tray_) tray_->remove();
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(
    const ShellOptions& options) {
  // The program name is also the name of the tray item's process on the bus.
  g_set_prgname(kProductName);
  g_set_application_name("Kova");
  // GTK would take the whole locale from the environment, numbers included, while the worker
  // reads and writes JSON; the program has taken messages and character type already.
  gtk_disable_setlocale();
  const bool gl_switch_set = g_getenv(kToolkitGlSwitch) == nullptr;
  if (gl_switch_set) g_setenv(kToolkitGlSwitch, "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
  if (gl_switch_set) g_unsetenv(kToolkitGlSwitch);
  if (!opened) return std::unexpected(std::string("cannot open the display"));
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  offer_builtin_icons();  // The notifications name the application's icon.
  return std::unique_ptr<GtkShell>(new GtkShell(options));
}

void GtkShell::set_visibility_handler(std::function<void(bool shown)> handler) {
  visibility_handler_ = std::move(handler);
}

void GtkShell::set_call_handler(CallHandler handler) {
  call_handler_ = std::move(handler);
}

void GtkShell::set_page_started_handler(std::function<void()> fn) {
  page_started_handler_ = std::move(fn);
}

void GtkShell::start_window(bool hidden) {
  window_->start(hidden);
}

ShellResult GtkShell::ensure_tray(GtkTray::MenuHandler on_menu, GtkTray::ClickHandler on_click,
                                  const tray::TrayMenu& first_menu) {
  if (!tray_) {
    auto created = GtkTray::create(std::move(on_menu), std::move(on_click), [this](bool has_host) {
      tray_shown_ = has_host;
      window_->set_tray_shown(has_host);
    });
    if (!created) return std::unexpected(std::move(created.error()));
    tray_ = std::move(*created);
  }
  return tray_->set_menu(first_menu);
}

int GtkShell::run() {
  if (!quit_requested_) gtk_main();
  window_->shut_down();
  return exit_status_;
}

bool GtkShell::has_main_window() {
  return true;
}

bool GtkShell::window_visible() {
  return window_->visible();
}

void GtkShell::show_window() {
  window_->show();
}

bool GtkShell::tray_shown() const {
  return tray_shown_;
}

void GtkShell::hide_window() {
  window_->hide();
}

void GtkShell::unminimize_window() {
  window_->unminimize();
}

void GtkShell::focus_window() {
  window_->focus();
}

std::optional<std::pair<int, int>> GtkShell::window_outer_size() {
  return window_->outer_size();
}

void GtkShell::set_window_position(int x, int y) {
  window_->move(x, y);
}

std::optional<Rect> GtkShell::monitor_at(double x, double y) {
  return monitor_holding(x, y);
}

std::optional<Rect> GtkShell::primary_monitor() {
  return primary_monitor_rect();
}

ShellResult GtkShell::emit_event(std::string_view name, std::string_view json_payload,
                                 std::optional<std::uint64_t> serial) {
  return window_->emit(name, json_payload, serial);
}

void GtkShell::set_free_memory_when_hidden(bool enabled) {
  window_->set_free_memory_when_hidden(enabled);
}

bool GtkShell::has_tray() {
  return tray_ != nullptr;
}

ShellResult GtkShell::set_tray_icon(tray::TrayIconKind kind) {
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  return tray_->set_icon(kind);
}

ShellResult GtkShell::set_tray_menu(const tray::TrayMenu& menu) {
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  return tray_->set_menu(menu);
}

ShellResult GtkShell::set_tray_tooltip(std::string_view text) {
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  return tray_->set_tooltip(text);
}

ShellResult GtkShell::write_clipboard(std::string_view text) {
  return write_clipboard_text(text);
}

ShellResult GtkShell::open_url(std::string_view url) {
  return open_with_desktop(url);
}

void GtkShell::set_notification_handler(std::function<void()> on_default_action) {
  notification_handler_ = std::move(on_default_action);
}

void GtkShell::show_notification(const DesktopNotification& notification) {
  if (!notifier_) {
    notifier_ = std::make_unique<GtkNotifier>(
        [this] {
          if (notification_handler_) notification_handler_();
        },
        kAppIconName);
  }
  notifier_->show(notification);
}

void GtkShell::exit(int status) {
  exit_status_ = status;
  if (tray_) {
    tray_->remove();
    tray_.reset();
  }
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    quit_requested_ = true;  // run() then returns at once.
  }
}

UiPoster ui_poster() {
  return [](std::function<void()> fn) { post_idle(std::move(fn)); };
}

std::chrono::milliseconds page_release_delay(const char* env_value) {
  if (env_value != nullptr) {
    auto seconds = ipc::read_int(env_value);
    if (seconds && *seconds >= 1 && *seconds <= 86400) return std::chrono::seconds(*seconds);
    app_log().warn(
        "KOVA_PAGE_RELEASE_SECONDS is not a number of seconds from 1 to 86400; "
        "using a minute");
  }
  return PageRelease::kDefaultDelay;
}

}  // namespace kova::gtk
