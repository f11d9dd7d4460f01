// The nine agent endpoints as typed operations.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <string>
#include <variant>

#include "local/agent_error.hpp"
#include "local/client.hpp"
#include "local/status_decoder.hpp"
#include "records/records.hpp"

namespace kova::agent {

template <class T>
using Result = asio::awaitable<std::expected<T, AgentError>>;

Result<LocalStatus> get_status(const AgentClient& client);
// The same, decoded by `decoder`, which must outlive the awaitable.
Result<LocalStatus> get_status(const AgentClient& client, StatusDecoder& decoder);
Result<LocalInfo> get_info(const AgentClient& client);
Result<std::string> get_logs(const AgentClient& client);
Result<Prefs> get_prefs(const AgentClient& client);
Result<Prefs> set_prefs(const AgentClient& client, const Prefs& prefs);
Result<LocalInfo> login(const AgentClient& client, const LoginRequest& request);
// The two e-mail steps use their own client: same socket path, 30-second deadline.
Result<EmailLoginStarted> login_email_start(const AgentClient& client,
                                            const EmailLoginStartRequest& request);
Result<LocalInfo> login_email_verify(const AgentClient& client,
                                     const EmailLoginVerifyRequest& request);
Result<std::monostate> logout(const AgentClient& client);

// The client used by the e-mail sign-in steps.
AgentClient email_client(const AgentClient& client);

}  // namespace kova::agent
