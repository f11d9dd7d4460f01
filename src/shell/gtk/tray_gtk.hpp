// The tray icon on the desktop: an application indicator (libayatana-appindicator3, else
// libappindicator3, loaded at run time) or, when no StatusNotifier host answers, a GtkStatusIcon.
// UI thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "tray/tray_model.hpp"

namespace kova {

class GtkTray {
 public:
  using MenuHandler = std::function<void(std::string_view id)>;
  // button 1 is the left button; released is true for a release.
  using ClickHandler = std::function<void(int button, bool released, double x, double y)>;

  // Creates the tray icon "kova-tray" with the Disconnected picture and tooltip "Kova".
  static std::expected<std::unique_ptr<GtkTray>, std::string> create(MenuHandler on_menu,
                                                                     ClickHandler on_click);
  virtual ~GtkTray() = default;

  virtual ShellResult set_icon(tray::TrayIconKind kind) = 0;
  virtual ShellResult set_menu(const tray::TrayMenu& menu) = 0;
  virtual ShellResult set_tooltip(std::string_view text) = 0;
  // Removes the icon from the desktop (on exit).
  virtual void remove() = 0;
};

}  // namespace kova
