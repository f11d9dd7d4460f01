/*
 * Turns the session bus's appeared and vanished callbacks for one name into a single true or false
 * call. The callbacks get this object's address as their data, so the destructor ends the watch
 * before on_change_ is destroyed.
 */
#include "shell/gtk/tray_host_watch.hpp"

#include <utility>

namespace kova::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace

TrayHostWatch::TrayHostWatch(std::function<void(bool present)> on_change)
    : on_change_(std::move(on_change)) {
  watch_ =
      g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                       &TrayHostWatch::on_appeared, &TrayHostWatch::on_vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  g_bus_unwatch_name(watch_);
}

void TrayHostWatch::on_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<TrayHostWatch*>(self)->on_change_(true);
}

void TrayHostWatch::on_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<TrayHostWatch*>(self)->on_change_(false);
}

}  // namespace kova::gtk
