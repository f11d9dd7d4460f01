#include "window/page_view.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "shell/gtk/gerror_text.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/page_restarts.hpp"
#include "window/bridge.hpp"
#include "window/desktop_fonts.hpp"
#include "window/page_server.hpp"

namespace kova::window {
namespace {

using gtk::is_page_uri;
using gtk::kPageUrl;

constexpr int kWidth = 420;
constexpr int kHeight = 560;
// The resolution at which the page's text has its normal size.
constexpr double kNormalTextDpi = 96.0;
// The page's text grows with the desktop's (its text-scaling setting, GDK_DPI_SCALE), and so
// must the window, or names, icons and tabs are cut at its edges. It never shrinks below the
// normal size, and a resolution beyond any desktop's choice is not followed.
constexpr double kLargestTextScale = 4.0;

double desktop_text_scale() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  if (!(dpi > kNormalTextDpi)) return 1.0;  // Also when unknown (-1).
  return std::min(dpi / kNormalTextDpi, kLargestTextScale);
}

void follow_text_scale(GtkWidget* view) {
  const double scale = desktop_text_scale();
  gtk_widget_set_size_request(view, static_cast<int>(std::lround(kWidth * scale)),
                              static_cast<int>(std::lround(kHeight * scale)));
}

void on_text_scale_changed(GdkScreen*, GParamSpec*, gpointer view) {
  follow_text_scale(GTK_WIDGET(view));
}
// The name WebDriver sessions ask for.
constexpr const char* kAutomationName = "kovalix-desktop";
constexpr const char* kIdentifier = "io.kovalix.desktop";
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

// The page's process paints with GL and must find its driver (the engine's network process,
// started with the context, draws nothing). setenv() appended the names after every other
// variable, and unsetenv() moves only the entries behind the one it removes: a thread reading
// another variable meanwhile is not affected.
void restore_environment(const WindowOnlyEnvironment& window_only) {
  for (const std::string& name : window_only.names) g_unsetenv(name.c_str());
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

// The desktops' high-contrast themes say so in their names ("HighContrast",
// "HighContrastInverse", "ContrastHigh", "ContrastHighLargePrint"…). The engine does not look at
// the GTK theme, so the page's "more contrast" look is switched from here; GTK_THEME, which
// overrides the setting, is read as GTK reads it ("Name:variant").
bool theme_asks_for_more_contrast() {
  std::string name;
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
    name = forced;
    name = name.substr(0, name.find(':'));
  } else {
    gchar* setting = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &setting, nullptr);
    if (setting != nullptr) name = setting;
    g_free(setting);
  }
  for (char& c : name) c = g_ascii_tolower(c);
  return name.find("contrast") != std::string::npos;
}

// A document of the page says that it exists, before the page's script has loaded: events
// handed over from then on reach it. (A script run when the load commits runs before the
// document's window is set up, and what it leaves there is gone.)
constexpr const char* kPageStartHandler = "kovaPageStart";
constexpr std::string_view kFontFamiliesEvent = "desktop_fonts";
constexpr std::string_view kViewStateEvent = "view_state";
constexpr std::string_view kLanguageEvent = "language";
constexpr std::string_view kHighContrastEvent = "high_contrast";
constexpr const char* kPageStartScript =
    "window.webkit.messageHandlers.kovaPageStart.postMessage(0);";
// What the page says of itself: {"holds": bool, "view": {...}} as JSON text, or nothing.
constexpr std::string_view kAskSelfScript =
    "return typeof window.__kova_page_state === 'function'"
    " ? JSON.stringify(window.__kova_page_state()) : '';";

}  // namespace

