// What the tray's two back-ends share: the icon's name and title, the click handler's shape,
// and what the tray asks of whichever back-end shows the icon. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"
#include "tray/tray_model.hpp"

namespace kova::gtk {

inline constexpr const char* kTrayId = "kova-tray";
inline constexpr const char* kTrayTitle = "Kova";

// button 1 is the left button; released is true for a release; the position is in physical
// screen pixels.
using TrayClickHandler = std::function<void(int button, bool released, double x, double y)>;

// One way of showing the icon. Each is built with the tray's current picture (none: the start
// picture), tooltip and menu, and takes their changes.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual ShellResult set_picture(std::optional<tray::TrayIconKind> kind) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void attach_menu(GtkMenu* menu) = 0;
};

}  // namespace kova::gtk
