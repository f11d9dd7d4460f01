#include "shell/gtk/tray_gtk.hpp"

#include <dlfcn.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "shell/gtk/tray_icons.hpp"

namespace kova {
namespace {

using tray::MenuItem;
using tray::TrayIconKind;
using tray::TrayMenu;

constexpr const char* kTrayId = "kova-tray";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr std::array kKinds = {TrayIconKind::Connected, TrayIconKind::Disconnected,
                               TrayIconKind::Attention};

// ---- Pictures ---------------------------------------------------------------------------

const char* icon_file_name(TrayIconKind kind) {
  switch (kind) {
    case TrayIconKind::Connected:
      return "tray-connected.png";
    case TrayIconKind::Disconnected:
      return "tray-disconnected.png";
    case TrayIconKind::Attention:
      return "tray-attention.png";
  }
  return "tray-disconnected.png";
}

// The indicator names its picture by file path and sends no update when the same path is set
// again, so each kind gets its own file. Under $XDG_RUNTIME_DIR/kova when that is usable,
// else in a private temporary directory that is removed with the tray.
struct IconFiles {
  std::string dir;
  bool temporary = false;
  std::array<std::string, kKinds.size()> paths;
  std::string start;  // The 44x44 Disconnected picture shown before the first status.

  const std::string& path(TrayIconKind kind) const { return paths[static_cast<std::size_t>(kind)]; }

  ~IconFiles() {
    if (!temporary) return;
    for (const std::string& p : paths) {
      if (!p.empty()) g_unlink(p.c_str());
    }
    if (!start.empty()) g_unlink(start.c_str());
    g_rmdir(dir.c_str());
  }
};

std::string glib_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::expected<std::string, std::string> write_icon(const std::string& dir, const char* name,
                                                   std::span<const unsigned char> png) {
  const std::string path = dir + "/" + name;
  GError* error = nullptr;
  // Written to a temporary name and renamed, so a second instance never sees half a file.
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()),
                           static_cast<gssize>(png.size()), &error)) {
    return std::unexpected("cannot write the tray picture: " + glib_error_text(error));
  }
  return path;
}

std::expected<std::unique_ptr<IconFiles>, std::string> write_icon_files() {
  auto files = std::make_unique<IconFiles>();
  std::string dir = std::string(g_get_user_runtime_dir()) + "/kova";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || g_access(dir.c_str(), W_OK) != 0) {
    GError* error = nullptr;
    char* tmp = g_dir_make_tmp("kova-tray-XXXXXX", &error);
    if (!tmp) {
      return std::unexpected("cannot create a directory for the tray pictures: " +
                             glib_error_text(error));
    }
    dir = tmp;
    g_free(tmp);
    files->temporary = true;
  }
  files->dir = dir;
  for (TrayIconKind kind : kKinds) {
    auto path = write_icon(dir, icon_file_name(kind), tray_icon_png(kind));
    if (!path) return std::unexpected(path.error());
    files->paths[static_cast<std::size_t>(kind)] = *path;
  }
  auto start = write_icon(dir, "tray-disconnected@2x.png", tray_start_icon_png());
  if (!start) return std::unexpected(start.error());
  files->start = *start;
  return files;
}

std::expected<GdkPixbuf*, std::string> decode_icon(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  if (!loader) return std::unexpected(std::string("no PNG loader"));
  if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    g_object_unref(loader);
    return std::unexpected("cannot decode the tray picture: " + glib_error_text(error));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (!pixbuf) return std::unexpected(std::string("cannot decode the tray picture"));
  return pixbuf;
}

// ---- Native menu ------------------------------------------------------------------------

// Same item types and ids in the same places: the native items can then be updated in place,
// which keeps an open submenu open on desktops that collapse it when the menu is replaced.
bool same_structure(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].accelerator != b[i].accelerator ||
        !same_structure(a[i].children, b[i].children)) {
      return false;
    }
  }
  return true;
}

// The native menu with its items in the order of the description, flattened depth first.
class NativeMenu {
 public:
  using Activate = std::function<void(const std::string& id)>;