struct PageView::State {
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  PageHandlers handlers;
  // Whether a document of the page has started: before that the view holds no page of ours.
  bool page_exists = false;
  PageRestarts restarts;
  unsigned restart_source = 0;  // The wait before loading the page again, while it runs.
  // The desktop's font families (JSON), handed to each document of the page when it starts.
  std::string font_families;
  std::string view_state;  // Handed to each document after the fonts.
  std::string language;    // Handed to each document first.
  // Whether the desktop's GTK theme is a high-contrast one; handed over when it is, and on
  // every change.
  bool more_contrast = false;
  gulong theme_handler = 0;
};

namespace {

// Loading the page starts its process when it has none.
void load_page_into(PageView::State& self) {
  self.restarts.started(PageRestarts::Clock::now());
  webkit_web_view_load_uri(self.view, std::string(kPageUrl).c_str());
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer state) {
  auto& self = *static_cast<PageView::State*>(state);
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
        auto& state = *static_cast<PageView::State*>(data);
        state.restart_source = 0;
        load_page_into(state);
        return G_SOURCE_REMOVE;
      },
      &self);
}

void on_page_start(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer state) {
  auto& self = *static_cast<PageView::State*>(state);
  if (!is_page_uri(webkit_web_view_get_uri(self.view))) return;
  self.page_exists = true;
  // First, so that they wait ahead of the status for the page's script and its first frame.
  if (!self.language.empty()) {
    emit_page_event(self.view, kLanguageEvent, self.language, std::nullopt);
  }
  if (!self.font_families.empty()) {
    emit_page_event(self.view, kFontFamiliesEvent, self.font_families, std::nullopt);
  }
  if (!self.view_state.empty()) {
    emit_page_event(self.view, kViewStateEvent, self.view_state, std::nullopt);
  }
  if (self.more_contrast) emit_page_event(self.view, kHighContrastEvent, "true", std::nullopt);
  if (self.handlers.on_started) self.handlers.on_started();
}

void on_theme_changed(GtkSettings*, GParamSpec*, gpointer state) {
  auto& self = *static_cast<PageView::State*>(state);
  const bool more = theme_asks_for_more_contrast();
  if (more == self.more_contrast) return;
  self.more_contrast = more;
  if (self.page_exists) {
    emit_page_event(self.view, kHighContrastEvent, more ? "true" : "false", std::nullopt);
  }
}

