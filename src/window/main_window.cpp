/*
 * Wraps one GTK toplevel and turns its signals into reports to the owner. The methods that show,
 * hide or minimise only ask GTK for the change; the callbacks in Signals then see it happen and
 * pass it to report(), so a change made by the window manager takes the same path as one made by
 * the program. Closing and Ctrl+Q both depend on whether a tray is known to show the icon.
 * Positions and sizes cross the interface in physical pixels and are converted by the widget's
 * scale factor, since GTK counts in logical ones.
 */
#include "window/main_window.hpp"

#include <glib.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/gtk/page_scheme.hpp"

namespace kova::window {
namespace {

// The application's id: the desktop entry's name, which docks and taskbars match the window's
// class (X11) or application id (Wayland) against.
constexpr const char* kAppIconName = "io.kovalix.desktop";

// Wayland lets no program place its own window.
bool can_place_windows(GtkWidget* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window));
#else
  (void)window;
  return true;
#endif
}

// The provider is added to this window's own style context, so the rule reaches the toplevel and
// not its children. The context holds its own reference, which is why ours is dropped at the end.
void apply_window_style(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window.kova-main { background-color: #121722; }", -1,
                                  nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  gtk_style_context_add_class(style, "kova-main");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

std::string_view sight_name(Sight sight) {
  switch (sight) {
    case Sight::Shown:
      return "shown";
    case Sight::Hidden:
      return "hidden";
    case Sight::Minimised:
      return "minimised";
  }
  return "hidden";
}

struct MainWindow::Signals {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MainWindow*>(self)->put_away();
    // TRUE stops GTK's default handling, which would destroy the window and the page in it.
    return TRUE;
  }

  // Without a tray there is no "Quit Kova" item, and closing the window only minimises it: the
  // item's shortcut, Ctrl+Q, then works in the window.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // The default mask leaves out Caps Lock and Num Lock, so neither blocks the shortcut, while
    // Ctrl+Shift+Q does not match. Lowering the key value below accepts the "Q" that Caps Lock
    // produces.
    const bool ctrl_only =
        (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
    const guint key = gdk_keyval_to_lower(event->keyval);
    if (!ctrl_only || key != GDK_KEY_q || self->tray_shown_) return FALSE;
    if (self->handlers_.on_quit_request) self->handlers_.on_quit_request();
    return TRUE;
  }

  static void on_show(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->report(window->iconified_ ? Sight::Minimised : Sight::Shown);
  }

  static void on_hide(GtkWidget*, gpointer self) {
    static_cast<MainWindow*>(self)->report(Sight::Hidden);
  }

  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
      // Recorded even while the window is hidden, because on_show reads it to choose between
      // Minimised and Shown. Only a visible window reports here, so Hidden stands until the next
      // show.
      self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      if (gtk_widget_get_visible(widget)) {
        self->report(self->iconified_ ? Sight::Minimised : Sight::Shown);
      }
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (!can_place_windows(widget) || !gtk_widget_get_visible(widget)) return FALSE;
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    const int scale = gtk_widget_get_scale_factor(widget);
    // At scale 2 a logical (100, 50) is reported as (200, 100). Configure events also come for
    // size changes, so an unchanged position is dropped below.
    const std::pair position{x * scale, y * scale};
    if (self->last_position_ != position) {
      self->last_position_ = position;
      if (self->handlers_.on_moved) self->handlers_.on_moved(position.first, position.second);
    }
    return FALSE;
  }
};

MainWindow::MainWindow(GtkWidget* content, WindowHandlers handlers)
    : handlers_(std::move(handlers)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Kova");
  gtk_window_set_resizable(window, FALSE);
  // In the taskbar until a tray is known to show the icon.
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_focus_on_map(window, TRUE);
  apply_window_style(window_);
  gtk::offer_builtin_icons();  // The window names its icon; the theme or the program has it.
  gtk_window_set_icon_name(window, kAppIconName);
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);  // The window itself stays hidden.
  // The callbacks hold a bare `this`, so they must be disconnected before the object goes; the
  // destructor does that ahead of destroying the window.
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::on_delete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(Signals::on_key_press), this);
  g_signal_connect(window_, "show", G_CALLBACK(Signals::on_show), this);
  g_signal_connect(window_, "hide", G_CALLBACK(Signals::on_hide), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::on_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::on_configure), this);
}

MainWindow::~MainWindow() {
  // Destroying the window hides it: nobody is told any more.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
}

// One change can arrive by two signals, such as "show" and a state event; the owner hears it once.
// `reported_` starts empty, so the first report always goes out.
void MainWindow::report(Sight sight) {
  if (reported_ == sight) return;
  reported_ = sight;
  if (handlers_.on_sight) handlers_.on_sight(sight);
}

void MainWindow::realize() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gtk_widget_realize(window_);
}

void MainWindow::show() {
  gtk_widget_show(window_);
}

void MainWindow::put_away() {
  if (tray_shown_) {
    gtk_widget_hide(window_);
  } else {
    gtk_window_iconify(GTK_WINDOW(window_));
  }
}

void MainWindow::present() {
  // Also shows a hidden window and restores a minimised one, besides raising it.
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void MainWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
}

void MainWindow::move_to(int x, int y) {
  if (!can_place_windows(window_)) return;
  const int scale = gtk_widget_get_scale_factor(window_);
  // Integer division drops the remainder: at scale 2 a physical 301 becomes 150, which
  // on_configure would report as 300.
  gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
}

void MainWindow::set_tray_shown(bool shown) {
  tray_shown_ = shown;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), shown ? TRUE : FALSE);
}

std::optional<std::pair<int, int>> MainWindow::outer_size() const {
  // Without a size there is no placement to compute.
  if (!can_place_windows(window_)) return std::nullopt;
  // Null until the window is realized, so realize() has to run before a size can be had.
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface == nullptr) return std::nullopt;
  GdkRectangle frame{};
  // The frame includes the window manager's decorations, where it draws them.
  gdk_window_get_frame_extents(surface, &frame);
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(window_);
  return std::pair{frame.width * scale, frame.height * scale};
}

}  // namespace kova::window