  NativeMenu(const TrayMenu& model, Activate on_activate)
      : model_(model), on_activate_(std::move(on_activate)) {
    menu_ = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(menu_);
    accel_group_ = gtk_accel_group_new();
    gtk_menu_set_accel_group(menu_, accel_group_);
    building_ = true;
    append_items(GTK_MENU_SHELL(menu_), model_.items);
    building_ = false;
    gtk_widget_show_all(GTK_WIDGET(menu_));
  }

  ~NativeMenu() {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
    g_object_unref(accel_group_);
  }

  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  GtkMenu* widget() const { return menu_; }
  const TrayMenu& model() const { return model_; }

  // Brings labels, sensitivity and check marks up to date; the structure must be the same.
  void update(const TrayMenu& next) {
    std::size_t index = 0;
    building_ = true;
    update_items(model_.items, next.items, index);
    building_ = false;
    model_ = next;
  }

 private:
  struct Slot {
    NativeMenu* self;
    std::size_t index;
  };

  void append_items(GtkMenuShell* shell, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      GtkWidget* widget = nullptr;
      switch (item.type) {
        case MenuItem::Type::Separator:
          widget = gtk_separator_menu_item_new();
          break;
        case MenuItem::Type::Check:
          // Labels are shown literally: "db_server_1" keeps its underscores.
          widget = gtk_check_menu_item_new_with_label(item.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          break;
        case MenuItem::Type::Plain:
        case MenuItem::Type::Submenu:
          widget = gtk_menu_item_new_with_label(item.label.c_str());
          break;
      }
      gtk_widget_set_sensitive(widget, item.enabled);
      const std::size_t index = widgets_.size();
      widgets_.push_back(widget);
      if (item.type != MenuItem::Type::Separator && item.type != MenuItem::Type::Submenu) {
        slots_.push_back(std::make_unique<Slot>(Slot{this, index}));
        g_signal_connect(widget, "activate", G_CALLBACK(&NativeMenu::on_item_activate),
                         slots_.back().get());
      }
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
        if (key != 0) {
          gtk_widget_add_accelerator(widget, "activate", accel_group_, key, mods,
                                     GTK_ACCEL_VISIBLE);
        }
      }
      gtk_menu_shell_append(shell, widget);
      if (item.type == MenuItem::Type::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        append_items(GTK_MENU_SHELL(submenu), item.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      }
    }
  }

  void update_items(const std::vector<MenuItem>& old_items, const std::vector<MenuItem>& items,
                    std::size_t& index) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const MenuItem& was = old_items[i];
      const MenuItem& now = items[i];
      GtkWidget* widget = widgets_[index];
      ++index;
      if (now.type != MenuItem::Type::Separator) {
        if (was.label != now.label)
          gtk_menu_item_set_label(GTK_MENU_ITEM(widget), now.label.c_str());
        if (was.enabled != now.enabled) gtk_widget_set_sensitive(widget, now.enabled);
      }
      if (now.type == MenuItem::Type::Check) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), now.checked);
      }
      update_items(was.children, now.children, index);
    }
  }

  static void on_item_activate(GtkMenuItem* widget, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    NativeMenu* self = slot->self;
    // Setting a check mark from the program activates the item too; that is no click.
    if (self->building_) return;
    const MenuItem& item = *self->flat_model()[slot->index];
    if (item.type == MenuItem::Type::Check) {
      // The mark shows the agent's state, not the click: put it back until the next
      // snapshot says otherwise.
      self->building_ = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      self->building_ = false;
    }
    const std::string id = item.id;  // The handler may replace this menu.
    self->on_activate_(id);
  }

  // The model's items in widget order.
  std::vector<const MenuItem*> flat_model() const {
    std::vector<const MenuItem*> flat;
    flat.reserve(widgets_.size());
    flatten(model_.items, flat);
    return flat;
  }
  static void flatten(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const MenuItem& item : items) {
      out.push_back(&item);
      flatten(item.children, out);
    }
  }

  TrayMenu model_;
  Activate on_activate_;
  GtkMenu* menu_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  std::vector<GtkWidget*> widgets_;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool building_ = false;
};

