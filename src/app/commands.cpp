#include "app/commands.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "app/agent_commands.hpp"
#include "app/monitor.hpp"
#include "app/url_check.hpp"
#include "records/escape.hpp"
#include "records/json_reader.hpp"
#include "records/text.hpp"
#include "records/try.hpp"

namespace kova {
namespace {

namespace od = simdjson::ondemand;
using Member = CommandArgs::Member;

// The most members an argument object may have; no command knows more than four.
constexpr std::size_t kMaxArgumentMembers = 64;
// A command's known keys fill the reader's slots; the rest hold a name no decoded JSON key can
// equal (the reader hands over keys only as valid UTF-8, and a lone 0xFF byte is not).
constexpr std::string_view kNoKey = "\xFF";

// One known member of the argument object, with the reader's description of what it holds.
simdjson::error_code read_member(od::value& value, Member& out) {
  od::json_type type{};
  if (auto error = value.type().get(type)) return error;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto error = value.get_object().get(object)) return error;
      std::string_view raw;
      if (auto error = object.raw_json().get(raw)) return error;
      out = {.type = Member::Type::Object, .raw = std::string(raw), .describe = "map"};
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array array;
      if (auto error = value.get_array().get(array)) return error;
      std::string_view raw;
      if (auto error = array.raw_json().get(raw)) return error;
      out = {.type = Member::Type::Array, .raw = std::string(raw), .describe = "sequence"};
      return simdjson::SUCCESS;
    }
    default:
      break;
  }
  std::string_view token = value.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);  // the white space the tokenizer leaves after a token
  }
  const std::string raw(token);
  switch (type) {
    case od::json_type::string: {
      std::string_view text;
      if (auto error = value.get_string().get(text)) return error;
      out = {.type = Member::Type::String,
             .string = std::string(text),
             .raw = raw,
             .describe = "string " + text::quoted(text)};
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool flag = false;
      if (auto error = value.get_bool().get(flag)) return error;
      out = {.type = Member::Type::Bool,
             .boolean = flag,
             .raw = raw,
             .describe = fmt::format("boolean `{}`", flag)};
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      od::number_type kind{};
      if (auto error = value.get_number_type().get(kind)) return error;
      const bool integer = kind != od::number_type::floating_point_number;
      out = {.type = Member::Type::Number,
             .raw = raw,
             .describe = fmt::format("{} `{}`", integer ? "integer" : "floating point", raw)};
      return simdjson::SUCCESS;
    }
    default:
      out = {.type = Member::Type::Null, .raw = raw, .describe = "null"};
      return simdjson::SUCCESS;
  }
}

std::string not_an_object_text(std::string_view command, std::string_view reason) {
  return fmt::format("invalid arguments for command `{}`: {}", command, reason);
}

// A task command's body, run on a worker thread; its outcome goes back through the responder.
// Whatever escapes the body still answers the call, once.
asio::awaitable<void> run_task(asio::awaitable<CommandOutcome> body, Responder responder) {
  CommandOutcome outcome = std::unexpected(std::string("internal error"));
  try {
    outcome = co_await std::move(body);
  } catch (const std::exception& e) {
    outcome = std::unexpected(fmt::format("internal error: {}", e.what()));
  }
  responder(std::move(outcome));
}

// The argument keys of a sign-in: both ways read the same but for their secret, an auth key or an
// e-mail address.
constexpr std::array<std::string_view, CommandArgs::kMaxKnownArguments> sign_in_keys(
    SignInSecret secret) {
  return {"controlUrl", secret == SignInSecret::AuthKey ? "authKey" : "email", "hostname", "force"};
}

// Arguments are read in the order of their keys; the first failure is the answer.
template <SignInSecret Secret>
std::expected<SignInRequest<Secret>, std::string> sign_in_request(const CommandArgs& args) {
  static constexpr auto kKeys = sign_in_keys(Secret);
  SignInRequest<Secret> request;
  request.control_url = KOVA_TRY(args.required_string(kKeys[0]));
  request.secret = KOVA_TRY(args.required_string(kKeys[1]));
  request.hostname = KOVA_TRY(args.optional_string(kKeys[2]));
  request.force = KOVA_TRY(args.optional_bool(kKeys[3]));
  return request;
}

std::expected<EmailLoginVerifyRequest, std::string> email_verify_request(const CommandArgs& args) {
  EmailLoginVerifyRequest request;
  request.challenge_id = KOVA_TRY(args.required_string("challengeId"));
  request.code = KOVA_TRY(args.required_string("code"));
  return request;
}

std::expected<Prefs, std::string> prefs_arg(const CommandArgs& args) {
  return args.required_prefs("prefs");
}

std::expected<Settings, std::string> settings_arg(const CommandArgs& args) {
  return args.required_settings("settings");
}

