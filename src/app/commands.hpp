// The command bridge: the named commands, their argument decoding and the one-string error
// convention. The shell delivers each page call here with a responder that must be used
// exactly once (it may be called from any thread; the shell marshals it).
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "records/records.hpp"

namespace kova {

// Ok: the compact JSON text of the result ("null" when there is none). Error: the error text.
using CommandOutcome = CallOutcome;
using Responder = CallReply;

// Returns false when the name matches no command; the responder is then left to the caller,
// which rejects the call as unknown.
bool dispatch_command(App& app, std::string_view name, std::string_view args_json,
                      Responder responder);

// The argument object of one call, read strictly (exactly one JSON object). Every accessor's
// error is the complete rejection text "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
 public:
  // The most argument keys one command reads.
  static constexpr std::size_t kMaxKnownArguments = 4;

  // Reads the argument object of `command` in one pass, keeping only the members named in
  // `keys` (at most kMaxKnownArguments); the first of duplicate keys counts. An object of more
  // than 64 members, or with an array or object in a member the command does not read, is
  // refused as "arguments too large for command `{command}`".
  static std::expected<CommandArgs, std::string> parse(std::string_view command,
                                                       std::string_view json,
                                                       std::span<const std::string_view> keys);

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  // Missing or null: no value.
  std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  std::expected<Prefs, std::string> required_prefs(std::string_view key) const;
  std::expected<Settings, std::string> required_settings(std::string_view key) const;

  struct Member {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string string;    // String: the decoded text.
    std::string raw;       // The member's JSON text as received.
    std::string describe;  // As in "invalid type: {describe}, expected a string".
  };

 private:
  std::expected<const Member*, std::string> find(std::string_view key, bool required) const;
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string wrong_type(std::string_view key, const Member& member,
                         std::string_view expected) const;

  std::string command_;
  std::map<std::string, Member, std::less<>> members_;  // the known keys present
};

}  // namespace kova
