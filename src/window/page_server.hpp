// Serves the page's own origin, kova://app/, from the compiled-in bundle. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace kova::window {

// Registers the scheme on `context` (secure, CORS-enabled) with the request handler.
void register_page_scheme(WebKitWebContext* context);

}  // namespace kova::window
