// The baseline: a bare GTK 3 window with one WebKit view (acceleration policy NEVER, 420x560)
// showing a small static page, probed like the app (paint_probe.h). Runs until killed.
//   bare_window [--hidden] [--moving ROWS] [--page DIR --events FILE]
// --moving: the page also lists ROWS rows whose handshake age and byte counters change every
// two seconds, as the visible rows of a shown window do while the agent runs: the floor of
// what a page with moving counters costs in this engine.
// --page: instead of the static page, Kova's own built page (DIR: its index.html and assets)
// from the same scheme, handed at its document's start the events in FILE (as the probe writes
// them from the program: name, serial and payload per line) the way the program hands them; the
// probe waits for a peer row. The floor of the page itself, without the program around it.
//
// Built with -DKOVA_PLAIN_GTK (and without the engine's flags), it is the floor of a tray
// program that holds no web engine at all: a plain GTK window with a tray icon and its menu,
// linked against GTK alone. The icon goes to a StatusNotifier host through the indicator
// library when it can be loaded, as the program's does, else to GtkStatusIcon.
//   plain_tray [--hidden]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef KOVA_PLAIN_GTK
#include <dlfcn.h>
#include <gtk/gtk.h>

// The indicator library's entry points, resolved at run time (it ships no development files).
typedef void* (*IndicatorNew)(const char* id, const char* icon, int category);
typedef void (*IndicatorSetStatus)(void* indicator, int status);
typedef void (*IndicatorSetMenu)(void* indicator, GtkMenu* menu);

static GtkWidget* tray_menu(void) {
  GtkWidget* menu = gtk_menu_new();
  const char* labels[] = {"Kova: connected", "This device: bench (100.64.0.1)", "Show window",
                          "Quit"};
  for (size_t i = 0; i < sizeof labels / sizeof *labels; i++) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(labels[i]));
  }
  gtk_widget_show_all(menu);
  return menu;
}

static void add_tray_icon(void) {
  void* library = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library != NULL) {
    IndicatorNew make = (IndicatorNew)dlsym(library, "app_indicator_new");
    IndicatorSetStatus set_status = (IndicatorSetStatus)dlsym(library, "app_indicator_set_status");
    IndicatorSetMenu set_menu = (IndicatorSetMenu)dlsym(library, "app_indicator_set_menu");
    if (make != NULL && set_status != NULL && set_menu != NULL) {
      void* indicator = make("plain-tray", "network-idle", 0 /* application status */);
      set_status(indicator, 1 /* active */);
      set_menu(indicator, GTK_MENU(tray_menu()));
      return;
    }
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_icon_name("network-idle");
  gtk_status_icon_set_tooltip_text(icon, "Kova: connected");
  G_GNUC_END_IGNORE_DEPRECATIONS
}

int main(int argc, char** argv) {
  gboolean hidden = FALSE;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--hidden") == 0) hidden = TRUE;
  }
  gtk_init(&argc, &argv);
  add_tray_icon();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Kova"));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (hidden) gtk_widget_realize(window);
  else gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

#else

#include "paint_probe.h"

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{font:14px sans-serif;margin:16px;background:#f6f7f9;color:#222}"
    ".card{background:#fff;border-radius:8px;padding:12px;margin-bottom:8px}"
    "</style></head><body><div class=card><b>This device</b><div>100.64.0.1</div></div>"
    "<div class=card id=ready>Peers 0/0 online</div></body></html>";

// Rows drawn by the page's own script, which moves their counters every two seconds.
static const char* kMovingRows =
    "<style>.peer{display:flex;justify-content:space-between;height:36px;align-items:center;"
    "border-bottom:1px solid #ddd}.right{display:flex;flex-direction:column;align-items:flex-end;"
    "font:11px monospace}</style><div id=peers></div><script>"
    "const list=document.getElementById('peers');const rows=[];"
    "for(let i=0;i<ROWS;i++){const row=document.createElement('div');row.className='peer';"
    "const name=document.createElement('span');name.textContent='peer-'+i;"
    "const right=document.createElement('span');right.className='right';"
    "const ago=document.createElement('span');const bytes=document.createElement('span');"
    "right.append(ago,bytes);row.append(name,right);list.append(row);rows.push([ago,bytes]);}"
    "let t=0;const kb=n=>(n/1024).toFixed(1)+' KB';"
    "const draw=()=>{rows.forEach(([ago,bytes],i)=>{ago.textContent=(1+(i*7+t)%115)+'s ago';"
    "bytes.textContent='\u2191'+kb((1+i%7)*2048*t)+' \u2193'+kb((1+i%5)*4096*t);});};"
    "draw();setInterval(()=>{t+=2;draw();},2000);</script>";

static char* page_with_moving_rows(int rows) {
  char count[16];
  snprintf(count, sizeof count, "%d", rows);
  GString* page = g_string_new(kPage);
  GString* moving = g_string_new(kMovingRows);
  g_string_replace(moving, "ROWS", count, 1);
  g_string_append(moving, "</body>");
  g_string_replace(page, "</body>", moving->str, 1);
  g_string_free(moving, TRUE);
  return g_string_free(page, FALSE);
}

static const char* page_dir = NULL;
static const char* events_file = NULL;

// Kova's page from DIR under kova://app/.
static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || strcmp(path, "/") == 0) path = "/index.html";
  char* file = g_build_filename(page_dir, path, NULL);
  gchar* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (strstr(path, "..") != NULL || !g_file_get_contents(file, &bytes, &size, &error)) {
    if (error == NULL) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  const char* type = g_str_has_suffix(path, ".js")    ? "text/javascript"
                     : g_str_has_suffix(path, ".css") ? "text/css"
                                                      : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type);
  g_object_unref(stream);
  g_free(file);
}

