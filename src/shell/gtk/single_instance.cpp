#include "shell/gtk/single_instance.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log/log.hpp"
#include "records/text.hpp"
#include "shell/gtk/gerror_text.hpp"

namespace kova::gtk {
namespace {

constexpr std::string_view kIdPrefix = "io.kovalix.desktop.Agent_";
constexpr std::size_t kIdHashDigits = 32;  // 128 bits of the path's SHA-256.
// How long a later start waits for the running program's answer. It answers from its main loop,
// which nothing holds for long; one that is stopped or hung never answers.
constexpr std::chrono::seconds kAnswerWait{5};

// Cancels `cancellable` when `kAnswerWait` passes before the destructor runs. Registering waits
// for the bus in the calling thread, so the clock runs on a thread of its own.
class CancelAfterWait {
 public:
  explicit CancelAfterWait(GCancellable* cancellable)
      : thread_([this, cancellable](const std::stop_token& stop) {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, stop, kAnswerWait, [] { return false; })) {
            if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
          }
        }) {}
  ~CancelAfterWait() {
    thread_.request_stop();  // Wakes the wait; the jthread joins.
  }
  CancelAfterWait(const CancelAfterWait&) = delete;
  CancelAfterWait& operator=(const CancelAfterWait&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any done_;
  std::jthread thread_;  // Last: it starts once the members it uses exist.
};

// The running program holds the name but gave no answer in time.
bool no_answer(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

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
  // A later start asks the running program for its actions and waits for the answer. Without
  // one the name is still held: running on would make two programs once the first one wakes.
  GCancellable* cancellable = g_cancellable_new();
  bool registered = false;
  {
    const CancelAfterWait wait(cancellable);
    registered = g_application_register(application, cancellable, &error) != FALSE;
  }
  g_object_unref(cancellable);
  if (!registered) {
    instance->role_ = no_answer(error) ? Role::Unresponsive : Role::Alone;
    if (instance->role_ == Role::Alone) {
      app_log().info("running without the one-program check: {}",
                     text::escape_for_log(gerror_text(error)));
    }
    if (error != nullptr) g_error_free(error);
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
