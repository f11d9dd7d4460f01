#include "shell/gtk/single_instance.hpp"

#include <gio/gio.h>

#include "log/log.hpp"

namespace kova::gtk {
namespace {

constexpr std::string_view kIdPrefix = "io.kovalix.desktop.Agent_";
constexpr std::size_t kIdHashDigits = 32;  // 128 bits of the path's SHA-256.

}  // namespace

std::string instance_id(std::string_view socket_path) {
  // Element characters are limited to [A-Za-z0-9_-]; a hash of the path fits any path.
  char* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(socket_path.data()), socket_path.size());
  std::string id = std::string(kIdPrefix) + std::string(digest, kIdHashDigits);
  g_free(digest);
  return id;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(std::string_view socket_path, bool hidden) {
  auto instance = std::unique_ptr<SingleInstance>(new SingleInstance);
  const std::string id = instance_id(socket_path);
  GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  instance->application_ = application;
  g_signal_connect(application, "activate", G_CALLBACK(&SingleInstance::on_activate),
                   instance.get());

  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    app_log().info("running without the one-program check: {}",
                   error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    instance->role_ = Role::Alone;
    return instance;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (bus == nullptr) {
    // GLib carries on without the bus: each start then runs on its own.
    app_log().info("no session bus: this start runs on its own");
    instance->role_ = Role::Alone;
    return instance;
  }
  if (!g_application_get_is_remote(application)) {
    instance->role_ = Role::Primary;
    return instance;
  }
  instance->role_ = Role::HandedOver;
  if (!hidden) {
    // Sent without waiting for the answer; the flush makes sure it has left before the end.
    g_application_activate(application);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return instance;
}

SingleInstance::~SingleInstance() {
  if (application_ != nullptr) {
    g_signal_handlers_disconnect_by_data(application_, this);
    g_object_unref(application_);
  }
}

void SingleInstance::on_activate(void*, void* self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->on_show_) instance->on_show_();
}

}  // namespace kova::gtk
