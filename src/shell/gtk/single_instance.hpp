// One program per user and agent socket: the first start owns a name on the session bus that
// is derived from the socket path; a later start for the same path hands over to it and ends.
// Without a session bus every start runs on its own. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kova::gtk {

// The application id for one agent socket path, e.g. "io.kovalix.desktop.Agent_4f1c…".
std::string instance_id(std::string_view socket_path);

class SingleInstance {
 public:
  enum class Role {
    Primary,       // This program owns the name; later starts reach it.
    HandedOver,    // Another program owns it and was asked to show its window (unless hidden).
    Unresponsive,  // Another program owns it but did not answer within a few seconds (stopped
                   // or hung): this start must not run beside it.
    Alone,         // No session bus: nothing to hand over to.
  };

  // Claims the name for `socket_path`. With Role::HandedOver the caller ends with status 0;
  // `hidden` (a start-hidden request) then leaves the running program as it is. With
  // Role::Unresponsive it ends with a non-zero status. Waits at most a few seconds.
  static std::unique_ptr<SingleInstance> claim(std::string_view socket_path, bool hidden);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // Runs `fn` on the UI thread for each later start that asks for the window.
  void on_show_request(std::function<void()> fn) { on_show_ = std::move(fn); }

 private:
  SingleInstance() = default;
  static void on_activate(void* application, void* self);

  void* application_ = nullptr;  // GApplication
  Role role_ = Role::Alone;
  std::function<void()> on_show_;
};

}  // namespace kova::gtk
