// A stand-in for the desktop's notification service, for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus and prints one JSON line per event on stdout:
//   {"event":"ready"}
//   {"event":"notify","id":N,"replaces_id":N,"app_name":"…","app_icon":"…","summary":"…",
//    "body":"…","actions":["default","…"],"hints":["desktop-entry",…],"timeout":-1}
//   {"event":"answered","id":N}      when the answer to a Notify call leaves
// Line commands on stdin:
//   invoke ID ACTION   emits ActionInvoked(ID, ACTION), as a click on the notification does
//   delay MS           answers each later Notify call MS milliseconds after it came, as a busy
//                      service does
//   fail TEXT          answers the next Notify call with an error of that text ("\n" and
//                      "\e" in it stand for a newline and an escape)
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "support/fake_bus_service.hpp"

namespace {

using namespace kova::testing::fake_bus;

// GDBus checks incoming calls against this description before on_method() runs, so the argument
// types here and the format strings there must change together.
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

// Lives in main() and is shared: run_command() sets the delay and the failure, on_method() reads
// them for the calls that follow.
struct Service {
  GDBusConnection* bus = nullptr;
  // Raised before use, so the first id is 1; 0 stays free to mean "replaces nothing".
  guint32 last_id = 0;
  guint delay_ms = 0;
  std::optional<std::string> failure;  // The next Notify's error text.
};

// One Notify answer, sent now or after the service's delay.
struct Answer {
  // Answering uses up the invocation, so each one must be answered exactly once.
  GDBusMethodInvocation* invocation;
  guint32 id;
  // Runs either as a direct call or as a timeout callback. It frees the answer itself, and
  // G_SOURCE_REMOVE keeps the timer from firing again on the freed memory.
  static gboolean send(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    g_dbus_method_invocation_return_value(answer->invocation, g_variant_new("(u)", answer->id));
    print_line("{\"event\":\"answered\",\"id\":" + std::to_string(answer->id) + "}");
    delete answer;
    return G_SOURCE_REMOVE;
  }
};

// Each two-character sequence shrinks to one character, and the search resumes just after it: the
// four characters a, \, n, b become a, newline, b.
std::string unescape(std::string text) {
  for (const auto& [from, to] : {std::pair{"\\n", "\n"}, std::pair{"\\e", "\x1b"}}) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += 1) {
      text.replace(at, 2, to);
    }
  }
  return text;
}

// Builds the JSON by hand, with every string passed through json_string(). Of the hints only the
// keys are printed; their values are dropped.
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
    // The key is borrowed from `hints`, but the value comes as a new reference and has to be
    // released on each turn.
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
    // The "&s" strings point into `params` and are not freed; the two "@" containers are
    // references of our own, released on both ways out.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // Taking the text also clears it, so one "fail" command spoils one call. That call ignores the
    // delay, uses up no id and prints no notify event.
    if (auto failure = std::exchange(s.failure, std::nullopt)) {
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 failure->c_str());
      print_line("{\"event\":\"failed\"}");
      return;
    }
    // A replacement keeps the id it names and leaves the counter alone: after new notifications 1
    // and 2, replacing 1 answers 1, and the next new one gets 3.
    const guint32 id = replaces != 0 ? replaces : ++s.last_id;
    // Printed before the answer is sent or scheduled, so a test can see the notification while its
    // caller is still waiting.
    print_line(notify_event(id, replaces, app_name, icon, summary, body, actions, hints, timeout));
    g_variant_unref(actions);
    g_variant_unref(hints);
    auto* answer = new Answer{invocation, id};
    if (s.delay_ms == 0) {
      Answer::send(answer);
    } else {
      // The delay is fixed when the call arrives; a later "delay" command does not move answers
      // already scheduled.
      g_timeout_add(s.delay_ms, &Answer::send, answer);
    }
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "kova", "1", "1.2"));
  } else {
    // CloseNotification ends here: it gets an empty reply, and no NotificationClosed signal is
    // emitted.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Prints one line for every command, which tells the test that it has been handled.
void run_command(Service& s, const std::string& command) {
  unsigned id = 0;
  char action[128] = {};
  unsigned delay = 0;
  if (command.starts_with("fail ")) {
    s.failure = unescape(command.substr(5));
    print_line("{\"event\":\"will-fail\"}");
  } else if (std::sscanf(command.c_str(), "delay %u", &delay) == 1) {
    s.delay_ms = delay;
    print_line("{\"event\":\"delay\",\"ms\":" + std::to_string(delay) + "}");
  } else if (std::sscanf(command.c_str(), "invoke %u %127s", &id, action) == 2) {
    g_dbus_connection_emit_signal(s.bus, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, action), nullptr);
    // Flushed first, so the signal has left this process by the time "invoked" is printed.
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
    print_line("{\"event\":\"invoked\",\"id\":" + std::to_string(id) + "}");
  } else {
    print_line("{\"error\":\"unknown command\"}");
  }
}

}  // namespace

int main() {
  // The method handler and the command callback both hold its address, so it must outlive them.
  Service s;
  // The interface declares no properties, so the getter and setter stay null.
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  s.bus = serve(kIntrospection, kPath, "org.freedesktop.Notifications", &vtable, &s);
  if (s.bus == nullptr) return 1;
  run([&s](const std::string& command) { run_command(s, command); });
  return 0;
}
