// What the tests' stand-in D-Bus services share: one owned name and object on the session bus,
// JSON lines on stdout for the test to read, and line commands from stdin. A service prints
// {"event":"ready"} once its name is taken, {"error":"…"} when something fails, and ends when
// stdin closes (the test is over).
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kova::testing::fake_bus {

inline std::string json_string(const char* text) {
  std::string out = "\"";
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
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

inline void print_line(const std::string& json) {
  std::printf("%s\n", json.c_str());
  std::fflush(stdout);
}

// Prints the error as {"error":"…"} and frees it.
inline void print_error(GError* error) {
  print_line("{\"error\":" + json_string(error != nullptr ? error->message : "unknown") + "}");
  if (error != nullptr) g_error_free(error);
}

// Connects to the session bus, exports the first interface of `introspection` at `path` and
// takes `name` (never queued behind another owner). Prints the ready line, or an error line and
// returns nullptr.
inline GDBusConnection* serve(const char* introspection, const char* path, const char* name,
                              const GDBusInterfaceVTable* vtable, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    print_error(error);
    return nullptr;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  if (g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, data, nullptr,
                                        &error) == 0) {
    print_error(error);
    return nullptr;
  }
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4U /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (owned == nullptr) {
    print_error(error);
    return nullptr;
  }
  guint result = 0;
  g_variant_get(owned, "(u)", &result);
  g_variant_unref(owned);
  if (result != 1 /* PRIMARY_OWNER */) {
    print_line(
        "{\"error\":" + json_string((std::string("the name ") + name + " is taken").c_str()) + "}");
    return nullptr;
  }
  print_line("{\"event\":\"ready\"}");
  return bus;
}

// Runs the main loop forever; with a line handler, it is fed each line of stdin and the
// process ends when stdin closes.
inline void run(std::function<void(const std::string&)> on_line = {}) {
  struct Reader {
    std::function<void(const std::string&)> on_line;
    std::string pending;  // stdin bytes not yet ending in a newline
  };
  if (on_line) {
    // Lives as long as the process, as the main loop does.
    auto* reader = new Reader{.on_line = std::move(on_line), .pending = {}};
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(in, nullptr, nullptr);
    g_io_channel_set_buffered(in, FALSE);
    g_io_add_watch(
        in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](GIOChannel* channel, GIOCondition condition, gpointer data) -> gboolean {
          auto& reader = *static_cast<Reader*>(data);
          char buf[256];
          gsize got = 0;
          if ((condition & G_IO_IN) != 0 &&
              g_io_channel_read_chars(channel, buf, sizeof buf, &got, nullptr) ==
                  G_IO_STATUS_NORMAL) {
            reader.pending.append(buf, got);
            for (std::size_t end; (end = reader.pending.find('\n')) != std::string::npos;) {
              const std::string line = reader.pending.substr(0, end);
              reader.pending.erase(0, end + 1);
              reader.on_line(line);
            }
            return TRUE;
          }
          std::exit(0);  // stdin closed: the test is over.
        },
        reader);
  }
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}

}  // namespace kova::testing::fake_bus
