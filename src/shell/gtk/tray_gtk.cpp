#include "shell/gtk/tray_gtk.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <array>
#include <optional>
#include <utility>

#include "log/log.hpp"
#include "shell/gtk/indicator_library.hpp"
#include "shell/gtk/native_menu.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/post_idle.hpp"

namespace kova::gtk {
namespace {

using tray::TrayIconKind;
using tray::TrayMenu;

constexpr const char* kTrayId = "kova-tray";
constexpr const char* kTitle = "Kova";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr std::string_view kPictureDir = "/io/kovalix/desktop/icons/";
// The picture shown before the first status: Disconnected at 44x44.
constexpr const char* kStartPicture = "tray-disconnected@2x.png";
constexpr std::array kKinds = {TrayIconKind::Connected, TrayIconKind::Disconnected,
                               TrayIconKind::Attention};

const char* picture_name(std::optional<TrayIconKind> kind) {
  if (!kind) return kStartPicture;
  switch (*kind) {
    case TrayIconKind::Connected:
      return "tray-connected.png";
    case TrayIconKind::Disconnected:
      return "tray-disconnected.png";
    case TrayIconKind::Attention:
      return "tray-attention.png";
  }
  return "tray-disconnected.png";
}

std::size_t slot_of(std::optional<TrayIconKind> kind) {
  return kind ? static_cast<std::size_t>(*kind) + 1 : 0;
}

std::string glib_error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// ---- Pictures ---------------------------------------------------------------------------

// The PNG bytes of the start picture and of each kind, from the program's resource bundle.
class Pictures {
 public:
  static std::expected<Pictures, std::string> read() {
    Pictures pictures;
    for (std::size_t slot = 0; slot < pictures.bytes_.size(); ++slot) {
      const std::optional<TrayIconKind> kind =
          slot == 0 ? std::nullopt : std::optional(kKinds[slot - 1]);
      const std::string path = std::string(kPictureDir) + picture_name(kind);
      GError* error = nullptr;
      pictures.bytes_[slot] = g_resource_lookup_data(page_resource(), path.c_str(),
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
      if (pictures.bytes_[slot] == nullptr) {
        return std::unexpected("cannot read the tray picture " + path + ": " +
                               glib_error_text(error));
      }
    }
    return pictures;
  }

  Pictures() = default;
  Pictures(Pictures&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  Pictures& operator=(Pictures&&) = delete;
  ~Pictures() {
    for (GBytes* bytes : bytes_) {
      if (bytes != nullptr) g_bytes_unref(bytes);
    }
  }

  GBytes* png(std::optional<TrayIconKind> kind) const { return bytes_[slot_of(kind)]; }

  std::expected<GdkPixbuf*, std::string> decode(std::optional<TrayIconKind> kind) const {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(png(kind));
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
    g_object_unref(stream);
    if (pixbuf == nullptr) {
      return std::unexpected("cannot decode the tray picture: " + glib_error_text(error));
    }
    return pixbuf;
  }

 private:
  std::array<GBytes*, kKinds.size() + 1> bytes_{};
};

// The indicator names its picture by file path and sends no update when the same path is set
// again, so each picture gets its own file. Under $XDG_RUNTIME_DIR/kova when that is usable,
// else in a private temporary directory that is removed with the tray.
class PictureFiles {
 public:
  static std::expected<std::unique_ptr<PictureFiles>, std::string> write(const Pictures& pictures) {
    auto files = std::unique_ptr<PictureFiles>(new PictureFiles);
    std::string dir = std::string(g_get_user_runtime_dir()) + "/kova";
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || g_access(dir.c_str(), W_OK) != 0) {
      GError* error = nullptr;
      char* tmp = g_dir_make_tmp("kova-tray-XXXXXX", &error);
      if (tmp == nullptr) {
        return std::unexpected("cannot create a directory for the tray pictures: " +
                               glib_error_text(error));
      }
      dir = tmp;
      g_free(tmp);
      files->temporary_ = true;
    }
    files->dir_ = dir;
    for (std::size_t slot = 0; slot < files->paths_.size(); ++slot) {
      const std::optional<TrayIconKind> kind =
          slot == 0 ? std::nullopt : std::optional(kKinds[slot - 1]);
      const std::string path = dir + "/" + picture_name(kind);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(pictures.png(kind), &size));
      GError* error = nullptr;
      // Written to a temporary name and renamed, so a second program never sees half a file.
      if (!g_file_set_contents(path.c_str(), data, static_cast<gssize>(size), &error)) {
        return std::unexpected("cannot write the tray picture: " + glib_error_text(error));
      }
      files->paths_[slot] = path;
    }
    return files;
  }

