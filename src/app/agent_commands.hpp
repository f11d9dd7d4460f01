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

struct LoginArgs {
  std::string control_url;
  std::string auth_key;
  std::optional<std::string> hostname;
  std::optional<bool> force;
};

struct EmailStartArgs {
  std::string control_url;
  std::string email;
  std::optional<std::string> hostname;
  std::optional<bool> force;
};

struct EmailVerifyArgs {
  std::string challenge_id;
  std::string code;
};

// Refreshes, then answers with the newest stored snapshot, never one older than the page was
// last sent. Answers through `responder`, from the UI thread.
asio::awaitable<void> cmd_get_status(App& app, Responder responder);
asio::awaitable<CommandOutcome> cmd_get_info(App& app);
asio::awaitable<CommandOutcome> cmd_get_logs(App& app);
asio::awaitable<CommandOutcome> cmd_login(App& app, LoginArgs args);
asio::awaitable<CommandOutcome> cmd_login_email_start(App& app, EmailStartArgs args);
asio::awaitable<CommandOutcome> cmd_login_email_verify(App& app, EmailVerifyArgs args);
asio::awaitable<CommandOutcome> cmd_logout(App& app);
asio::awaitable<CommandOutcome> cmd_get_prefs(App& app);
asio::awaitable<CommandOutcome> cmd_set_prefs(App& app, Prefs prefs);

// Normalization of the sign-in arguments (exposed for tests).
std::string normalize_control_url(std::string_view url);
std::optional<std::string> normalize_hostname(const std::optional<std::string>& hostname);
std::string code_digits(std::string_view code);

}  // namespace kova
