#include "shell/gtk/notifier_gtk.hpp"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "records/text.hpp"
#include "shell/gtk/gerror_text.hpp"

namespace kova::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Kova";
constexpr const char* kDesktopEntry = "io.kovalix.desktop";
constexpr const char* kDefaultAction = "default";
// No deadline on the service's answer: it carries the id through which the notification's
// click is recognised and the next one replaces it, and a busy service may give it late. A
// service that leaves the bus ends the call with an error from the bus.
constexpr int kNoTimeout = G_MAXINT;
constexpr int kImageSize = 48;

// The picture as the service's "image-data" hint, (iiibiiay): width, height, row stride, alpha,
// bits per sample, channels, pixels.
GVariant* image_data_of(const char* icon_name) {
  GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), icon_name, kImageSize,
                                               GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (pixbuf == nullptr) return nullptr;
  GBytes* pixels = gdk_pixbuf_read_pixel_bytes(pixbuf);
  GVariant* data =
      g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                    gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf),
                    gdk_pixbuf_get_bits_per_sample(pixbuf), gdk_pixbuf_get_n_channels(pixbuf),
                    g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, pixels, TRUE));
  g_bytes_unref(pixels);
  g_object_unref(pixbuf);
  return g_variant_ref_sink(data);
}

}  // namespace

GtkNotifier::GtkNotifier(DefaultActionHandler on_default_action, const char* icon_name)
    : on_default_action_(std::move(on_default_action)),
      icon_name_(icon_name),
      cancellable_(g_cancellable_new()),
      icon_data_(image_data_of(icon_name)) {}

GtkNotifier::~GtkNotifier() {
  // Replies still on their way find the call cancelled and leave this object alone.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (bus_ != nullptr) {
    if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
    g_object_unref(bus_);
  }
  if (icon_data_ != nullptr) g_variant_unref(icon_data_);
}

// The session bus connection is shared with the tray, which opened it at start, so this
// returns at once.
bool GtkNotifier::connect() {
  if (bus_ != nullptr) return true;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    app_log().debug("notification not shown: no session bus: {}",
                    text::escape_for_log(gerror_text(error)));
    g_clear_error(&error);
    return false;
  }
  // Only the service's own signals: the bus resolves the well-known name to its owner.
  action_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &GtkNotifier::on_action_invoked, this, nullptr);
  return true;
}

void GtkNotifier::show(const DesktopNotification& notification) {
  if (!connect()) return;
  // While the service has not answered, the id to replace is not known yet: the newest
  // notification waits for the answer and then replaces the one shown.
  if (in_flight_) {
    waiting_ = notification;
    return;
  }
  send(notification);
}

void GtkNotifier::send(const DesktopNotification& notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The default action is what a click on the notification itself does; its label is not
  // shown by most desktops.
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Open Kova");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  if (icon_data_ != nullptr) g_variant_builder_add(&hints, "{sv}", "image-data", icon_data_);
  in_flight_ = true;
  g_dbus_connection_call(
      bus_, kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", kAppName, shown_id_, icon_name_,
                    notification.summary.c_str(), notification.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNoTimeout, cancellable_,
      &GtkNotifier::on_notify_reply, this);
}

void GtkNotifier::on_notify_reply(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The notifier is gone.
    g_error_free(error);
    return;
  }
  auto& notifier = *static_cast<GtkNotifier*>(self);
  notifier.in_flight_ = false;
  if (reply == nullptr) {
    // The service's text is outside text: escaped, it cannot forge a line of the log.
    app_log().debug("notification not shown: {}", text::escape_for_log(gerror_text(error)));
    g_error_free(error);
  } else {
    g_variant_get(reply, "(u)", &notifier.shown_id_);
    g_variant_unref(reply);
  }
  if (notifier.waiting_) notifier.send(*std::exchange(notifier.waiting_, std::nullopt));
}

void GtkNotifier::on_action_invoked(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GVariant* params, gpointer self) {
  auto& notifier = *static_cast<GtkNotifier*>(self);
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const char* action = nullptr;
  g_variant_get(params, "(u&s)", &id, &action);
  // Other programs' notifications share the signal.
  if (id == 0 || id != notifier.shown_id_ || std::string_view(action) != kDefaultAction) return;
  notifier.on_default_action_();
}

}  // namespace kova::gtk
