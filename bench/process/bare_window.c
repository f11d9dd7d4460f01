// The baseline: a bare GTK 3 window with one WebKit view (acceleration policy NEVER, 420x560)
// showing a small static page, probed like the app (paint_probe.h). Runs until killed.
//   bare_window [--hidden] [--moving ROWS]
// --moving: the page also lists ROWS rows whose handshake age and byte counters change every
// two seconds, as the visible rows of a shown window do while the agent runs: the floor of
// what a page with moving counters costs in this engine.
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

int main(int argc, char** argv) {
  gboolean hidden = FALSE;
  int moving = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--hidden") == 0) hidden = TRUE;
    if (strcmp(argv[i], "--moving") == 0 && i + 1 < argc) moving = atoi(argv[++i]);
  }
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bench_install_probe(content, "#ready");
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", content, NULL));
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
  char* page = moving > 0 ? page_with_moving_rows(moving) : g_strdup(kPage);
  webkit_web_view_load_html(view, page, "about:blank");
  g_free(page);
  gtk_main();
  return 0;
}

#endif
