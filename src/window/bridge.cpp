#include "window/bridge.hpp"

#include <fmt/format.h>
#include <jsc/jsc.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "log/log.hpp"
#include "records/escape.hpp"
#include "records/text.hpp"
#include "shell/gtk/gerror_text.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/post_idle.hpp"

namespace kova::window {
namespace {

using gtk::is_page_uri;
using gtk::post_idle;

// A floating string variant of `text`. A payload is megabytes for a large network: text that is
// already valid UTF-8 without NULs, as every payload we encode is, is copied once and handed
// over as it is, checked here by the fast validator instead of again by GLib. Other text has its
// invalid sequences replaced and ends at its first NUL, as a C string does.
GVariant* string_variant(std::string_view text) {
  if (!text::is_utf8(text) || text.find('\0') != std::string_view::npos) {
    const std::string repaired = utf8_lossy(text);
    return g_variant_new_take_string(g_strndup(repaired.data(), repaired.size()));
  }
  // A serialised string is its bytes and a terminating NUL.
  auto* bytes = static_cast<char*>(g_malloc(text.size() + 1));
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
  GBytes* owned = g_bytes_new_take(bytes, text.size() + 1);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, owned, TRUE);
  g_bytes_unref(owned);
  return variant;
}

// One page call waiting for its answer. The answer may come from any thread; WebKit is only
// touched on the UI thread. Whoever takes `reply` first answers; an owner that disappears
// without answering rejects the call, so the page's promise always settles.
class PendingCall {
 public:
  PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (WebKitScriptMessageReply* reply = reply_.exchange(nullptr)) {
      post(reply, context_, std::unexpected(std::string("the call was dropped")));
    } else {
      post_unref(context_);
    }
  }

  void answer(CallOutcome outcome) {
    WebKitScriptMessageReply* reply = reply_.exchange(nullptr);
    if (reply == nullptr) return;  // Answered already.
    post(reply, JSC_CONTEXT(g_object_ref(context_)), std::move(outcome));
  }

 private:
  struct Delivery {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    CallOutcome outcome;
  };

  static void deliver(Delivery& d) {
    if (d.outcome) {
      JSCValue* value = jsc_value_new_string(d.context, d.outcome->c_str());
      webkit_script_message_reply_return_value(d.reply, value);
      g_object_unref(value);
    } else {
      // Error texts travel as C strings; an embedded NUL would cut them short.
      const std::string text =
          text::escape(d.outcome.error(), text::Unsafe::Nul, text::Shown::Escape);
      webkit_script_message_reply_return_error_message(d.reply, text.c_str());
    }
    webkit_script_message_reply_unref(d.reply);
    g_object_unref(d.context);
  }

  // On the UI thread inside the main loop the answer goes out at once; elsewhere it is queued
  // onto the UI thread.
  static void post(WebKitScriptMessageReply* reply, JSCContext* context, CallOutcome outcome) {
    auto delivery = std::make_unique<Delivery>(Delivery{reply, context, std::move(outcome)});
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver(*delivery);
      return;
    }
    post_idle([delivery = std::move(delivery)] { deliver(*delivery); });
  }

  static void post_unref(JSCContext* context) {
    if (g_main_context_is_owner(g_main_context_default())) {
      g_object_unref(context);
      return;
    }
    post_idle([context] { g_object_unref(context); });
  }

  std::atomic<WebKitScriptMessageReply*> reply_;
  JSCContext* context_;
};

struct BridgeData {
  WebKitWebView* view;
  const CallHandler* handler;
};

