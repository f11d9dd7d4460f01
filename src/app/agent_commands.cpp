#include "app/agent_commands.hpp"

#include <fmt/format.h>

#include "app/monitor.hpp"
#include "app/notifications.hpp"
#include "local/agent_api.hpp"
#include "records/text.hpp"

namespace kova {
namespace {

CommandOutcome failure(const AgentError& error) {
  return std::unexpected(error.text());
}

// A sign-in request as the agent is sent it: the address without the blanks around it or its
// trailing slashes, the secret without blanks, a blank hostname as none.
template <SignInSecret Secret>
SignInRequest<Secret> normalized(SignInRequest<Secret> request) {
  request.control_url = normalize_control_url(request.control_url);
  request.secret = std::string(text::trim(request.secret));
  request.hostname = normalize_hostname(request.hostname);
  return request;
}

}  // namespace

std::string normalize_control_url(std::string_view url) {
  std::string trimmed(text::trim(url));
  while (trimmed.ends_with('/')) trimmed.pop_back();
  return trimmed;
}

std::optional<std::string> normalize_hostname(const std::optional<std::string>& hostname) {
  if (!hostname) return std::nullopt;
  std::string trimmed(text::trim(*hostname));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string code_digits(std::string_view code) {
  std::string digits;
  for (char c : code) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

asio::awaitable<void> cmd_get_status(App& app, Responder responder) {
  // The page keeps whichever snapshot reached it last, answer or status event alike. So the
  // answer leaves from the UI thread, where the events leave in order, and only while the page
  // has been sent nothing newer than it; otherwise it is made again from the newest stored.
  bool answered = false;
  try {
    (void)co_await refresh_status(app);
    while (!answered) {
      const SnapshotStore::Newest newest = app.state().last_snapshot.newest();
      CommandOutcome outcome = to_json(*newest.snapshot);
      answered = co_await on_ui(app, [&app, &newest, &outcome, &responder](Shell&) {
        const std::uint64_t sent =
            app.page_feed().with([](const PageFeed& feed) { return feed.sent_refresh; });
        if (sent > newest.refresh) return false;
        responder(std::move(outcome));
        return true;
      });
    }
  } catch (const std::exception& e) {
    if (!answered) responder(std::unexpected(fmt::format("internal error: {}", e.what())));
  }
}

asio::awaitable<CommandOutcome> cmd_get_info(App& app) {
  auto info = co_await agent::get_info(app.state().client);
  if (!info) co_return failure(info.error());
  co_return to_json(*info);
}

asio::awaitable<CommandOutcome> cmd_get_logs(App& app) {
  auto logs = co_await agent::get_logs(app.state().client);
  if (!logs) co_return failure(logs.error());
  co_return json_string(*logs);
}

asio::awaitable<CommandOutcome> cmd_login(App& app, LoginRequest request) {
  const LoginRequest sent = normalized(std::move(request));
  note_user_change(app);
  auto info = co_await agent::login(app.state().client, sent);
  if (!info) co_return failure(info.error());
  // The tray and the page follow the new state before the caller hears back.
  (void)co_await refresh_status(app);
  co_return to_json(*info);
}

asio::awaitable<CommandOutcome> cmd_login_email_start(App& app, EmailLoginStartRequest request) {
  const EmailLoginStartRequest sent = normalized(std::move(request));
  auto started = co_await agent::login_email_start(app.state().client, sent);
  if (!started) co_return failure(started.error());
  co_return to_json(*started);
}

asio::awaitable<CommandOutcome> cmd_login_email_verify(App& app, EmailLoginVerifyRequest request) {
  request.code = code_digits(request.code);
  note_user_change(app);
  auto info = co_await agent::login_email_verify(app.state().client, request);
  if (!info) co_return failure(info.error());
  (void)co_await refresh_status(app);
  co_return to_json(*info);
}

asio::awaitable<CommandOutcome> cmd_logout(App& app) {
  note_user_change(app);
  auto done = co_await agent::logout(app.state().client);
  if (!done) co_return failure(done.error());
  (void)co_await refresh_status(app);
  co_return std::string("null");
}

asio::awaitable<CommandOutcome> cmd_get_prefs(App& app) {
  auto prefs = co_await agent::get_prefs(app.state().client);
  if (!prefs) co_return failure(prefs.error());
  co_return to_json(*prefs);
}

asio::awaitable<CommandOutcome> cmd_set_prefs(App& app, Prefs prefs) {
  // Also a change of the STUN servers counts: the agent may restart its connection for it.
  note_user_change(app);
  auto stored = co_await agent::set_prefs(app.state().client, prefs);
  if (!stored) co_return failure(stored.error());
  (void)co_await refresh_status(app);
  co_return to_json(*stored);
}

}  // namespace kova
