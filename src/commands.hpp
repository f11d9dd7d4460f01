// The command bridge: thirteen named commands, their argument decoding and the one-string error
// convention. The shell delivers each page call here with a responder that must be used
// exactly once (it may be called from any thread; the shell marshals it).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app.hpp"

namespace kova {

// Ok: the compact JSON text of the result ("null" when there is none). Error: the error text.
using CommandOutcome = std::expected<std::string, std::string>;
using Responder = std::function<void(CommandOutcome)>;

// Returns false when the name matches no command; the responder is then left to the caller,
// which rejects the call as unknown.
bool dispatch_command(App& app, std::string_view name, std::string_view args_json,
                      Responder responder);

}  // namespace kova
