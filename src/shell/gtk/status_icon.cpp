#include "shell/gtk/status_icon.hpp"

#include <utility>

namespace kova::gtk {

// GtkStatusIcon is deprecated but is what an XEmbed tray shows, and it reports clicks.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

PictureShade panel_shade() {
  // The text colour of a label in a window is the theme's foreground, which a panel of the theme
  // draws its own text in; a dark theme, or the dark variant preferred, gives a light one. A real
  // widget, never shown, because themes style named nodes that a bare style path lacks.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_container_add(GTK_CONTAINER(window), label);
  GdkRGBA text{};
  gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &text);
  gtk_widget_destroy(window);
  const double luma = 0.2126 * text.red + 0.7152 * text.green + 0.0722 * text.blue;
  return luma > 0.5 ? PictureShade::Light : PictureShade::Dark;
}

StatusIcon::StatusIcon(const TrayPictures& pictures, TrayPicture kind, GdkPixbuf* picture,
                       const std::string& tooltip, GtkMenu* menu, const TrayClickHandler& on_click,
                       std::function<void()> on_embedded)
    : pictures_(pictures),
      menu_(menu),
      on_click_(on_click),
      on_embedded_(std::move(on_embedded)),
      picture_(kind) {
  icon_ = gtk_status_icon_new_from_pixbuf(picture);
  gtk_status_icon_set_name(icon_, kTrayId);
  gtk_status_icon_set_title(icon_, kTrayTitle);
  gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIcon::on_popup), this);
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIcon::on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIcon::on_button), this);
  g_signal_connect_swapped(icon_, "notify::embedded", G_CALLBACK(&StatusIcon::on_embedded), this);
  gtk_status_icon_set_visible(icon_, TRUE);
  // A change of theme may turn the panel dark or light under the picture.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(&StatusIcon::on_theme),
                             this);
    g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(&StatusIcon::on_theme), this);
  }
}

StatusIcon::~StatusIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_handlers_disconnect_by_data(settings, this);
  }
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
}

bool StatusIcon::embedded() const {
  return gtk_status_icon_is_embedded(icon_) != FALSE;
}

ShellResult StatusIcon::set_picture(TrayPicture picture) {
  picture_ = picture;
  auto pixbuf = pictures_.decode(picture, panel_shade());
  if (!pixbuf) return std::unexpected(pixbuf.error());
  gtk_status_icon_set_from_pixbuf(icon_, *pixbuf);
  g_object_unref(*pixbuf);
  return {};
}

void StatusIcon::set_tooltip(const std::string& text) {
  gtk_status_icon_set_tooltip_text(icon_, text.c_str());
}

void StatusIcon::attach_menu(GtkMenu* menu) {
  menu_ = menu;
}

void StatusIcon::on_theme(StatusIcon* self) {
  // The picture decoded at the start, so it decodes now too; a failure keeps the one shown.
  (void)self->set_picture(self->picture_);
}

void StatusIcon::on_embedded(StatusIcon* self) {
  self->on_embedded_();
}

void StatusIcon::on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
  auto* self = static_cast<StatusIcon*>(data);
  if (self->menu_ != nullptr) gtk_menu_popup_at_pointer(self->menu_, nullptr);
}

gboolean StatusIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<StatusIcon*>(data);
  // The handler works in physical pixels; GDK reports logical ones.
  int scale = 1;
  GdkDisplay* display = gdk_display_get_default();
  if (GdkMonitor* monitor =
          display ? gdk_display_get_monitor_at_point(display, static_cast<int>(event->x_root),
                                                     static_cast<int>(event->y_root))
                  : nullptr) {
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  // A double click is no click: GDK reports it as its own press, and the release that ends it
  // is dropped as well.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
    self->in_multi_click_ = true;
    return FALSE;
  }
  if (event->type == GDK_BUTTON_RELEASE && self->in_multi_click_) {
    self->in_multi_click_ = false;
    return FALSE;
  }
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
    self->on_click_(static_cast<int>(event->button), event->type == GDK_BUTTON_RELEASE,
                    event->x_root * scale, event->y_root * scale);
  }
  return FALSE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace kova::gtk
