#include "shell/gtk/shell_gtk.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/desktop_fonts.hpp"
#include "shell/gtk/notifier_gtk.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/post_idle.hpp"
#include "shell/page_restarts.hpp"
#include "tray/i18n.hpp"

namespace kova::gtk {
namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 560;
constexpr const char* kProductName = "kovalix-desktop";
constexpr const char* kIdentifier = "io.kovalix.desktop";
// The application icon's theme name, as installed under share/icons/hicolor.
constexpr const char* kAppIconName = kIdentifier;
// The same icon built into the program, in the hicolor size directories.
constexpr const char* kBuiltinIcons = "/io/kovalix/desktop/icons/hicolor";
constexpr GdkRGBA kBackground = {0x12 / 255.0, 0x17 / 255.0, 0x22 / 255.0, 1.0};

// The engine's switch for its script compilers, read by every web process at its start.
constexpr const char* kScriptCompilerSwitch = "JSC_useJIT";

// This process paints nothing with GL: the page's process paints the page and hands over pixels
// (acceleration policy NEVER). Yet opening the display probes GLX and making the view probes
// EGL, and each probe loads the desktop's GL driver: with the software renderer, a compiler
// library of 100 MB, which cost this process about 20 MiB and the start 70 ms before the page
// load could be asked for. The toolkit's own switch turns its probe off; for the engine's, the
// EGL dispatch library is given a vendor list with no driver in it, and the probe comes back
// empty at once. (Naming a GLX vendor that does not exist is not enough: the GLX dispatch
// library then falls back to the one the X server names.)
constexpr std::array<std::pair<const char*, const char*>, 2> kNoGlDriver = {{
    {"GDK_GL", "disable"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
}};

// The page's process paints with GL and must find its driver, as must every program started
// from here (the engine's network process, started with the context, draws nothing). setenv()
// appended the names after every other variable, and unsetenv() moves only the entries behind
// the one it removes: a thread reading another variable meanwhile is not affected.
void restore_environment(const WindowOnlyEnvironment& window_only) {
  for (const std::string& name : window_only.names) g_unsetenv(name.c_str());
}

std::string one_line(const char* text) {
  std::string line = text != nullptr ? text : "unknown error";
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// Schemes a link may hand to the desktop when the user opens it outside the window.
bool desktop_openable(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes = {
      "http:", "https:", "mailto:", "tel:"};
  for (std::string_view scheme : kSchemes) {
    if (uri.size() >= scheme.size() &&
        g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The window only ever shows our own page. A link that the user opens in a new window (target
// _blank, or with Ctrl or Shift) goes to the desktop's default application when its scheme is
// one of the four above; everything else that would leave the page is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (uri != nullptr &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool alt_or_meta = (modifiers & (GDK_MOD1_MASK | GDK_META_MASK)) != 0;
    const bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!alt_or_meta && (new_window || ctrl_or_shift) && desktop_openable(uri)) {
      if (auto opened = open_with_desktop(uri); !opened) {
        app_log().warn("could not open link: {}", opened.error());
      }
    }
  }
  app_log().debug("page: navigation kept in place: {}", uri != nullptr ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Nothing reaches the disk from the page: a download (a link with `download`) is cancelled.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  app_log().info("page: download refused");
  webkit_download_cancel(download);
}

// The page asks for nothing beyond the commands and the status event.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer devtools) {
  return devtools != nullptr ? FALSE : TRUE;
}

// Closing only hides: the page keeps running with its state, and the tray shows it again. On a
// desktop without a tray the window is minimised instead, so that the taskbar still has it.
void put_away(GtkWidget* window, bool tray_shown) {
  if (tray_shown) {
    gtk_widget_hide(window);
  } else {
    gtk_window_iconify(GTK_WINDOW(window));
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer shell) {
  static_cast<GtkShell*>(shell)->hide_window();
  return TRUE;
}

// Without a tray there is no "Quit Kova" item, and closing the window only minimises it: the
// item's shortcut, Ctrl+Q, then works in the window.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer shell) {
  const bool ctrl_only =
      (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  const guint key = gdk_keyval_to_lower(event->keyval);
  auto* self = static_cast<GtkShell*>(shell);
  if (!ctrl_only || key != GDK_KEY_q || self->tray_shown()) return FALSE;
  self->exit(0);
  return TRUE;
}

// Wayland lets no program place its own window.
bool can_place_windows(GtkWidget* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window));
#else
  (void)window;
  return true;
#endif
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  const char* name = g_get_prgname();
  webkit_application_info_set_name(info, name != nullptr ? name : kProductName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// The window names its icon; an installed icon theme provides it. The copy built into the
// program joins the hicolor theme as well, so a program run from its build directory (or
// installed without the theme files) still shows its icon.
void offer_builtin_icons() {
  char** registered =
      g_resources_enumerate_children(kBuiltinIcons, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (registered == nullptr) g_resources_register(page_resource());
  g_strfreev(registered);
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(), kBuiltinIcons);
}

void apply_window_style(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window.kova-main { background-color: #121722; }", -1,
                                  nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  gtk_style_context_add_class(style, "kova-main");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

std::optional<Rect> monitor_rect(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

}  // namespace

struct GtkShell::Widgets {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::function<void()> page_started;
  // Whether a document of the page has started: before that the view holds no page of ours.
  bool page_exists = false;
  PageRestarts restarts;
  unsigned restart_source = 0;  // The wait before loading the page again, while it runs.
  // The desktop's font families (JSON), handed to each document of the page when it starts.
  std::string font_families;
};

namespace {

// Loading the page starts its process when it has none.
void load_page_into(GtkShell::Widgets& self) {
  self.restarts.started(PageRestarts::Clock::now());
  webkit_web_view_load_uri(self.view, std::string(kPageUrl).c_str());
}

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was stopped";
  }
  return "for an unknown reason";
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer widgets) {
  auto& self = *static_cast<GtkShell::Widgets*>(widgets);
  self.page_exists = false;  // Nothing is handed to the view until a new document starts.
  const std::chrono::milliseconds wait = self.restarts.ended(PageRestarts::Clock::now());
  if (wait.count() == 0) {
    app_log().error("page process ended ({}); loading the page again", termination_text(reason));
    load_page_into(self);
    return;
  }
  app_log().error("page process ended ({}) soon after its start; loading the page again in {} s",
                  termination_text(reason), wait.count() / 1000);
  if (self.restart_source != 0) g_source_remove(self.restart_source);
  self.restart_source = g_timeout_add(
      static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        auto& widgets = *static_cast<GtkShell::Widgets*>(data);
        widgets.restart_source = 0;
        load_page_into(widgets);
        return G_SOURCE_REMOVE;
      },
      &self);
}

// A document of the page says that it exists, before the page's script has loaded: events
// handed over from then on reach it. (A script run when the load commits runs before the
// document's window is set up, and what it leaves there is gone.)
constexpr const char* kPageStartHandler = "kovaPageStart";
constexpr std::string_view kFontFamiliesEvent = "desktop_fonts";
constexpr std::string_view kLanguageEvent = "language";
constexpr const char* kPageStartScript =
    "window.webkit.messageHandlers.kovaPageStart.postMessage(0);";

void on_page_start(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer widgets) {
  auto& self = *static_cast<GtkShell::Widgets*>(widgets);
  if (!is_page_uri(webkit_web_view_get_uri(self.view))) return;
  self.page_exists = true;
  // First, so that they wait ahead of the status for the page's script and its first frame.
  // The language is a code of letters, digits and "_@-": a JSON string as it is quoted.
  emit_page_event(self.view, kLanguageEvent, "\"" + i18n::catalogue_language() + "\"",
                  std::nullopt);
  if (!self.font_families.empty()) {
    emit_page_event(self.view, kFontFamiliesEvent, self.font_families, std::nullopt);
  }
  if (self.page_started) self.page_started();
}

void install_page_start(WebKitUserContentManager* manager, GtkShell::Widgets* widgets) {
  const std::string signal = std::string("script-message-received::") + kPageStartHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_page_start), widgets);
  webkit_user_content_manager_register_script_message_handler(manager, kPageStartHandler);
  WebKitUserScript* script =
      webkit_user_script_new(kPageStartScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkShell::GtkShell(std::unique_ptr<Widgets> widgets)
    : widgets_(std::move(widgets)), call_handler_([](auto, auto, auto) { return false; }) {
  // A logout, or a terminal's Ctrl-C, takes the same way out as the tray's quit item: the tray
  // icon is removed and the page's storage is written before the process ends. The handlers are
  // in place from here on, before the first refresh starts: a signal that arrives before run()
  // is handled when the loop runs, instead of ending the process at once.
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
  if (widgets_->restart_source != 0) g_source_remove(widgets_->restart_source);
  // The view goes with the window: its page process is not to be started again.
  if (widgets_->view != nullptr)
    g_signal_handlers_disconnect_by_data(widgets_->view, widgets_.get());
  visibility_handler_ = nullptr;  // Destroying the window hides it: nobody is told any more.
  if (tray_) tray_->remove();
  if (widgets_->window != nullptr) gtk_widget_destroy(widgets_->window);
  if (widgets_->context != nullptr) g_object_unref(widgets_->context);
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(
    const ShellOptions& options) {
  // The program name is also the WM class and the name WebDriver sessions ask for.
  g_set_prgname(kProductName);
  g_set_application_name("Kova");
  // GTK would take the whole locale from the environment, numbers included, while the worker
  // reads and writes JSON; the program has taken messages and character type already.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display"));
  }

  // Local storage lives under our own data directory so that it survives restarts.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + kIdentifier;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + kIdentifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  auto widgets = std::make_unique<Widgets>();
  widgets->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(widgets->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(widgets->context);
  g_signal_connect(widgets->context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  widgets->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                               widgets->context, "user-content-manager", content,
                                               "settings", settings, "is-controlled-by-automation",
                                               options.automation ? TRUE : FALSE, nullptr));
  // The view has made its GL probe; the page's process is started by the first load.
  restore_environment(options.window_only);
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_set_background_color(widgets->view, &kBackground);
  gtk_widget_set_size_request(GTK_WIDGET(widgets->view), kWidth, kHeight);
  g_signal_connect(widgets->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(widgets->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(widgets->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(widgets->view, "context-menu", G_CALLBACK(on_context_menu),
                   options.devtools ? widgets->view : nullptr);
  g_signal_connect(widgets->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   widgets.get());

  if (options.automation) {
    webkit_web_context_set_automation_allowed(widgets->context, TRUE);
    g_signal_connect(widgets->context, "automation-started", G_CALLBACK(on_automation_started),
                     widgets->view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  widgets->window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Kova");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // In the taskbar until a tray is known to show the icon.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), TRUE);
  apply_window_style(window);
  offer_builtin_icons();
  gtk_window_set_icon_name(GTK_WINDOW(window), kAppIconName);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(widgets->view));
  gtk_widget_show(GTK_WIDGET(widgets->view));  // The window itself stays hidden.

  auto shell = std::unique_ptr<GtkShell>(new GtkShell(std::move(widgets)));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), shell.get());
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), shell.get());
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(shell->widgets_->view);
  install_page_start(manager, shell->widgets_.get());
  install_bridge(manager, shell->widgets_->view, &shell->call_handler_);
  g_signal_connect(shell->widgets_->window, "show", G_CALLBACK(on_window_shown), shell.get());
  g_signal_connect(shell->widgets_->window, "hide", G_CALLBACK(on_window_hidden), shell.get());
  return shell;
}

void GtkShell::set_visibility_handler(std::function<void(bool shown)> handler) {
  visibility_handler_ = std::move(handler);
}

void GtkShell::on_window_shown(void*, void* self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->visibility_handler_) shell->visibility_handler_(true);
}

void GtkShell::on_window_hidden(void*, void* self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->visibility_handler_) shell->visibility_handler_(false);
}

void GtkShell::set_call_handler(CallHandler handler) {
  call_handler_ = std::move(handler);
}

void GtkShell::set_page_started_handler(std::function<void()> fn) {
  widgets_->page_started = std::move(fn);
}

void GtkShell::load_page() {
  load_page_into(*widgets_);
  // Both steps below keep the UI thread busy for tens of ms, so they are done once the page
  // process is on its way rather than before it is asked for; the window is not shown before
  // they are done. Loading the dark variant of the theme parses the theme again (about 25 ms);
  // realizing the hidden window reads its icon at every size from the theme.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gtk_widget_realize(widgets_->window);
  // The font list is made while the page's process starts, too: its document takes it at its
  // start.
  widgets_->font_families = installed_font_families_json();
}

ShellResult GtkShell::ensure_tray(GtkTray::MenuHandler on_menu, GtkTray::ClickHandler on_click,
                                  const tray::TrayMenu& first_menu) {
  if (!tray_) {
    auto created = GtkTray::create(std::move(on_menu), std::move(on_click), [this](bool has_host) {
      const bool had_host = tray_shown_;
      tray_shown_ = has_host;
      GtkWindow* window = GTK_WINDOW(widgets_->window);
      gtk_window_set_skip_taskbar_hint(window, has_host ? TRUE : FALSE);
      // A window hidden into a tray that has gone comes back minimised, to the taskbar.
      if (had_host && !has_host && !gtk_widget_get_visible(widgets_->window)) {
        gtk_widget_show(widgets_->window);
        gtk_window_iconify(window);
      }
    });
    if (!created) return std::unexpected(std::move(created.error()));
    tray_ = std::move(*created);
  }
  return tray_->set_menu(first_menu);
}

int GtkShell::run() {
  if (quit_requested_) return exit_status_;
  gtk_main();
  return exit_status_;
}

bool GtkShell::has_main_window() {
  return widgets_->window != nullptr;
}

bool GtkShell::window_visible() {
  return widgets_->window != nullptr && gtk_widget_get_visible(widgets_->window);
}

void GtkShell::show_window() {
  gtk_widget_show(widgets_->window);
}

bool GtkShell::tray_shown() const {
  return tray_shown_;
}

void GtkShell::hide_window() {
  put_away(widgets_->window, tray_shown_);
}

void GtkShell::unminimize_window() {
  gtk_window_deiconify(GTK_WINDOW(widgets_->window));
}

void GtkShell::focus_window() {
  gtk_window_present(GTK_WINDOW(widgets_->window));
}

std::optional<std::pair<int, int>> GtkShell::window_outer_size() {
  // Without a size there is no placement to compute.
  if (!can_place_windows(widgets_->window)) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(widgets_->window);
  if (surface == nullptr) return std::nullopt;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(widgets_->window);
  return std::pair{frame.width * scale, frame.height * scale};
}

void GtkShell::set_window_position(int x, int y) {
  if (!can_place_windows(widgets_->window)) return;
  const int scale = gtk_widget_get_scale_factor(widgets_->window);
  gtk_window_move(GTK_WINDOW(widgets_->window), x / scale, y / scale);
}

std::optional<Rect> GtkShell::monitor_at(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    auto rect = monitor_rect(gdk_display_get_monitor(display, i));
    if (rect && x >= rect->x && x < rect->x + rect->width && y >= rect->y &&
        y < rect->y + rect->height) {
      return rect;
    }
  }
  return std::nullopt;
}

std::optional<Rect> GtkShell::primary_monitor() {
  return monitor_rect(gdk_display_get_primary_monitor(gdk_display_get_default()));
}

ShellResult GtkShell::emit_event(std::string_view name, std::string_view json_payload,
                                 std::optional<std::uint64_t> serial) {
  // Until a document of the page has started there is nobody to tell (the engine would drop the
  // event); the page is handed the newest status when it starts.
  if (!widgets_->page_exists) return {};
  emit_page_event(widgets_->view, name, json_payload, serial);
  return {};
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
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) {
    return std::unexpected(std::string("text too long for the clipboard"));
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected(std::string("no clipboard available"));
  // Set and return. No gtk_clipboard_store(): with a clipboard manager it runs a nested main
  // loop for up to 10 s until the manager has the text, and page calls, tray clicks and other
  // UI work would then run inside the copy. The text only needs to live as long as we do.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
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

WindowOnlyEnvironment prepare_page_engine() {
  // The page is small and handles one status every two seconds: the interpreter keeps up with
  // it, while the compilers' code, their profiles and their worker thread held a third of the
  // page process's own memory. A value already set (by someone debugging) is left alone.
  g_setenv(kScriptCompilerSwitch, "0", FALSE);
  WindowOnlyEnvironment window_only;
  for (const auto& [name, value] : kNoGlDriver) {
    if (g_getenv(name) != nullptr) continue;  // A driver the user chose is loaded as chosen.
    g_setenv(name, value, TRUE);
    window_only.names.emplace_back(name);
  }
  return window_only;
}

UiPoster ui_poster() {
  return [](std::function<void()> fn) { post_idle(std::move(fn)); };
}

ShellResult open_with_desktop(std::string_view url) {
  const std::string uri(url);
  // The switch is for our own page only: a browser started here compiles as it always does.
  GAppLaunchContext* context = g_app_launch_context_new();
  g_app_launch_context_unsetenv(context, kScriptCompilerSwitch);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error) != FALSE;
  g_object_unref(context);
  if (!launched) {
    std::string text = one_line(error != nullptr ? error->message : nullptr);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

}  // namespace kova::gtk
