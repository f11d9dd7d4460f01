// LD_PRELOAD probe for kovalix-desktop: on the first page load it adds the paint probe (see
// paint_probe.h) waiting for a peer row of the devices view, and reports when the page load
// was asked for, committed and finished, and when the window was first mapped.
// With KOVA_BENCH_EARLY_EVENTS set to a file, it also writes there the events the program hands
// its page before the page's first frame (name, serial and payload, one per line), for the bare
// window to hand the same page the same events (bare_window --page).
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

typedef void (*CallFunction)(WebKitWebView*, const gchar*, gssize, GVariant*, const char*,
                             const char*, GCancellable*, GAsyncReadyCallback, gpointer);

// Every event reaches the page through this call, its name, payload and serial as arguments.
void webkit_web_view_call_async_javascript_function(WebKitWebView* view, const gchar* body,
                                                    gssize length, GVariant* arguments,
                                                    const char* world, const char* source,
                                                    GCancellable* cancellable,
                                                    GAsyncReadyCallback callback, gpointer data) {
  static CallFunction real = NULL;
  static FILE* events = NULL;
  static gboolean opened = FALSE;
  if (real == NULL) real = (CallFunction)dlsym(RTLD_NEXT, __func__);
  if (!opened) {
    opened = TRUE;
    const char* path = getenv("KOVA_BENCH_EARLY_EVENTS");
    if (path != NULL) events = fopen(path, "w");
  }
  const char* name = NULL;
  const char* payload = NULL;
  gdouble serial = -1;
  if (events != NULL && !bench_painted && arguments != NULL &&
      g_variant_lookup(arguments, "name", "&s", &name) &&
      g_variant_lookup(arguments, "payload", "&s", &payload)) {
    g_variant_lookup(arguments, "serial", "d", &serial);
    fprintf(events, "%s\t%.0f\t%s\n", name, serial, payload);
    fflush(events);
  }
  real(view, body, length, arguments, world, source, cancellable, callback, data);
}
