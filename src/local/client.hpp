// The client side of the agent link: one fresh Unix-socket connection per exchange, a fixed
// request head, strict framing and one deadline covering connect, write and read.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "local/agent_error.hpp"
#include "local/agent_response.hpp"
#include "records/try.hpp"

namespace kova {

struct AgentClient {
  std::string socket_path;
  std::chrono::nanoseconds timeout = std::chrono::seconds(10);

  // One complete exchange on a fresh connection; succeeds for every well-framed reply. The
  // client and the views need only live until the awaitable starts: they are copied then. The
  // reply is read into `buffer` (see ResponseParser), so that a caller can reuse the storage of
  // the last reply's body.
  [[nodiscard]] asio::awaitable<std::expected<AgentResponse, AgentError>> request(
      std::string_view method, std::string_view path,
      std::optional<std::string_view> body = std::nullopt, std::string buffer = {}) const;
};

// 2xx passes; otherwise Http with the agent's message.
std::expected<AgentResponse, AgentError> check_status(AgentResponse response);
// check_status, then the body as UTF-8 with invalid sequences replaced by U+FFFD.
std::expected<std::string, AgentError> body_text(AgentResponse response);
// check_status, then decode the body with `decoder` (taking a std::string_view, or the body
// itself as a std::string&); a decoder failure becomes Json.
template <class Decoder>
auto decode_json(AgentResponse response, Decoder&& decoder)
    -> std::expected<typename decltype(decoder(std::declval<std::string&>()))::value_type,
                     AgentError> {
  AgentResponse checked = KOVA_TRY(check_status(std::move(response)));
  auto decoded = decoder(checked.body);
  if (!decoded) return std::unexpected(AgentError::json(std::move(decoded.error())));
  return std::move(*decoded);
}

}  // namespace kova
