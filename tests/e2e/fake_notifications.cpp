// A stand-in for the desktop's notification service, for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus and prints one JSON line per event on stdout:
//   {"event":"ready"}
//   {"event":"notify","id":N,"replaces_id":N,"app_name":"…","app_icon":"…","summary":"…",
//    "body":"…","actions":["default","…"],"hints":["desktop-entry",…],"timeout":-1}
// Line commands on stdin:
//   invoke ID ACTION   emits ActionInvoked(ID, ACTION), as a click on the notification does
#include <cstdio>
#include <string>

#include "support/fake_bus_service.hpp"

namespace {

using namespace kova::testing::fake_bus;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct Service {
  GDBusConnection* bus = nullptr;
  guint32 last_id = 0;
};

std::string notify_event(guint32 id, guint32 replaces, const char* app_name, const char* icon,
                         const char* summary, const char* body, GVariant* actions, GVariant* hints,
                         gint32 timeout) {
  std::string out = "{\"event\":\"notify\",\"id\":" + std::to_string(id) +
                    ",\"replaces_id\":" + std::to_string(replaces) +
                    ",\"app_name\":" + json_string(app_name) +
                    ",\"app_icon\":" + json_string(icon) + ",\"summary\":" + json_string(summary) +
                    ",\"body\":" + json_string(body) + ",\"actions\":[";
  for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
    const char* action = nullptr;
    g_variant_get_child(actions, i, "&s", &action);
    out += (i > 0 ? "," : "") + json_string(action);
  }
  out += "],\"hints\":[";
  for (gsize i = 0; i < g_variant_n_children(hints); ++i) {
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get_child(hints, i, "{&sv}", &key, &value);
    out += (i > 0 ? "," : "") + json_string(key);
    g_variant_unref(value);
  }
  return out + "],\"timeout\":" + std::to_string(timeout) + "}";
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto& s = *static_cast<Service*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const char* app_name = nullptr;
    guint32 replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    const guint32 id = replaces != 0 ? replaces : ++s.last_id;
    print_line(notify_event(id, replaces, app_name, icon, summary, body, actions, hints, timeout));
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "kova", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void run_command(Service& s, const std::string& command) {
  unsigned id = 0;
  char action[128] = {};
  if (std::sscanf(command.c_str(), "invoke %u %127s", &id, action) == 2) {
    g_dbus_connection_emit_signal(s.bus, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, action), nullptr);
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
    print_line("{\"event\":\"invoked\",\"id\":" + std::to_string(id) + "}");
  } else {
    print_line("{\"error\":\"unknown command\"}");
  }
}

}  // namespace

int main() {
  Service s;
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  s.bus = serve(kIntrospection, kPath, "org.freedesktop.Notifications", &vtable, &s);
  if (s.bus == nullptr) return 1;
  run([&s](const std::string& command) { run_command(s, command); });
  return 0;
}