  PictureFiles(const PictureFiles&) = delete;
  PictureFiles& operator=(const PictureFiles&) = delete;
  ~PictureFiles() {
    if (!temporary_) return;
    for (const std::string& path : paths_) {
      if (!path.empty()) g_unlink(path.c_str());
    }
    g_rmdir(dir_.c_str());
  }

  const std::string& path(std::optional<TrayIconKind> kind) const { return paths_[slot_of(kind)]; }

 private:
  PictureFiles() = default;

  std::string dir_;
  bool temporary_ = false;
  std::array<std::string, kKinds.size() + 1> paths_;
};

// ---- The two ways to show the icon -------------------------------------------------------

// What differs between an indicator and a status icon. Both are built with the tray's current
// picture, tooltip and menu.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual ShellResult set_picture(std::optional<TrayIconKind> kind) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void attach_menu(GtkMenu* menu) = 0;
};

class IndicatorIcon final : public TrayIcon {
 public:
  IndicatorIcon(const IndicatorLibrary& library, const PictureFiles& files,
                std::optional<TrayIconKind> kind, const std::string& tooltip, GtkMenu* menu)
      : library_(library), files_(files) {
    indicator_ = library_.create(kTrayId, files_.path(kind).c_str(), tooltip.c_str());
    attach_menu(menu);
  }
  ~IndicatorIcon() override {
    library_.set_active(indicator_, false);
    g_object_unref(indicator_);
  }
  IndicatorIcon(const IndicatorIcon&) = delete;
  IndicatorIcon& operator=(const IndicatorIcon&) = delete;

  ShellResult set_picture(std::optional<TrayIconKind> kind) override {
    library_.set_icon(indicator_, files_.path(kind).c_str(), kTitle);
    return {};
  }
  // Indicators have no tooltip; desktops show the title instead.
  void set_tooltip(const std::string& text) override {
    library_.set_title(indicator_, text.c_str());
  }
  void attach_menu(GtkMenu* menu) override {
    if (menu != nullptr) library_.set_menu(indicator_, menu);
  }

 private:
  const IndicatorLibrary& library_;
  const PictureFiles& files_;
  GObject* indicator_ = nullptr;
};

// GtkStatusIcon is deprecated but is what an XEmbed tray shows, and it reports clicks. X11 only:
// elsewhere it has no window to draw into.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusIcon final : public TrayIcon {
 public:
  StatusIcon(const Pictures& pictures, GdkPixbuf* picture, const std::string& tooltip,
             GtkMenu* menu, const GtkTray::ClickHandler& on_click,
             std::function<void()> on_embedded)
      : pictures_(pictures),
        menu_(menu),
        on_click_(on_click),
        on_embedded_(std::move(on_embedded)) {
    icon_ = gtk_status_icon_new_from_pixbuf(picture);
    gtk_status_icon_set_name(icon_, kTrayId);
    gtk_status_icon_set_title(icon_, kTitle);
    gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIcon::on_popup), this);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIcon::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIcon::on_button), this);
    g_signal_connect_swapped(icon_, "notify::embedded", G_CALLBACK(&StatusIcon::on_embedded), this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }
  ~StatusIcon() override {
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  bool embedded() const { return gtk_status_icon_is_embedded(icon_) != FALSE; }

  ShellResult set_picture(std::optional<TrayIconKind> kind) override {
    auto picture = pictures_.decode(kind);
    if (!picture) return std::unexpected(picture.error());
    gtk_status_icon_set_from_pixbuf(icon_, *picture);
    g_object_unref(*picture);
    return {};
  }
  void set_tooltip(const std::string& text) override {
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
  }
  void attach_menu(GtkMenu* menu) override { menu_ = menu; }

 private:
  static void on_embedded(StatusIcon* self) { self->on_embedded_(); }

  static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<StatusIcon*>(data);
    if (self->menu_ != nullptr) gtk_menu_popup_at_pointer(self->menu_, nullptr);
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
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

  const Pictures& pictures_;
  GtkStatusIcon* icon_ = nullptr;
  GtkMenu* menu_ = nullptr;
  const GtkTray::ClickHandler& on_click_;
  std::function<void()> on_embedded_;
  bool in_multi_click_ = false;
};

