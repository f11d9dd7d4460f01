// The icon as an application indicator: a StatusNotifier item that the desktop's host shows,
// with its picture as a symbolic icon's name and the program's icon folder, so the host paints
// it in the panel's own colour, and its menu sent over the bus. The host reports no clicks on
// the icon itself. UI thread only.
#pragma once

#include "shell/gtk/indicator_library.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/tray_pictures.hpp"

namespace kova::gtk {

class IndicatorIcon final : public TrayIcon {
 public:
  // `library` outlives the icon.
  IndicatorIcon(const IndicatorLibrary& library, TrayPicture picture, const std::string& tooltip,
                GtkMenu* menu);
  ~IndicatorIcon() override;
  IndicatorIcon(const IndicatorIcon&) = delete;
  IndicatorIcon& operator=(const IndicatorIcon&) = delete;

  ShellResult set_picture(TrayPicture picture) override;
  // Indicators have no tooltip; desktops show the title instead.
  void set_tooltip(const std::string& text) override;
  void attach_menu(GtkMenu* menu) override;

 private:
  void show();

  const IndicatorLibrary& library_;
  GObject* indicator_ = nullptr;
  TrayPicture picture_;
  std::string tooltip_;
};

}  // namespace kova::gtk