// The bytes of a JS string, NULs included.
std::string string_bytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* data = static_cast<BridgeData*>(user_data);
  JSCContext* context = jsc_value_get_context(message);
  auto call = std::make_shared<PendingCall>(reply, context);
  auto reject = [&call](std::string text) { call->answer(std::unexpected(std::move(text))); };

  // WebKitGTK does not say which frame sent a message. The navigation lock keeps every frame
  // on our origin, so checking what the view shows is what is left to check here.
  if (!is_page_uri(webkit_web_view_get_uri(data->view))) {
    app_log().warn("bridge: refusing a call from outside the page");
    reject("calls are accepted only from the Kova page");
    return TRUE;
  }
  if (!jsc_value_is_object(message)) {
    reject("invalid call: expected an object {cmd, args}");
    return TRUE;
  }
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  const bool cmd_is_string = jsc_value_is_string(cmd);
  const std::string name = cmd_is_string ? string_bytes(cmd) : std::string();
  g_object_unref(cmd);
  if (!cmd_is_string) {
    reject("invalid call: `cmd` must be a string");
    return TRUE;
  }

  JSCValue* args = jsc_value_object_get_property(message, "args");
  std::string args_json = "{}";  // Commands without arguments may leave them out.
  if (!jsc_value_is_undefined(args)) {
    char* json = jsc_value_to_json(args, 0);
    if (json == nullptr) {
      jsc_context_clear_exception(context);
      g_object_unref(args);
      reject(fmt::format("invalid arguments for command `{}`: not representable as JSON", name));
      return TRUE;
    }
    args_json = json;
    g_free(json);
  }
  g_object_unref(args);

  CallReply answer = [call](CallOutcome outcome) { call->answer(std::move(outcome)); };
  if (!(*data->handler)(name, args_json, answer)) {
    reject(fmt::format("unknown command `{}`", name));
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                    const CallHandler* handler) {
  auto* data = new BridgeData{view, handler};
  // The signal is connected before the handler is registered, so no call is missed.
  g_signal_connect_data(
      manager, "script-message-with-reply-received::kova", G_CALLBACK(on_message), data,
      [](gpointer d, GClosure*) { delete static_cast<BridgeData*>(d); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kova", nullptr);
}

void emit_page_event(WebKitWebView* view, std::string_view name, std::string_view json,
                     std::optional<std::uint64_t> serial) {
  // The function body is one of two fixed texts, so the engine compiles each once; the payload
  // travels as an argument, never as script source to be parsed (a status with many peers every
  // two seconds would otherwise keep the script compiler busy). Events that arrive before the
  // page's script has run wait in __kova_early, in order, for the script to pick them up. A page
  // whose script never runs must not gather every status of the day there: an event replaces a
  // waiting one of its name, and a status sent whole also the counters laid over an older one,
  // so what waits is the start events and the newest status.
  static constexpr std::string_view kBody =
      "if (window.__kova_emit) window.__kova_emit(name, payload);"
      " else { const q = (window.__kova_early || []).filter((e) => e[0] !== name &&"
      " !(name === 'status' && e[0] === 'status_counters'));"
      " q.push([name, payload]); window.__kova_early = q; }";
  static constexpr std::string_view kNumberedBody =
      "if (window.__kova_emit) window.__kova_emit(name, payload, serial);"
      " else { const q = (window.__kova_early || []).filter((e) => e[0] !== name &&"
      " !(name === 'status' && e[0] === 'status_counters'));"
      " q.push([name, payload, serial]); window.__kova_early = q; }";
  const std::string_view body = serial ? kNumberedBody : kBody;
  const std::string name_text = utf8_lossy(name);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name_text.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", string_variant(json));
  // A script number is a double: exact for every serial a program run reaches.
  if (serial) {
    g_variant_builder_add(&arguments, "{sv}", "serial",
                          g_variant_new_double(static_cast<double>(*serial)));
  }
  // The builder hands back a floating reference that the call does not sink: take it here and
  // drop it after the call, or every event leaks its payload.
  GVariant* argument_dict = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), argument_dict, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          app_log().debug("page event not delivered: {}", gtk::gerror_text(error));
          g_error_free(error);
        }
      },
      nullptr);
  g_variant_unref(argument_dict);
}

}  // namespace kova::window
