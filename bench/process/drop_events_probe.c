// LD_PRELOAD probe for finding where idle CPU goes: kovalix-desktop runs unchanged except that
// scripts it evaluates in the page (the pushed status events) are dropped, so the page keeps
// whatever it fetched itself at start. Comparing idle CPU with and without this probe gives
// the cost of delivering and drawing the periodic status in the page.
#define _GNU_SOURCE
#include <webkit2/webkit2.h>

void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                         const char* world_name, const char* source_uri,
                                         GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer user_data) {
  (void)view;
  (void)script;
  (void)length;
  (void)world_name;
  (void)source_uri;
  (void)cancellable;
  (void)callback;
  (void)user_data;
}
