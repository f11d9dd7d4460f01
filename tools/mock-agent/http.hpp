// The mock agent's side of the HTTP/1.1 dialect spoken on the agent socket: one request per
// connection, a bounded head and body, and replies that always end with the connection closing.
// Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kova::mock {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct Request {
  std::string method;
  std::string target;  // as received, query included
  std::string body;

  // The target without its query string; routing ignores the query.
  [[nodiscard]] std::string_view path() const;
};

struct RequestHead {
  std::string method;
  std::string target;
  std::size_t content_length = 0;
};

// Why a request could not be taken: the status and message of the error reply.
struct HttpFailure {
  int status = 400;
  std::string message;
};

// Offset just past the blank line that ends the head, once it has arrived.
std::optional<std::size_t> find_head_end(std::string_view buffer);

// Checks the request line alone, so that bytes which are not HTTP get an answer before the
// client has sent a whole head.
std::expected<void, HttpFailure> check_request_line(std::string_view line);

// Parses a complete head (request line, header lines, blank line).
std::expected<RequestHead, HttpFailure> parse_request_head(std::string_view head);

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string allow;  // the Allow header of a 405, empty otherwise
};

Reply json_reply(int status, std::string body);
// {"error": message}: the form in which the agent reports every refusal.
Reply error_reply(int status, std::string_view message);
Reply text_reply(std::string body);

enum class Framing { ContentLength, Chunked };

// The reply's bytes on the wire, always with "Connection: close".
std::string serialize(const Reply& reply, Framing framing);
std::string_view reason_phrase(int status);

}  // namespace kova::mock