G_GNUC_END_IGNORE_DEPRECATIONS

bool on_x11() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// Whether an XEmbed tray manager owns its selection on this screen now.
bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" +
      std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_get_xatom_by_name_for_display(
                                                               display, selection.c_str())) != None;
#else
  return false;
#endif
}

// A click is handed on from the main loop, not from inside the item's signal: the handler may
// remove the tray (quit), which must not happen under the feet of the menu being clicked.
void deliver_later(std::weak_ptr<const GtkTray::MenuHandler> handler, std::string id) {
  post_idle([handler = std::move(handler), id = std::move(id)] {
    // Gone when the tray was removed in the meantime.
    if (auto live = handler.lock()) (*live)(id);
  });
}

}  // namespace

// ---- The tray ----------------------------------------------------------------------------

struct GtkTray::State {
  std::shared_ptr<const MenuHandler> on_menu;
  ClickHandler on_click;
  HostHandler on_host;
  Pictures pictures;

  // What the icon shows, wherever it is.
  std::optional<TrayIconKind> kind;  // Empty: the start picture.
  std::string tooltip = kTitle;
  std::unique_ptr<NativeMenu> menu;

  // Where it is shown.
  guint watch = 0;
  std::optional<IndicatorLibrary> library;  // Loaded when a host first appears.
  bool library_missing = false;
  std::unique_ptr<PictureFiles> files;  // Written when an indicator first needs them.
  std::unique_ptr<TrayIcon> icon;
  StatusIcon* status_icon = nullptr;  // `icon` when it is a status icon.
  std::optional<bool> has_host;       // Unknown until the bus answers.
  bool removed = false;

  State(MenuHandler menu_handler, ClickHandler click_handler, HostHandler host_handler,
        Pictures read)
      : on_menu(std::make_shared<const MenuHandler>(std::move(menu_handler))),
        on_click(std::move(click_handler)),
        on_host(std::move(host_handler)),
        pictures(std::move(read)) {}

  GtkMenu* menu_widget() const { return menu ? menu->widget() : nullptr; }

  void drop_icon() {
    status_icon = nullptr;
    icon.reset();
  }

  void report_host(bool available) {
    if (has_host == available) return;
    has_host = available;
    if (!available) {
      app_log().info(
          "no system tray is available: the window stays in the taskbar and closing it "
          "minimises it");
    } else {
      app_log().debug("tray icon shown");
    }
    on_host(available);
  }

  void watcher_appeared() {
    if (!library && !library_missing) {
      library = IndicatorLibrary::open();
      library_missing = !library;
      if (library_missing) app_log().info("no application-indicator library: tray over XEmbed");
    }
    if (library && !files) {
      auto written = PictureFiles::write(pictures);
      if (written) {
        files = std::move(*written);
      } else {
        app_log().warn("tray: {}", written.error());
      }
    }
    if (!library || !files) {
      use_status_icon_or_nothing();
      return;
    }
    drop_icon();
    icon = std::make_unique<IndicatorIcon>(*library, *files, kind, tooltip, menu_widget());
    report_host(true);
  }

