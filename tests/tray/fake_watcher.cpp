// A stand-in for the desktop's StatusNotifier host, for the tray tests: owns
// org.kde.StatusNotifierWatcher on the session bus, records the item that registers, and
// answers line commands on stdin with one JSON line each on stdout:
//   item         the registered item's properties (org.kde.StatusNotifierItem)
//   layout       its menu (com.canonical.dbusmenu GetLayout(0, -1, []))
//   click ID     sends Event(ID, "clicked", <int32 0>, 0) to menu item ID
//   clicks N A B sends N such clicks without waiting, to items A and B in turn, the last to B,
//                as any program on the bus can; replies once the last one was answered
// Events are printed as they happen: {"event":"ready"}, {"event":"registered",...}.
// With --serve it ignores stdin and runs until it is ended or its bus goes away: a tray host
// for tests that only need one to be there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_bus_service.hpp"

namespace {

using namespace kova::testing::fake_bus;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Watcher {
  GDBusConnection* bus = nullptr;
  std::string item_bus;
  std::string item_path;
};

// Any GVariant as JSON: dictionaries become objects, tuples and arrays become arrays, variants
// are unwrapped, byte arrays (icon pixels) become their length.
std::string to_json(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    std::string out = to_json(inner);
    g_variant_unref(inner);
    return out;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
    return g_variant_get_boolean(v) ? "true" : "false";
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH) ||
      g_variant_is_of_type(v, G_VARIANT_TYPE_SIGNATURE)) {
    return json_string(g_variant_get_string(v, nullptr));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) {
    return std::to_string(g_variant_n_children(v));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    return std::to_string(g_variant_get_uint32(v));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return std::to_string(g_variant_get_int64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) {
    return std::to_string(g_variant_get_uint64(v));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE)) return std::to_string(g_variant_get_byte(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
    return std::to_string(g_variant_get_double(v));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("a{s*}"))) {
    std::string out = "{";
    GVariantIter iter;
    g_variant_iter_init(&iter, v);
    const char* key = nullptr;
    GVariant* value = nullptr;
    bool first = true;
    while (g_variant_iter_next(&iter, "{&s@*}", &key, &value)) {
      if (!first) out += ',';
      first = false;
      out += json_string(key) + ":" + to_json(value);
      g_variant_unref(value);
    }
    return out + "}";
  }
  if (g_variant_is_container(v)) {
    std::string out = "[";
    const gsize n = g_variant_n_children(v);
    for (gsize i = 0; i < n; ++i) {
      GVariant* child = g_variant_get_child_value(v, i);
      if (i > 0) out += ',';
      out += to_json(child);
      g_variant_unref(child);
    }
    return out + "]";
  }
  return "null";
}

GVariant* call(Watcher& w, const char* path, const char* iface, const char* method, GVariant* args,
               GError** error) {
  return g_dbus_connection_call_sync(w.bus, w.item_bus.c_str(), path, iface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
}

void run_command(Watcher& w, const std::string& command) {
  if (w.item_bus.empty()) {
    print_line("{\"error\":\"no item registered\"}");
    return;
  }
  GError* error = nullptr;
  if (command == "item") {
    GVariant* props = call(w, w.item_path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error);
    if (!props) return print_error(error);
    GVariant* dict = g_variant_get_child_value(props, 0);
    print_line(to_json(dict));
    g_variant_unref(dict);
    g_variant_unref(props);
    return;
  }
  // The menu's object path is one of the item's properties.
  GVariant* menu_prop = call(w, w.item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), &error);
  if (!menu_prop) return print_error(error);
  GVariant* boxed = g_variant_get_child_value(menu_prop, 0);
  GVariant* path_value = g_variant_get_variant(boxed);
  const std::string menu_path = g_variant_get_string(path_value, nullptr);
  g_variant_unref(path_value);
  g_variant_unref(boxed);
  g_variant_unref(menu_prop);

  if (command == "layout") {
    const char* no_props[] = {nullptr};
    GVariant* layout = call(w, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, no_props), &error);
    if (!layout) return print_error(error);
    print_line(to_json(layout));
    g_variant_unref(layout);
  } else if (command.starts_with("click ")) {
    const int id = std::atoi(command.c_str() + 6);
    GVariant* done =
        call(w, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
    if (!done) return print_error(error);
    g_variant_unref(done);
    print_line("{\"ok\":true}");
  } else if (command.starts_with("clicks ")) {
    int count = 0;
    int first = 0;
    int second = 0;
    if (std::sscanf(command.c_str(), "clicks %d %d %d", &count, &first, &second) != 3 ||
        count < 1) {
      return print_line("{\"error\":\"usage: clicks N A B\"}");
    }
    // All but the last without waiting for their answers; the bus keeps them in order.
    for (int i = count - 1; i > 0; --i) {
      g_dbus_connection_call(w.bus, w.item_bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                             "Event",
                             g_variant_new("(isvu)", i % 2 == 0 ? second : first, "clicked",
                                           g_variant_new_int32(0), 0u),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    GVariant* done =
        call(w, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", second, "clicked", g_variant_new_int32(0), 0u), &error);
    if (!done) return print_error(error);
    g_variant_unref(done);
    print_line("{\"ok\":true}");
  } else {
    print_line("{\"error\":\"unknown command\"}");
  }
}

void on_method(GDBusConnection* bus, const char* sender, const char*, const char*,
               const char* method, GVariant* params, GDBusMethodInvocation* invocation,
               gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // Items register either by object path (then the sender is the bus name) or by bus name.
    if (service[0] == '/') {
      w.item_bus = sender;
      w.item_path = service;
    } else {
      w.item_bus = service;
      w.item_path = "/StatusNotifierItem";
    }
    const std::string id = w.item_bus + w.item_path;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", id.c_str()), nullptr);
    print_line("{\"event\":\"registered\",\"bus\":" + json_string(w.item_bus.c_str()) +
               ",\"path\":" + json_string(w.item_path.c_str()) + "}");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError**, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  const std::string property = name;
  if (property == "RegisteredStatusNotifierItems") {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (!w.item_bus.empty()) {
      g_variant_builder_add(&items, "s", (w.item_bus + w.item_path).c_str());
    }
    return g_variant_builder_end(&items);
  }
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve_only = argc > 1 && std::string(argv[1]) == "--serve";
  Watcher w;
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  w.bus =
      serve(kIntrospection, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &vtable, &w);
  if (w.bus == nullptr) return 1;
  if (serve_only) {
    run();
  } else {
    run([&w](const std::string& command) { run_command(w, command); });
  }
  return 0;
}