// ---- Application indicator, loaded at run time -------------------------------------------

// The few entry points used, with the enum values of the library's public interface.
struct IndicatorApi {
  enum Category : int { ApplicationStatus = 0 };
  enum Status : int { Passive = 0, Active = 1 };

  void* handle = nullptr;
  GObject* (*new_indicator)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(GObject*, int) = nullptr;
  void (*set_icon_full)(GObject*, const char* icon_name, const char* description) = nullptr;
  void (*set_title)(GObject*, const char* title) = nullptr;
  void (*set_menu)(GObject*, GtkMenu*) = nullptr;

  static std::optional<IndicatorApi> load() {
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!handle) continue;
      IndicatorApi api;
      api.handle = handle;
      bool ok = resolve(handle, "app_indicator_new", api.new_indicator) &&
                resolve(handle, "app_indicator_set_status", api.set_status) &&
                resolve(handle, "app_indicator_set_icon_full", api.set_icon_full) &&
                resolve(handle, "app_indicator_set_title", api.set_title) &&
                resolve(handle, "app_indicator_set_menu", api.set_menu);
      // The library registers GObject types and stays loaded for the life of the process.
      if (ok) return api;
      dlclose(handle);
    }
    return std::nullopt;
  }

 private:
  template <class Fn>
  static bool resolve(void* handle, const char* symbol, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return fn != nullptr;
  }
};

// Whether a StatusNotifier watcher owns its name on the session bus. A desktop that starts at
// the same time may take a moment to claim it, so ask a few times.
bool status_notifier_watcher_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool present = false;
  for (int attempt = 0; attempt < 6 && !present; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) break;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    present = owned;
  }
  g_object_unref(bus);
  return present;
}

// What both tray kinds share: the menu with in-place updates and the handlers.
class TrayBase : public GtkTray {
 public:
  TrayBase(MenuHandler on_menu, ClickHandler on_click)
      : on_menu_(std::make_shared<const MenuHandler>(std::move(on_menu))),
        on_click_(std::move(on_click)) {}

  ShellResult set_menu(const TrayMenu& menu) override {
    if (menu_ && same_structure(menu_->model().items, menu.items)) {
      menu_->update(menu);
      return {};
    }
    auto next = std::make_unique<NativeMenu>(
        menu,
        [handler = std::weak_ptr(on_menu_)](const std::string& id) { deliver_later(handler, id); });
    attach_menu(next->widget());
    // The old menu goes only after the new one is in place.
    menu_ = std::move(next);
    return {};
  }

 protected:
  virtual void attach_menu(GtkMenu* menu) = 0;
  GtkMenu* menu_widget() const { return menu_ ? menu_->widget() : nullptr; }
  void click(int button, bool released, double x, double y) { on_click_(button, released, x, y); }
  void drop_menu() { menu_.reset(); }

