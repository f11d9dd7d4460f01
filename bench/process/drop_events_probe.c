// LD_PRELOAD probe for finding where idle CPU goes: kovalix-desktop runs unchanged except that
// scripts it runs in the page (the pushed status events) are dropped, so the page keeps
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

// The program hands its events to the page as a call of a fixed function with the payload as an
// argument; those are dropped the same way.
void webkit_web_view_call_async_javascript_function(WebKitWebView* view, const char* body,
                                                    gssize length, GVariant* arguments,
                                                    const char* world_name,
                                                    const char* source_uri,
                                                    GCancellable* cancellable,
                                                    GAsyncReadyCallback callback,
                                                    gpointer user_data) {
  (void)view;
  (void)body;
  (void)length;
  (void)arguments;
  (void)world_name;
  (void)source_uri;
  (void)cancellable;
  (void)callback;
  (void)user_data;
}
