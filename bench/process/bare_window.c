// The baseline: a bare GTK 3 window with one WebKit view (acceleration policy NEVER, 420x560)
// showing a small static page, probed like the app (paint_probe.h). Runs until killed.
//   bare_window [--hidden]
#include <string.h>

#include "paint_probe.h"

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{font:14px sans-serif;margin:16px;background:#f6f7f9;color:#222}"
    ".card{background:#fff;border-radius:8px;padding:12px;margin-bottom:8px}"
    "</style></head><body><div class=card><b>This device</b><div>100.64.0.1</div></div>"
    "<div class=card id=ready>Peers 0/0 online</div></body></html>";

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) bench_report("load-committed-ms");
  if (event == WEBKIT_LOAD_FINISHED) bench_report("load-finished-ms");
}

static void on_map(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  bench_report("window-mapped-ms");
}

int main(int argc, char** argv) {
  gboolean hidden = argc > 1 && strcmp(argv[1], "--hidden") == 0;
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bench_install_probe(content, "#ready");
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", content, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "map", G_CALLBACK(on_map), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(GTK_WIDGET(view));
  if (hidden) gtk_widget_realize(window);
  else gtk_widget_show(window);
  bench_report("load-requested-ms");
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_main();
  return 0;
}
