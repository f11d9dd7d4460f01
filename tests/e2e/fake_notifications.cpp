// A stand-in for the desktop's notification service, for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus and prints one JSON line per event on stdout:
//   {"event":"ready"}
//   {"event":"notify","id":N,"replaces_id":N,"app_name":"…","app_icon":"…","summary":"…",
//    "body":"…","actions":["default","…"],"hints":["desktop-entry",…],"timeout":-1}
// Line commands on stdin:
//   invoke ID ACTION   emits ActionInvoked(ID, ACTION), as a click on the notification does
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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
  std::string line;  // stdin bytes not yet ending in a newline
};

std::string json_string(const char* text) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

void print(const std::string& json) {
  std::printf("%s\n", json.c_str());
  std::fflush(stdout);
}

std::string notify_event(guint32 id, guint32 replaces, const char* app_name, const char* icon,
                         const char* summary, const char* body, GVariant* actions,
                         GVariant* hints, gint32 timeout) {
  std::string out = "{\"event\":\"notify\",\"id\":" + std::to_string(id) +
                    ",\"replaces_id\":" + std::to_string(replaces) +
                    ",\"app_name\":" + json_string(app_name) + ",\"app_icon\":" + json_string(icon) +
                    ",\"summary\":" + json_string(summary) + ",\"body\":" + json_string(body) +
                    ",\"actions\":[";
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
    print(notify_event(id, replaces, app_name, icon, summary, body, actions, hints, timeout));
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
    print("{\"event\":\"invoked\",\"id\":" + std::to_string(id) + "}");
  } else {
    print("{\"error\":\"unknown command\"}");
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto& s = *static_cast<Service*>(data);
  char buf[256];
  gsize got = 0;
  if ((condition & G_IO_IN) &&
      g_io_channel_read_chars(channel, buf, sizeof buf, &got, nullptr) == G_IO_STATUS_NORMAL) {
    s.line.append(buf, got);
    for (std::size_t end; (end = s.line.find('\n')) != std::string::npos;) {
      const std::string command = s.line.substr(0, end);
      s.line.erase(0, end + 1);
      run_command(s, command);
    }
    return TRUE;
  }
  std::exit(0);  // stdin closed: the test is over.
}

}  // namespace

int main() {
  Service s;
  GError* error = nullptr;
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (s.bus == nullptr) {
    print("{\"error\":" + json_string(error->message) + "}");
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  if (!g_dbus_connection_register_object(s.bus, kPath, node->interfaces[0], &vtable, &s, nullptr,
                                         &error)) {
    print("{\"error\":" + json_string(error->message) + "}");
    return 1;
  }
  GVariant* owned = g_dbus_connection_call_sync(
      s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (owned == nullptr) {
    print("{\"error\":" + json_string(error->message) + "}");
    return 1;
  }
  guint result = 0;
  g_variant_get(owned, "(u)", &result);
  g_variant_unref(owned);
  if (result != 1 /* PRIMARY_OWNER */) {
    print("{\"error\":\"the notification service name is taken\"}");
    return 1;
  }
  print("{\"event\":\"ready\"}");

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(in, nullptr, nullptr);
  g_io_channel_set_buffered(in, FALSE);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &s);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
