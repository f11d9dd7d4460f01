// The page's two doors to the backend.
//
// Calls: the page runs `window.webkit.messageHandlers.kova.postMessage({cmd, args})` (args a
// JSON object, may be left out). The promise resolves with the command's result as compact JSON
// *text* (the page JSON.parses it: JavaScriptCore would reorder the keys of an object), or
// rejects with an Error whose message is the one-line error text.
//
// Events: the backend runs `window.__kova_emit(name, jsonText)` when the page defines it, or
// `window.__kova_emit(name, jsonText, serial)` for an event that carries a number.
//
// UI thread only, except the reply callback, which may be used from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace kova::window {

// Connects the "kova" handler on `manager`, answering only calls made while `view` shows the
// page's own origin. `handler` must outlive the view.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                    const CallHandler* handler);

// Delivers an event to the page, with its number when it has one. Events that arrive before the
// page's script has run wait for it.
void emit_page_event(WebKitWebView* view, std::string_view name, std::string_view json,
                     std::optional<std::uint64_t> serial);

}  // namespace kova::window
