#include "shell/gtk/desktop_actions.hpp"

#include <gtk/gtk.h>

#include <string>

#include "records/escape.hpp"
#include "shell/gtk/gerror_text.hpp"

namespace kova::gtk {
namespace {

std::optional<Rect> monitor_rect(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

}  // namespace

ShellResult write_clipboard_text(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) {
    return std::unexpected(std::string("text too long for the clipboard"));
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected(std::string("no clipboard available"));
  // Set and return. No gtk_clipboard_store(): with a clipboard manager it runs a nested main
  // loop for up to 10 s until the manager has the text, and page calls, tray clicks and other
  // UI work would then run inside the copy. The text only needs to live as long as we do.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

ShellResult open_with_desktop(std::string_view url) {
  const std::string uri(url);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE;
  if (!launched) {
    std::string text =
        text::escape(gerror_text(error), text::Unsafe::LineBreaks, text::Shown::Space);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::optional<Rect> monitor_holding(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    auto rect = monitor_rect(gdk_display_get_monitor(display, i));
    if (rect && x >= rect->x && x < rect->x + rect->width && y >= rect->y &&
        y < rect->y + rect->height) {
      return rect;
    }
  }
  return std::nullopt;
}

std::optional<Rect> primary_monitor_rect() {
  return monitor_rect(gdk_display_get_primary_monitor(gdk_display_get_default()));
}

}  // namespace kova::gtk
