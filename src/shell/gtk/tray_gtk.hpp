// The tray icon on the desktop. Where it goes is asked of the session bus without waiting: an
// application indicator when a StatusNotifier host is there (now or later), else on X11 a
// status icon in an XEmbed tray, else nowhere, and then the owner hears that the desktop has
// no tray. The icon's picture, menu and tooltip are kept here and move with the icon when the
// host changes. UI thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "tray/tray_model.hpp"

namespace kova::gtk {

class GtkTray {
 public:
  using MenuHandler = std::function<void(std::string_view id)>;
  // button 1 is the left button; released is true for a release.
  using ClickHandler = std::function<void(int button, bool released, double x, double y)>;
  // Told whether the desktop shows the icon, each time that changes; first when the bus answers.
  using HostHandler = std::function<void(bool has_host)>;

  // The tray icon "kova-tray" with the Disconnected picture and tooltip "Kova", shown as soon
  // as a host is known. Fails only when the pictures cannot be read.
  static std::expected<std::unique_ptr<GtkTray>, std::string> create(MenuHandler on_menu,
                                                                     ClickHandler on_click,
                                                                     HostHandler on_host);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  ShellResult set_icon(tray::TrayIconKind kind);
  ShellResult set_menu(const tray::TrayMenu& menu);
  ShellResult set_tooltip(std::string_view text);
  // Removes the icon from the desktop and stops following the host (on exit).
  void remove();

 private:
  struct State;
  explicit GtkTray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kova::gtk
