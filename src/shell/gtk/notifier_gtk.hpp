// Desktop notifications through the notification service on the session bus
// (org.freedesktop.Notifications), called directly: the other ways need an installed desktop
// file and an application object. UI thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/shell.hpp"

namespace kova::gtk {

class GtkNotifier {
 public:
  using DefaultActionHandler = std::function<void()>;

  // `icon_name` is the application icon's theme name; its picture goes along as image data so
  // that it shows also where the icon is not installed.
  GtkNotifier(DefaultActionHandler on_default_action, const char* icon_name);
  ~GtkNotifier();
  GtkNotifier(const GtkNotifier&) = delete;
  GtkNotifier& operator=(const GtkNotifier&) = delete;

  // Sends the notification, replacing the one this program showed before; returns at once.
  // While the service has not answered the one before, only the newest waits for that answer.
  // A desktop without the service shows nothing (one debug line).
  void show(const DesktopNotification& notification);

 private:
  static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer self);
  static void on_action_invoked(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* params, gpointer self);
  bool connect();
  void send(const DesktopNotification& notification);

  DefaultActionHandler on_default_action_;
  const char* icon_name_;  // A constant.
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GVariant* icon_data_ = nullptr;  // "image-data" hint, or null
  guint action_subscription_ = 0;
  guint32 shown_id_ = 0;    // The service's id of the notification now shown; 0 for none.
  bool in_flight_ = false;  // A Notify call waits for its answer.
  std::optional<DesktopNotification> waiting_;  // To send once it has come.
};

}  // namespace kova::gtk
