// The command dispatcher's argument decoding fed arbitrary bytes, for each of the thirteen
// commands. The App runs on a recording FakeShell and an io_context that never runs: task
// commands are spawned but never executed, inline commands run to their end.
//
// Input: byte 0 picks the command, byte 1 how the rest becomes the argument text (as is; as the
// raw content of a string member; as a member's value; wrapped in deep nesting) and which key
// the member gets. Each call must answer exactly as a decoding of its own through CommandArgs
// says: once with that decoding's error, or (inline) once with the command's own refusal of the
// decoded argument or the body's outcome, or (task, arguments fine) not at all until the task
// runs. Every answer is valid UTF-8 on one line.
#include <asio/io_context.hpp>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/settings.hpp"
#include "app/url_check.hpp"
#include "records/records.hpp"
#include "records/text.hpp"
#include "support/app_fixture.hpp"

namespace {

using kova::CommandArgs;
using kova::CommandOutcome;

struct Command {
  std::string_view name;
  bool is_inline;
  std::vector<std::string_view> keys;  // The decoded arguments, in decoding order.
};

const Command kCommands[] = {
    {"get_status", false, {}},
    {"get_info", false, {}},
    {"get_logs", false, {}},
    {"login", false, {"controlUrl", "authKey", "hostname", "force"}},
    {"login_email_start", false, {"controlUrl", "email", "hostname", "force"}},
    {"login_email_verify", false, {"challengeId", "code"}},
    {"logout", false, {}},
    {"get_prefs", false, {}},
    {"set_prefs", false, {"prefs"}},
    {"copy_text", true, {"text"}},
    {"open_url", true, {"url"}},
    {"hide_window", true, {}},
    {"agent_socket_path", true, {}},
    {"get_settings", true, {}},
    {"set_settings", false, {"settings"}},
};

const std::string_view kSocketPath = "/nonexistent/kova-fuzz.sock";

// What the dispatcher must answer before any body runs: the first failing argument's text, or
// nothing when every argument decodes.
std::optional<std::string> expected_decode_error(const Command& command, std::string_view json) {
  auto args = CommandArgs::parse(command.name, json, command.keys);
  if (!args) return args.error();
  for (std::string_view key : command.keys) {
    std::optional<std::string> error;
    if (key == "hostname") {
      if (auto v = args->optional_string(key); !v) error = v.error();
    } else if (key == "force") {
      if (auto v = args->optional_bool(key); !v) error = v.error();
    } else if (key == "prefs") {
      if (auto v = args->required_prefs(key); !v) error = v.error();
    } else if (key == "settings") {
      if (auto v = args->required_settings(key); !v) error = v.error();
    } else {
      if (auto v = args->required_string(key); !v) error = v.error();
    }
    if (error) return error;
  }
  return std::nullopt;
}

// What an inline command refuses among decoded arguments, with its answer: copy_text a text
// holding a NUL (the desktop's clipboard would cut it there), open_url anything but an http or
// https URL.
std::optional<std::string> expected_refusal(const Command& command, std::string_view json) {
  if (command.name != "copy_text" && command.name != "open_url") return std::nullopt;
  const auto args = CommandArgs::parse(command.name, json, command.keys);
  const std::string value = *args->required_string(command.keys[0]);
  if (command.name == "copy_text") {
    if (value.find('\0') == std::string::npos) return std::nullopt;
    return "cannot copy text holding a NUL character";
  }
  if (kova::is_http_url(value)) return std::nullopt;
  return kova::refusing_url_text(value);
}

void check_text(std::string_view text) {
  if (text.empty() || !kova::text::is_utf8(text)) std::abort();
  if (text.find('\n') != std::string_view::npos) std::abort();
}

std::string shape(const Command& command, std::uint8_t mode, std::string_view payload) {
  const std::size_t pick = (mode >> 2) % (command.keys.size() + 1);
  const std::string key =
      pick < command.keys.size() ? std::string(command.keys[pick]) : std::string("extra");
  switch (mode & 3) {
    case 0:
      return std::string(payload);
    case 1:  // Raw bytes inside a string: invalid UTF-8, broken escapes, stray quotes.
      return "{\"" + key + "\":\"" + std::string(payload) + "\"}";
    case 2:
      return "{\"" + key + "\":" + std::string(payload) + "}";
    default: {  // Deep nesting of arrays and objects around the value, up to 4095 levels.
      std::size_t depth = 0;
      if (payload.size() >= 2) {
        depth =
            ((static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1])) &
            0xfff;
        payload.remove_prefix(2);
      }
      const bool objects = depth & 1;
      std::string text = "{\"" + key + "\":";
      for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
      text += payload.empty() ? std::string("1") : std::string(payload);
      for (std::size_t i = 0; i < depth; ++i) text += objects ? '}' : ']';
      return text + "}";
    }
  }
}

void run_one(const Command& command, std::string_view json) {
  // The io_context is never run: spawned tasks are destroyed with it, unexecuted.
  kova::testing::AppFixture fixture{std::string(kSocketPath)};
  kova::testing::FakeShell& shell = fixture.shell;
  kova::App& app = fixture.app;

  const std::optional<std::string> decode_error = expected_decode_error(command, json);
  std::vector<CommandOutcome> outcomes;
  const bool handled = kova::dispatch_command(
      app, command.name, json,
      [&outcomes](CommandOutcome outcome) { outcomes.push_back(std::move(outcome)); });
  if (!handled) std::abort();

  if (decode_error) {
    if (outcomes.size() != 1 || outcomes[0] || outcomes[0].error() != *decode_error) std::abort();
    if (!shell.calls.empty()) std::abort();  // no body ran
    check_text(*decode_error);
    return;
  }
  if (!command.is_inline) {
    if (!outcomes.empty() || !shell.calls.empty()) std::abort();  // spawned, not yet run
    return;
  }
  if (outcomes.size() != 1) std::abort();
  const CommandOutcome& outcome = outcomes[0];
  if (const auto refusal = expected_refusal(command, json)) {
    if (outcome || outcome.error() != *refusal || !shell.calls.empty()) std::abort();
    check_text(*refusal);
    return;
  }
  if (!outcome) std::abort();  // The fake shell's clipboard and opener never fail.
  if (!kova::text::is_utf8(*outcome)) std::abort();
  if (command.name == "agent_socket_path") {
    if (*outcome != kova::json_string(kSocketPath)) std::abort();
  } else if (command.name == "get_settings") {
    // The fixture's settings are the defaults.
    if (*outcome != kova::to_json(kova::Settings{})) std::abort();
  } else if (*outcome != "null") {
    std::abort();
  }
  if (command.name == "copy_text") {
    auto args = CommandArgs::parse(command.name, json, command.keys);
    if (!shell.clipboard || *shell.clipboard != *args->required_string("text")) std::abort();
  } else if (command.name == "open_url") {
    if (shell.opened_urls.size() != 1 || !kova::is_http_url(shell.opened_urls[0])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Command& command = kCommands[data[0] % std::size(kCommands)];
  const std::string_view payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  run_one(command, shape(command, data[1], payload));

  // A name that differs only in letter case is not a command; the responder stays unused.
  std::string upper(command.name);
  upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
  kova::testing::AppFixture fixture{std::string(kSocketPath)};
  if (kova::dispatch_command(fixture.app, upper, "{}", [](CommandOutcome) { std::abort(); }))
    std::abort();
  return 0;
}