// Writes the file first: a change that cannot be kept is refused and changes nothing.
asio::awaitable<CommandOutcome> cmd_set_settings(App& app, Settings settings) {
  AppState& state = app.state();
  std::lock_guard lock(state.settings_write);
  if (auto saved = save_settings(state.settings_path, settings); !saved) {
    co_return std::unexpected("could not save the settings: " + saved.error());
  }
  state.settings.set(settings);
  // The window's life follows the memory switch from now on.
  app.post_ui([&app, free_memory = settings.free_memory_when_hidden] {
    app.shell().set_free_memory_when_hidden(free_memory);
  });
  co_return to_json(settings);
}

CommandOutcome null_result() {
  return std::string("null");
}

void answer_with(Responder& responder, ShellResult result) {
  responder(result ? null_result() : std::unexpected(std::move(result.error())));
}

// A command that runs at the call, on the UI thread: it answers before it returns, or hands the
// responder on to what answers later.
using InlineHandler = void (*)(App&, const CommandArgs&, Responder&);
// A command run as a task on a worker thread, whose outcome is the answer. Its arguments are
// decoded at the call, in the order the handler reads them: the first failure is the answer, and
// then no task runs.
using Task = std::expected<asio::awaitable<CommandOutcome>, std::string>;
using TaskHandler = Task (*)(App&, const CommandArgs&);

// A task whose body reads no arguments.
template <asio::awaitable<CommandOutcome> (*Body)(App&)>
Task plain_task(App& app, const CommandArgs& /*args*/) {
  return Body(app);
}

// A task whose body takes the arguments as `Decode` reads them.
template <auto Decode, auto Body>
Task decoded_task(App& app, const CommandArgs& args) {
  auto decoded = Decode(args);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return Body(app, std::move(*decoded));
}

// A command the page may call: its name, how it runs (the kind of its handler) and the keys of
// its argument object that it reads.
struct Command {
  std::string_view name;
  std::variant<InlineHandler, TaskHandler> handler;
  // The argument keys it reads; the first empty one ends the list.
  std::array<std::string_view, CommandArgs::kMaxKnownArguments> keys{};
};

constexpr Command kCommands[] = {
    {"get_status",
     // The refresh runs on a worker thread and answers from the UI thread (cmd_get_status).
     [](App& app, const CommandArgs&, Responder& responder) {
       app.spawn(cmd_get_status(app, std::move(responder)));
     }},
    {"resend_status",
     // The page lost track of the snapshot its counters build on: it is sent whole again, now
     // when the window is shown, else when it shows. Always answers null.
     [](App& app, const CommandArgs&, Responder& responder) {
       replay_status(app);
       responder(null_result());
     }},
    {"get_info", plain_task<cmd_get_info>},
    {"get_logs", plain_task<cmd_get_logs>},
    {"login", decoded_task<sign_in_request<SignInSecret::AuthKey>, cmd_login>,
     sign_in_keys(SignInSecret::AuthKey)},
    {"login_email_start", decoded_task<sign_in_request<SignInSecret::Email>, cmd_login_email_start>,
     sign_in_keys(SignInSecret::Email)},
    {"login_email_verify",
     decoded_task<email_verify_request, cmd_login_email_verify>,
     {"challengeId", "code"}},
    {"logout", plain_task<cmd_logout>},
    {"get_prefs", plain_task<cmd_get_prefs>},
    {"set_prefs", decoded_task<prefs_arg, cmd_set_prefs>, {"prefs"}},
    {"copy_text",
     [](App& app, const CommandArgs& args, Responder& responder) {
       auto text = args.required_string("text");
       if (!text) {
         responder(std::unexpected(std::move(text.error())));
       } else if (text->find('\0') != std::string::npos) {
         // The desktop's clipboard takes text up to the first NUL: refused rather than cut.
         responder(std::unexpected(std::string("cannot copy text holding a NUL character")));
       } else {
         answer_with(responder, app.shell().write_clipboard(*text));
       }
     },
     {"text"}},
    {"open_url",
     [](App& app, const CommandArgs& args, Responder& responder) {
       auto url = args.required_string("url");
       if (!url) {
         responder(std::unexpected(std::move(url.error())));
       } else if (!is_http_url(*url)) {
         responder(std::unexpected(refusing_url_text(*url)));
       } else {
         answer_with(responder, app.shell().open_url(*url));
       }
     },
     {"url"}},
    {"hide_window",
     // Always answers null; a window that is already hidden stays so.
     [](App& app, const CommandArgs&, Responder& responder) {
       if (app.shell().has_main_window()) app.shell().hide_window();
       responder(null_result());
     }},
    {"agent_socket_path",
     [](App& app, const CommandArgs&, Responder& responder) {
       responder(json_string(app.state().client.socket_path));
     }},
    {"get_settings",
     // The settings as last read from or written to the file.
     [](App& app, const CommandArgs&, Responder& responder) {
       responder(to_json(app.state().settings.get()));
     }},
    {"set_settings", decoded_task<settings_arg, cmd_set_settings>, {"settings"}},
};

}  // namespace