void install_page_start(WebKitUserContentManager* manager, PageView::State* state) {
  const std::string signal = std::string("script-message-received::") + kPageStartHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_page_start), state);
  webkit_user_content_manager_register_script_message_handler(manager, kPageStartHandler);
  WebKitUserScript* script =
      webkit_user_script_new(kPageStartScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The window only ever shows our own page. A link that the user opens in a new window (target
// _blank, or with Ctrl or Shift) goes to the desktop's default application when its scheme is
// one of the four above; everything else that would leave the page is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer state) {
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
    auto& self = *static_cast<PageView::State*>(state);
    if (!alt_or_meta && (new_window || ctrl_or_shift) && desktop_openable(uri) &&
        self.handlers.on_link) {
      self.handlers.on_link(uri);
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

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// The page's answer: {"holds": bool, "view": any}. Anything else holds nothing.
PageSelf read_self(JSCValue* value) {
  PageSelf self;
  if (value == nullptr || !jsc_value_is_string(value)) return self;
  char* text = jsc_value_to_string(value);
  if (text == nullptr || *text == '\0') {
    g_free(text);
    return self;
  }
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* parsed = jsc_value_new_from_json(context, text);
  g_free(text);
  if (parsed != nullptr && jsc_value_is_object(parsed)) {
    JSCValue* holds = jsc_value_object_get_property(parsed, "holds");
    self.holds_input = jsc_value_is_boolean(holds) && jsc_value_to_boolean(holds);
    g_object_unref(holds);
    JSCValue* view = jsc_value_object_get_property(parsed, "view");
    if (!jsc_value_is_undefined(view) && !jsc_value_is_null(view)) {
      if (char* json = jsc_value_to_json(view, 0); json != nullptr) {
        self.view_state = json;
        g_free(json);
      }
    }
    g_object_unref(view);
  }
  if (parsed != nullptr) g_object_unref(parsed);
  jsc_context_clear_exception(context);
  return self;
}

}  // namespace

PageView::PageView(std::unique_ptr<State> state) : state_(std::move(state)) {}

PageView::~PageView() {
  if (state_->restart_source != 0) g_source_remove(state_->restart_source);
  if (state_->theme_handler != 0) {
    g_signal_handler_disconnect(gtk_settings_get_default(), state_->theme_handler);
  }
  // Its page process is not to be started again, whichever of the view and the window goes first.
  if (state_->view != nullptr) {
    g_signal_handlers_disconnect_by_data(state_->view, state_.get());
    g_object_unref(state_->view);
  }
  if (state_->context != nullptr) g_object_unref(state_->context);
}

std::unique_ptr<PageView> PageView::create(const PageOptions& options, PageHandlers handlers) {
  // Local storage lives under our own data directory so that it survives restarts.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + kIdentifier;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + kIdentifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  auto state = std::make_unique<State>();
  state->handlers = std::move(handlers);
  state->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(state->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(state->context);
  g_signal_connect(state->context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context,
                                             "user-content-manager", content, "settings", settings,
                                             "is-controlled-by-automation",
                                             options.automation ? TRUE : FALSE, nullptr));
  // Ours as well as the window's: the window may be destroyed before the view is let go.
  g_object_ref_sink(state->view);
  // The view has made its GL probe; the page's process is started by the first load.
  restore_environment(options.window_only);
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_set_background_color(state->view, &kBackground);
  follow_text_scale(GTK_WIDGET(state->view));
  g_signal_connect_object(gdk_screen_get_default(), "notify::resolution",
                          G_CALLBACK(on_text_scale_changed), state->view,
                          static_cast<GConnectFlags>(0));
  state->more_contrast = theme_asks_for_more_contrast();
  state->theme_handler = g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name",
                                          G_CALLBACK(on_theme_changed), state.get());
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
  g_signal_connect(state->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(state->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(state->view, "context-menu", G_CALLBACK(on_context_menu),
                   options.devtools ? state->view : nullptr);
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   state.get());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(state->context, TRUE);
    g_signal_connect(state->context, "automation-started", G_CALLBACK(on_automation_started),
                     state->view);
  }
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(state->view);
  install_page_start(manager, state.get());
  install_bridge(manager, state->view, &state->handlers.on_call);
  return std::unique_ptr<PageView>(new PageView(std::move(state)));
}

GtkWidget* PageView::widget() const {
  return GTK_WIDGET(state_->view);
}

void PageView::load() {
  load_page_into(*state_);
}

void PageView::take_font_families() {
  state_->font_families = installed_font_families_json();
}

void PageView::set_language_json(std::string json) {
  state_->language = std::move(json);
}

void PageView::set_view_state(std::string json) {
  state_->view_state = std::move(json);
}

void PageView::emit(std::string_view name, std::string_view payload,
                    std::optional<std::uint64_t> serial) {
  // Until a document of the page has started there is nobody to tell (the engine would drop the
  // event); the page is handed the newest status when it starts.
  if (!state_->page_exists) return;
  emit_page_event(state_->view, name, payload, serial);
}

void PageView::ask_self(std::function<void(PageSelf)> answer) {
  if (!state_->page_exists) {
    answer(PageSelf{});
    return;
  }
  using Answer = std::function<void(PageSelf)>;
  webkit_web_view_call_async_javascript_function(
      state_->view, kAskSelfScript.data(), static_cast<gssize>(kAskSelfScript.size()), nullptr,
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
          app_log().debug("page: no answer about itself: {}", gtk::gerror_text(error));
          g_error_free(error);
        }
        (*answer)(read_self(value));
        if (value != nullptr) g_object_unref(value);
      },
      new Answer(std::move(answer)));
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

}  // namespace kova::window
