// LD_PRELOAD probe for kovalix-desktop: on the first page load it adds the paint probe (see
// paint_probe.h) waiting for a peer row of the devices view, and reports when the page load
// was asked for, committed and finished, and when the window was first mapped.
// Nothing in the program changes; the probe costs one user script and one message.
#define _GNU_SOURCE
#include <dlfcn.h>

#include "paint_probe.h"

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static void (*real)(WebKitWebView*, const gchar*) = NULL;
  static gboolean installed = FALSE;
  if (real == NULL) real = (void (*)(WebKitWebView*, const gchar*))dlsym(RTLD_NEXT, __func__);
  if (!installed) {
    installed = TRUE;
    bench_report("load-requested-ms");
    const char* selector = getenv("KOVA_BENCH_SELECTOR");
    bench_install_probe(webkit_web_view_get_user_content_manager(view),
                        selector != NULL ? selector : ".devices .peer");
    g_signal_connect(view, "load-changed", G_CALLBACK(bench_on_load_changed), NULL);
    g_signal_connect(view, "map", G_CALLBACK(bench_on_map), NULL);
  }
  real(view, uri);
}