std::expected<CommandArgs, std::string> CommandArgs::parse(std::string_view command,
                                                           std::string_view json_text,
                                                           std::span<const std::string_view> keys) {
  json::Members<kMaxKnownArguments> members{.duplicates = json::Duplicates::FirstWins,
                                            .max_members = kMaxArgumentMembers,
                                            .flat_unknown = true};
  members.names.fill(kNoKey);
  std::copy_n(keys.begin(), std::min(keys.size(), members.names.size()), members.names.begin());

  // One pass: each known member is read as it comes; unknown ones are only checked, and an
  // object too large for any command is refused before more of it is read.
  auto read = json::read_document(
      json_text,
      [&](od::object& object) -> std::expected<CommandArgs, std::string> {
        CommandArgs args;
        args.command_ = std::string(command);
        json::Failure failure =
            json::for_each_member(object, members, [&](std::size_t i, od::value& value) {
              Member member;
              if (auto error = read_member(value, member))
                return json::Failure(json::describe(error));
              args.members_.try_emplace(std::string(members.names[i]), std::move(member));
              return json::Failure();
            });
        if (failure) return std::unexpected(std::move(*failure));
        return args;
      },
      "a JSON object");
  if (!read) {
    if (read.error() == json::kTooLarge) {
      return std::unexpected(fmt::format("arguments too large for command `{}`", command));
    }
    return std::unexpected(not_an_object_text(command, read.error()));
  }
  return read;
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::expected<const Member*, std::string> CommandArgs::find(std::string_view key,
                                                            bool required) const {
  auto found = members_.find(key);
  if (found == members_.end()) {
    if (!required) return nullptr;
    return std::unexpected(
        invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  return &found->second;
}

std::string CommandArgs::wrong_type(std::string_view key, const Member& member,
                                    std::string_view expected) const {
  return invalid(key, fmt::format("invalid type: {}, expected {}", member.describe, expected));
}

std::expected<std::string, std::string> CommandArgs::required_string(std::string_view key) const {
  const Member* member = KOVA_TRY(find(key, true));
  if (member->type != Member::Type::String) {
    return std::unexpected(wrong_type(key, *member, "a string"));
  }
  return member->string;
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_string(
    std::string_view key) const {
  const Member* member = KOVA_TRY(find(key, false));
  if (member == nullptr || member->type == Member::Type::Null) return std::nullopt;
  if (member->type != Member::Type::String) {
    return std::unexpected(wrong_type(key, *member, "a string"));
  }
  return member->string;
}

std::expected<std::optional<bool>, std::string> CommandArgs::optional_bool(
    std::string_view key) const {
  const Member* member = KOVA_TRY(find(key, false));
  if (member == nullptr || member->type == Member::Type::Null) return std::nullopt;
  if (member->type != Member::Type::Bool) {
    return std::unexpected(wrong_type(key, *member, "a boolean"));
  }
  return member->boolean;
}

std::expected<Prefs, std::string> CommandArgs::required_prefs(std::string_view key) const {
  const Member* member = KOVA_TRY(find(key, true));
  auto prefs = decode_prefs(member->raw);
  if (!prefs) return std::unexpected(invalid(key, prefs.error()));
  return std::move(*prefs);
}

std::expected<Settings, std::string> CommandArgs::required_settings(std::string_view key) const {
  const Member* member = KOVA_TRY(find(key, true));
  auto settings = decode_settings(member->raw, true);
  if (!settings) return std::unexpected(invalid(key, settings.error()));
  return *settings;
}

bool dispatch_command(App& app, std::string_view name, std::string_view args_json,
                      Responder responder) {
  const auto* command = std::ranges::find(kCommands, name, &Command::name);
  if (command == std::end(kCommands)) return false;

  const auto keys =
      std::span(command->keys)
          .first(static_cast<std::size_t>(std::ranges::find(command->keys, std::string_view()) -
                                          command->keys.begin()));
  auto args = CommandArgs::parse(name, args_json, keys);
  if (!args) {
    responder(std::unexpected(std::move(args.error())));
    return true;
  }
  if (const auto* run = std::get_if<InlineHandler>(&command->handler)) {
    (*run)(app, *args, responder);
    return true;
  }
  auto task = std::get<TaskHandler>(command->handler)(app, *args);
  if (!task) {
    responder(std::unexpected(std::move(task.error())));
    return true;
  }
  app.spawn(run_task(std::move(*task), std::move(responder)));
  return true;
}

}  // namespace kova
