/*
 * Answers each agent command with one shared error outcome, reading neither the App nor the
 * decoded arguments.
 */
#include "agent_commands.hpp"

namespace kova {
namespace {
// The std::unexpected wrapper matters: a bare string would become a successful outcome.
CommandOutcome not_yet() { return std::unexpected(std::string("not implemented yet")); }
}  // namespace

// The co_return makes this a coroutine, so its body runs only once the returned awaitable is
// awaited or spawned.
asio::awaitable<CommandOutcome> cmd_get_status(App&) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_get_info(App&) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_get_logs(App&) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_login(App&, LoginArgs) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_login_email_start(App&, EmailStartArgs) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_login_email_verify(App&, EmailVerifyArgs) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_logout(App&) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_get_prefs(App&) { co_return not_yet(); }
asio::awaitable<CommandOutcome> cmd_set_prefs(App&, Prefs) { co_return not_yet(); }

}  // namespace kova
