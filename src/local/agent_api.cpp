#include "local/agent_api.hpp"

#include <chrono>

#include "records/try.hpp"

namespace kova::agent {

namespace {

// Same socket, longer deadline: the agent talks to the control server before it answers.
constexpr std::chrono::seconds kEmailTimeout{30};

// One exchange whose reply `finish` turns into the result. The client is taken by value: the
// awaitable may run after the caller's argument is gone.
template <class T, class Finish>
Result<T> exchange(AgentClient client, std::string_view method, std::string_view path,
                   std::optional<std::string> body, Finish finish) {
  const std::optional<std::string_view> body_view =
      body ? std::optional<std::string_view>(*body) : std::nullopt;
  auto response = co_await client.request(method, path, body_view);
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return finish(std::move(*response));
}

// An exchange whose reply body is a JSON record read by `decoder`.
template <class T, class Decoder>
Result<T> fetch(AgentClient client, std::string_view method, std::string_view path,
                std::optional<std::string> body, Decoder decoder) {
  return exchange<T>(
      std::move(client), method, path, std::move(body),
      [decoder](AgentResponse response) { return decode_json(std::move(response), decoder); });
}

}  // namespace

AgentClient email_client(const AgentClient& client) {
  return AgentClient{client.socket_path, kEmailTimeout};
}

Result<LocalStatus> get_status(const AgentClient& client) {
  return fetch<LocalStatus>(client, "GET", "/local/status", std::nullopt, decode_local_status);
}

namespace {

// The status is read into the buffer the last one was read into and that buffer is kept for the
// next: at 10,000 peers the reply is about 3 MB every two seconds.
Result<LocalStatus> get_status_reusing(AgentClient client, StatusDecoder& decoder) {
  auto response =
      co_await client.request("GET", "/local/status", std::nullopt, decoder.take_reply_buffer());
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return decode_json(std::move(*response), [&decoder](std::string& body) {
    auto status = decoder.decode(body);
    decoder.keep_reply_buffer(std::move(body));
    return status;
  });
}

}  // namespace

Result<LocalStatus> get_status(const AgentClient& client, StatusDecoder& decoder) {
  return get_status_reusing(client, decoder);
}

Result<LocalInfo> get_info(const AgentClient& client) {
  return fetch<LocalInfo>(client, "GET", "/local/info", std::nullopt, decode_local_info);
}

Result<std::string> get_logs(const AgentClient& client) {
  return exchange<std::string>(client, "GET", "/local/logs", std::nullopt, body_text);
}

Result<Prefs> get_prefs(const AgentClient& client) {
  return fetch<Prefs>(client, "GET", "/local/prefs", std::nullopt, decode_prefs);
}

Result<Prefs> set_prefs(const AgentClient& client, const Prefs& prefs) {
  return fetch<Prefs>(client, "PUT", "/local/prefs", to_json(prefs), decode_prefs);
}

Result<LocalInfo> login(const AgentClient& client, const LoginRequest& request) {
  return fetch<LocalInfo>(client, "POST", "/local/login", to_json(request), decode_local_info);
}

Result<EmailLoginStarted> login_email_start(const AgentClient& client,
                                            const EmailLoginStartRequest& request) {
  return fetch<EmailLoginStarted>(email_client(client), "POST", "/local/login/email/start",
                                  to_json(request), decode_email_login_started);
}

Result<LocalInfo> login_email_verify(const AgentClient& client,
                                     const EmailLoginVerifyRequest& request) {
  return fetch<LocalInfo>(email_client(client), "POST", "/local/login/email/verify",
                          to_json(request), decode_local_info);
}

Result<std::monostate> logout(const AgentClient& client) {
  // Only the status counts; the reply body is ignored.
  return exchange<std::monostate>(
      client, "POST", "/local/logout", std::nullopt,
      [](AgentResponse response) -> std::expected<std::monostate, AgentError> {
        KOVA_TRY(check_status(std::move(response)));
        return std::monostate{};
      });
}

}  // namespace kova::agent
