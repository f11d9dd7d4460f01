// Follows whether a StatusNotifier host is on the session bus (the watcher's name has an owner),
// asked without waiting: the first answer and every later change arrive through the main loop.
// UI thread only.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace kova::gtk {

class TrayHostWatch {
 public:
  // `on_change(true)` when the watcher appears, `on_change(false)` when it vanishes or when
  // there is none at the first answer (also without a session bus). Never after destruction.
  explicit TrayHostWatch(std::function<void(bool present)> on_change);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

 private:
  static void on_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_vanished(GDBusConnection*, const char*, gpointer self);

  std::function<void(bool)> on_change_;
  guint watch_ = 0;
};

}  // namespace kova::gtk