  void use_status_icon_or_nothing() {
    if (!on_x11()) {
      drop_icon();
      report_host(false);
      return;
    }
    if (status_icon == nullptr) {
      auto picture = pictures.decode(kind);
      if (!picture) {
        app_log().warn("tray: {}", picture.error());
        drop_icon();
        report_host(false);
        return;
      }
      drop_icon();
      auto made = std::make_unique<StatusIcon>(pictures, *picture, tooltip, menu_widget(), on_click,
                                               [this] { report_status_icon_host(); });
      g_object_unref(*picture);
      status_icon = made.get();
      icon = std::move(made);
    }
    report_status_icon_host();
  }

  // An XEmbed tray shows the status icon once it has taken it in; one that is there but has
  // not done so yet counts too.
  void report_status_icon_host() {
    report_host((status_icon != nullptr && status_icon->embedded()) || xembed_tray_present());
  }

  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    static_cast<State*>(self)->watcher_appeared();
  }
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
    auto* state = static_cast<State*>(self);
    if (state->status_icon == nullptr) state->drop_icon();  // An indicator without its host.
    state->use_status_icon_or_nothing();
  }
};

GtkTray::GtkTray(std::unique_ptr<State> state) : state_(std::move(state)) {}

GtkTray::~GtkTray() {
  remove();
}

std::expected<std::unique_ptr<GtkTray>, std::string> GtkTray::create(MenuHandler on_menu,
                                                                     ClickHandler on_click,
                                                                     HostHandler on_host) {
  auto pictures = Pictures::read();
  if (!pictures) return std::unexpected(pictures.error());
  // A broken picture fails the start rather than a later switch of hosts.
  auto start = pictures->decode(std::nullopt);
  if (!start) return std::unexpected(start.error());
  g_object_unref(*start);

  auto tray = std::unique_ptr<GtkTray>(new GtkTray(std::make_unique<State>(
      std::move(on_menu), std::move(on_click), std::move(on_host), std::move(*pictures))));
  // The bus is asked in the background; the answer, and every later change of the host's
  // presence, arrives through the main loop.
  tray->state_->watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName,
                                         G_BUS_NAME_WATCHER_FLAGS_NONE, &State::on_watcher_appeared,
                                         &State::on_watcher_vanished, tray->state_.get(), nullptr);
  return tray;
}

ShellResult GtkTray::set_icon(TrayIconKind kind) {
  if (state_->removed) return std::unexpected(std::string("the tray icon was removed"));
  state_->kind = kind;
  return state_->icon ? state_->icon->set_picture(kind) : ShellResult{};
}

ShellResult GtkTray::set_menu(const TrayMenu& menu) {
  State& s = *state_;
  if (s.removed) return std::unexpected(std::string("the tray icon was removed"));
  if (s.menu && same_structure(s.menu->model().items, menu.items)) {
    s.menu->update(menu);
    return {};
  }
  auto next = std::make_unique<NativeMenu>(
      menu,
      [handler = std::weak_ptr(s.on_menu)](const std::string& id) { deliver_later(handler, id); });
  if (s.icon) s.icon->attach_menu(next->widget());
  // The old menu goes only after the new one is in place.
  s.menu = std::move(next);
  return {};
}

ShellResult GtkTray::set_tooltip(std::string_view text) {
  if (state_->removed) return std::unexpected(std::string("the tray icon was removed"));
  state_->tooltip = std::string(text);
  if (state_->icon) state_->icon->set_tooltip(state_->tooltip);
  return {};
}

void GtkTray::remove() {
  State& s = *state_;
  if (s.removed) return;
  s.removed = true;
  if (s.watch != 0) g_bus_unwatch_name(s.watch);
  s.watch = 0;
  const bool was_indicator = s.icon && s.status_icon == nullptr;
  s.drop_icon();
  s.menu.reset();
  if (!was_indicator) return;
  // The program usually ends right after this: let the host hear that the item is gone and get
  // its answer to the click that asked for it.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
}

}  // namespace kova::gtk