 private:
  // A click is handed on from the main loop, not from inside the item's signal: the handler may
  // remove the tray (quit), which must not happen under the feet of the menu being clicked.
  static void deliver_later(std::weak_ptr<const MenuHandler> handler, std::string id) {
    struct Pending {
      std::weak_ptr<const MenuHandler> handler;
      std::string id;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto& pending = *static_cast<Pending*>(data);
          // Gone when the tray was removed in the meantime.
          if (auto handler = pending.handler.lock()) (*handler)(pending.id);
          return G_SOURCE_REMOVE;
        },
        new Pending{std::move(handler), std::move(id)},
        [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  std::shared_ptr<const MenuHandler> on_menu_;
  ClickHandler on_click_;
  std::unique_ptr<NativeMenu> menu_;
};

class IndicatorTray final : public TrayBase {
 public:
  IndicatorTray(IndicatorApi api, std::unique_ptr<IconFiles> icons, MenuHandler on_menu,
                ClickHandler on_click)
      : TrayBase(std::move(on_menu), std::move(on_click)), api_(api), icons_(std::move(icons)) {
    indicator_ =
        api_.new_indicator(kTrayId, icons_->start.c_str(), IndicatorApi::ApplicationStatus);
    api_.set_title(indicator_, "Kova");
    api_.set_status(indicator_, IndicatorApi::Active);
  }

  ~IndicatorTray() override { remove(); }

  ShellResult set_icon(TrayIconKind kind) override {
    if (!indicator_) return std::unexpected(std::string("the tray icon was removed"));
    api_.set_icon_full(indicator_, icons_->path(kind).c_str(), "Kova");
    return {};
  }

  ShellResult set_tooltip(std::string_view text) override {
    // Indicators have no tooltip; desktops show the title instead.
    if (!indicator_) return std::unexpected(std::string("the tray icon was removed"));
    api_.set_title(indicator_, std::string(text).c_str());
    return {};
  }

  void remove() override {
    if (!indicator_) return;
    api_.set_status(indicator_, IndicatorApi::Passive);
    g_object_unref(indicator_);
    indicator_ = nullptr;
    drop_menu();
    // The program usually ends right after this: let the host hear that the item is gone and
    // get its answer to the click that asked for it.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }

 protected:
  void attach_menu(GtkMenu* menu) override {
    if (indicator_) api_.set_menu(indicator_, menu);
  }

 private:
  IndicatorApi api_;
  std::unique_ptr<IconFiles> icons_;
  GObject* indicator_ = nullptr;
};

// GtkStatusIcon is deprecated but is what an XEmbed tray shows, and it reports clicks.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusIconTray final : public TrayBase {
 public:
  StatusIconTray(GdkPixbuf* pixbuf, MenuHandler on_menu, ClickHandler on_click)
      : TrayBase(std::move(on_menu), std::move(on_click)) {
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_name(icon_, kTrayId);
    gtk_status_icon_set_title(icon_, "Kova");
    gtk_status_icon_set_tooltip_text(icon_, "Kova");
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup), this);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIconTray::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIconTray::on_button), this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }

  ~StatusIconTray() override { remove(); }

  ShellResult set_icon(TrayIconKind kind) override {
    if (!icon_) return std::unexpected(std::string("the tray icon was removed"));
    auto pixbuf = decode_icon(tray_icon_png(kind));
    if (!pixbuf) return std::unexpected(pixbuf.error());
    gtk_status_icon_set_from_pixbuf(icon_, *pixbuf);
    g_object_unref(*pixbuf);
    return {};
  }

  ShellResult set_tooltip(std::string_view text) override {
    if (!icon_) return std::unexpected(std::string("the tray icon was removed"));
    gtk_status_icon_set_tooltip_text(icon_, std::string(text).c_str());
    return {};
  }

  void remove() override {
    if (!icon_) return;
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    icon_ = nullptr;
    drop_menu();
  }

 protected:
  void attach_menu(GtkMenu*) override {}

 private:
  static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    if (GtkMenu* menu = self->menu_widget()) gtk_menu_popup_at_pointer(menu, nullptr);
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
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
      self->click(static_cast<int>(event->button), event->type == GDK_BUTTON_RELEASE,
                  event->x_root * scale, event->y_root * scale);
    }
    return FALSE;
  }

  GtkStatusIcon* icon_ = nullptr;
  bool in_multi_click_ = false;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::expected<std::unique_ptr<GtkTray>, std::string> GtkTray::create(MenuHandler on_menu,
                                                                     ClickHandler on_click) {
  // The picture is decoded first in every case: a broken picture fails the start.
  auto pixbuf = decode_icon(tray_start_icon_png());
  if (!pixbuf) return std::unexpected(pixbuf.error());

  std::unique_ptr<GtkTray> tray;
  if (auto api = IndicatorApi::load(); api && status_notifier_watcher_present()) {
    auto icons = write_icon_files();
    if (!icons) {
      g_object_unref(*pixbuf);
      return std::unexpected(icons.error());
    }
    tray = std::make_unique<IndicatorTray>(*api, std::move(*icons), std::move(on_menu),
                                           std::move(on_click));
  } else {
    tray = std::make_unique<StatusIconTray>(*pixbuf, std::move(on_menu), std::move(on_click));
  }
  g_object_unref(*pixbuf);
  return tray;
}

}  // namespace kova
