/*
 * Turns tray menu ids and icon clicks into shell actions: exit, or showing the main window.
 */
#include "tray/tray_actions.hpp"

namespace kova {

void handle_tray_menu_event(App& app, std::string_view id) {
  if (id == "quit") app.shell().exit(0);
  if (id == "show" || id == "login") show_main_window(app.shell(), std::nullopt);
}

void handle_tray_click(App& app, int button, bool released, double x, double y) {
  // Only the release counts, so one press-and-release pair shows the window once.
  if (button == 1 && released) show_main_window(app.shell(), std::pair{x, y});
}

asio::awaitable<void> toggle_want_running(App&) { co_return; }

}  // namespace kova
