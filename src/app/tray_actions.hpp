// What the tray's menu items and icon clicks do. Handlers run on the UI thread.
#pragma once

#include <asio/awaitable.hpp>
#include <string_view>

#include "app/app.hpp"

namespace kova {

void handle_tray_menu_event(App& app, std::string_view id);
// button 1 = left; released = true for a release.
void handle_tray_click(App& app, int button, bool released, double x, double y);
asio::awaitable<void> toggle_want_running(App& app);

}  // namespace kova
