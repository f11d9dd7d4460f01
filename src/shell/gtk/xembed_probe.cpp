/*
 * Asks GDK for the default display and, on X11, the X server for the tray selection's owner,
 * keeping nothing between calls.
 */
#include "shell/gtk/xembed_probe.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

namespace kova::gtk {

bool on_x11() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  // The check also fails for a null display; the X11 calls below need a real X11 one.
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  // GTK does not tell: the manager is whoever owns _NET_SYSTEM_TRAY_S<screen>.
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" +
      std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  // On screen 0 this looks up _NET_SYSTEM_TRAY_S0; None means no client owns it.
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_get_xatom_by_name_for_display(
                                                               display, selection.c_str())) != None;
#else
  return false;
#endif
}

}  // namespace kova::gtk
