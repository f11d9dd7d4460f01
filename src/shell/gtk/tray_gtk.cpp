#include "shell/gtk/tray_gtk.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "log/log.hpp"
#include "shell/gtk/indicator_icon.hpp"
#include "shell/gtk/indicator_library.hpp"
#include "shell/gtk/native_menu.hpp"
#include "shell/gtk/post_idle.hpp"
#include "shell/gtk/status_icon.hpp"
#include "shell/gtk/tray_host_watch.hpp"
#include "shell/gtk/tray_pictures.hpp"
#include "shell/gtk/xembed_probe.hpp"

namespace kova::gtk {
namespace {

using tray::TrayIconKind;
using tray::TrayMenu;

// A click is handed on from the main loop, not from inside the item's signal: the handler may
// remove the tray (quit), which must not happen under the feet of the menu being clicked.
void deliver_later(std::weak_ptr<const GtkTray::MenuHandler> handler, std::string id) {
  post_idle([handler = std::move(handler), id = std::move(id)] {
    // Gone when the tray was removed in the meantime.
    if (auto live = handler.lock()) (*live)(id);
  });
}

}  // namespace

struct GtkTray::State {
  std::shared_ptr<const MenuHandler> on_menu;
  ClickHandler on_click;
  HostHandler on_host;
  TrayPictures pictures;

  // What the icon shows, wherever it is.
  TrayPicture kind;  // Empty: the start picture.
  std::string tooltip = kTrayTitle;
  std::unique_ptr<NativeMenu> menu;

  // Where it is shown.
  std::unique_ptr<TrayHostWatch> watch;
  std::optional<IndicatorLibrary> library;  // Loaded when a host first appears.
  bool library_missing = false;
  std::unique_ptr<TrayIcon> icon;
  StatusIcon* status_icon = nullptr;  // `icon` when it is a status icon.
  std::optional<bool> has_host;       // Unknown until the bus answers.
  bool removed = false;

  State(MenuHandler menu_handler, ClickHandler click_handler, HostHandler host_handler,
        TrayPictures read)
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
    if (!library) {
      use_status_icon_or_nothing();
      return;
    }
    drop_icon();
    icon = std::make_unique<IndicatorIcon>(*library, kind, tooltip, menu_widget());
    report_host(true);
  }

  void use_status_icon_or_nothing() {
    if (!on_x11()) {
      drop_icon();
      report_host(false);
      return;
    }
    if (status_icon == nullptr) {
      auto picture = pictures.decode(kind, panel_shade());
      if (!picture) {
        app_log().warn("tray: {}", picture.error());
        drop_icon();
        report_host(false);
        return;
      }
      drop_icon();
      auto made = std::make_unique<StatusIcon>(pictures, kind, *picture, tooltip, menu_widget(),
                                               on_click, [this] { report_status_icon_host(); });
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

  void host_changed(bool watcher_present) {
    if (watcher_present) {
      watcher_appeared();
      return;
    }
    if (status_icon == nullptr) drop_icon();  // An indicator without its host.
    use_status_icon_or_nothing();
  }
};

GtkTray::GtkTray(std::unique_ptr<State> state) : state_(std::move(state)) {}

GtkTray::~GtkTray() {
  remove();
}

std::expected<std::unique_ptr<GtkTray>, std::string> GtkTray::create(MenuHandler on_menu,
                                                                     ClickHandler on_click,
                                                                     HostHandler on_host) {
  auto pictures = TrayPictures::read();
  if (!pictures) return std::unexpected(pictures.error());
  // A broken picture fails the start rather than a later switch of hosts.
  auto start = pictures->decode(std::nullopt);
  if (!start) return std::unexpected(start.error());
  g_object_unref(*start);

  auto tray = std::unique_ptr<GtkTray>(new GtkTray(std::make_unique<State>(
      std::move(on_menu), std::move(on_click), std::move(on_host), std::move(*pictures))));
  // The bus is asked in the background; the answer, and every later change of the host's
  // presence, arrives through the main loop.
  State* state = tray->state_.get();
  state->watch =
      std::make_unique<TrayHostWatch>([state](bool present) { state->host_changed(present); });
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
  s.watch.reset();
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