// The program's way of handing an event to its page, with the same function bodies.
static void hand_event(WebKitWebView* view, const char* name, const char* payload, double serial) {
  static const char* body =
      "if (window.__kova_emit) window.__kova_emit(name, payload);"
      " else { const q = (window.__kova_early || []).filter((e) => e[0] !== name &&"
      " !(name === 'status' && e[0] === 'status_counters'));"
      " q.push([name, payload]); window.__kova_early = q; }";
  static const char* numbered_body =
      "if (window.__kova_emit) window.__kova_emit(name, payload, serial);"
      " else { const q = (window.__kova_early || []).filter((e) => e[0] !== name &&"
      " !(name === 'status' && e[0] === 'status_counters'));"
      " q.push([name, payload, serial]); window.__kova_early = q; }";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload));
  if (serial >= 0) {
    g_variant_builder_add(&arguments, "{sv}", "serial", g_variant_new_double(serial));
  }
  const char* text = serial >= 0 ? numbered_body : body;
  webkit_web_view_call_async_javascript_function(view, text, -1, g_variant_builder_end(&arguments),
                                                 NULL, NULL, NULL, NULL, NULL);
}

// A document of the page has started: hand it the events, in the order the program did.
static void on_page_start(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                          gpointer view) {
  (void)manager;
  (void)result;
  gchar* text = NULL;
  if (!g_file_get_contents(events_file, &text, NULL, NULL)) return;
  gchar** lines = g_strsplit(text, "\n", -1);
  for (gchar** line = lines; *line != NULL; line++) {
    gchar** fields = g_strsplit(*line, "\t", 3);
    if (g_strv_length(fields) == 3) {
      hand_event(WEBKIT_WEB_VIEW(view), fields[0], fields[2], g_ascii_strtod(fields[1], NULL));
    }
    g_strfreev(fields);
  }
  g_strfreev(lines);
  g_free(text);
}

int main(int argc, char** argv) {
  gboolean hidden = FALSE;
  int moving = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--hidden") == 0) hidden = TRUE;
    if (strcmp(argv[i], "--moving") == 0 && i + 1 < argc) moving = atoi(argv[++i]);
    if (strcmp(argv[i], "--page") == 0 && i + 1 < argc) page_dir = argv[++i];
    if (strcmp(argv[i], "--events") == 0 && i + 1 < argc) events_file = argv[++i];
  }
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bench_install_probe(content, page_dir != NULL ? ".devices .peer" : "#ready");
  WebKitWebContext* context = webkit_web_context_get_default();
  if (page_dir != NULL) {
    webkit_web_context_register_uri_scheme(context, "kova", serve_page, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kova");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kova");
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "settings", settings, "user-content-manager",
                                                     content, NULL));
  if (page_dir != NULL && events_file != NULL) {
    g_signal_connect(content, "script-message-received::kovaPageStart", G_CALLBACK(on_page_start),
                     view);
    webkit_user_content_manager_register_script_message_handler(content, "kovaPageStart");
    WebKitUserScript* start = webkit_user_script_new(
        "window.webkit.messageHandlers.kovaPageStart.postMessage(0);",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL,
        NULL);
    webkit_user_content_manager_add_script(content, start);
    webkit_user_script_unref(start);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(bench_on_load_changed), NULL);
  g_signal_connect(view, "map", G_CALLBACK(bench_on_map), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(GTK_WIDGET(view));
  if (hidden) gtk_widget_realize(window);
  else gtk_widget_show(window);
  bench_report("load-requested-ms");
  if (page_dir != NULL) {
    webkit_web_view_load_uri(view, "kova://app/index.html");
  } else {
    char* page = moving > 0 ? page_with_moving_rows(moving) : g_strdup(kPage);
    webkit_web_view_load_html(view, page, "about:blank");
    g_free(page);
  }
  gtk_main();
  return 0;
}

#endif
