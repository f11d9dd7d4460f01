// Bodies of the nine commands that reach the agent. Run on the worker threads; arguments are
// already decoded by the dispatcher.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "records/records.hpp"

namespace kova {

// Refreshes, then answers with the newest stored snapshot, never one older than the page was
// last sent. Answers through `responder`, from the UI thread.
asio::awaitable<void> cmd_get_status(App& app, Responder responder);
asio::awaitable<CommandOutcome> cmd_get_info(App& app);
asio::awaitable<CommandOutcome> cmd_get_logs(App& app);
// The sign-in steps take their requests as the page gave them and send them normalized.
asio::awaitable<CommandOutcome> cmd_login(App& app, LoginRequest request);
asio::awaitable<CommandOutcome> cmd_login_email_start(App& app, EmailLoginStartRequest request);
asio::awaitable<CommandOutcome> cmd_login_email_verify(App& app, EmailLoginVerifyRequest request);
asio::awaitable<CommandOutcome> cmd_logout(App& app);
asio::awaitable<CommandOutcome> cmd_get_prefs(App& app);
asio::awaitable<CommandOutcome> cmd_set_prefs(App& app, Prefs prefs);

// Normalization of the sign-in arguments (exposed for tests).
std::string normalize_control_url(std::string_view url);
std::optional<std::string> normalize_hostname(const std::optional<std::string>& hostname);
std::string code_digits(std::string_view code);

}  // namespace kova
