// The icon as a status icon in an XEmbed tray (X11 only: elsewhere it has no window to draw
// into). It reports clicks on the icon itself, and tells when the tray has taken it in. UI
// thread only.
#pragma once

#include <functional>

#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/tray_pictures.hpp"

namespace kova::gtk {

class StatusIcon final : public TrayIcon {
 public:
  // Shown at once with `picture`, decoded in panel_shade() (the caller keeps its reference).
  // `pictures` and `on_click` outlive the icon; `on_embedded` runs whenever the tray takes the icon
  // in or lets it go.
  StatusIcon(const TrayPictures& pictures, TrayPicture kind, GdkPixbuf* picture,
             const std::string& tooltip, GtkMenu* menu, const TrayClickHandler& on_click,
             std::function<void()> on_embedded);
  // Takes the icon off the desktop and releases it.
  ~StatusIcon() override;
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  bool embedded() const;

  ShellResult set_picture(TrayPicture picture) override;
  void set_tooltip(const std::string& text) override;
  void attach_menu(GtkMenu* menu) override;

 private:
  static void on_theme(StatusIcon* self);
  static void on_embedded(StatusIcon* self);
  static void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer self);
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);

  const TrayPictures& pictures_;
  GtkStatusIcon* icon_ = nullptr;
  GtkMenu* menu_ = nullptr;
  const TrayClickHandler& on_click_;
  std::function<void()> on_embedded_;
  bool in_multi_click_ = false;
  TrayPicture picture_;
};

// The shade of picture that stands out on the panel. An XEmbed tray draws the picture as it is,
// so the program picks the variant from the theme: the white one when the theme's text is light
// (a dark theme, or the dark variant preferred).
PictureShade panel_shade();

}  // namespace kova::gtk
