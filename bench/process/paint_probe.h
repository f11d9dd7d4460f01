// Shared by the bare window and the preload probe: a user script that waits until an element
// matching a selector exists, lets two animation frames pass (the frame holding it has been
// painted), then posts to the "kovabench" message handler the time since the document started,
// by the page's own clock; and the handler that prints both that and the time since exec. KOVA_BENCH_T0 holds the exec time in microseconds since the epoch
// (bash's $EPOCHREALTIME without the dot).
#pragma once
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static double bench_ms_since_exec(void) {
  const char* t0 = getenv("KOVA_BENCH_T0");
  if (t0 == NULL) return -1;
  return (double)(g_get_real_time() - g_ascii_strtoll(t0, NULL, 10)) / 1000.0;
}

static void bench_report(const char* what) {
  fprintf(stderr, "KOVA_BENCH %s %.1f\n", what, bench_ms_since_exec());
  fflush(stderr);
}

// The steps before the paint: the load committed and finished, the window mapped.
static void bench_on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) bench_report("load-committed-ms");
  if (event == WEBKIT_LOAD_FINISHED) bench_report("load-finished-ms");
}

static void bench_on_map(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  bench_report("window-mapped-ms");
}

// Whether the page's first frame holding the selector has been painted.
static gboolean bench_painted = FALSE;

static void bench_on_painted(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                             gpointer data) {
  (void)manager;
  (void)data;
  bench_painted = TRUE;
  bench_report("first-paint-ms");
  // The wall clock too: a window built again long after exec is timed from what asked for it.
  fprintf(stderr, "KOVA_BENCH first-paint-epoch-us %" G_GINT64_FORMAT "\n", g_get_real_time());
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  fprintf(stderr, "KOVA_BENCH document-start-to-paint-ms %s\n", text);
  fflush(stderr);
  g_free(text);
}

static const char* bench_wait_script =
    "(function(){var sel=%s;var done=false;var start=performance.now();function post(){"
    "window.webkit.messageHandlers.kovabench.postMessage((performance.now()-start).toFixed(1));}"
    "function check(){if(done||!document.querySelector(sel))return false;done=true;"
    "requestAnimationFrame(function(){requestAnimationFrame(post);});return true;}"
    "if(check())return;var mo=new MutationObserver(function(){if(check())mo.disconnect();});"
    "mo.observe(document,{childList:true,subtree:true});})();";

static void bench_install_probe(WebKitUserContentManager* manager, const char* selector) {
  g_signal_connect(manager, "script-message-received::kovabench", G_CALLBACK(bench_on_painted),
                   NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "kovabench");
  char* quoted = g_strdup_printf("\"%s\"", selector);
  char* source = g_strdup_printf(bench_wait_script, quoted);
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_free(source);
  g_free(quoted);
}
