// Frames one agent reply from the bytes read off its socket. Pure: it is fed what each read
// returned and says whether it needs more, so every framing rule can be tested without I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "local/agent_error.hpp"
#include "local/agent_response.hpp"

namespace kova {

inline constexpr std::size_t kReadChunk = 8192;         // bytes per socket read
inline constexpr std::size_t kMaxHeadBytes = 65536;     // head must have ended by then
inline constexpr std::size_t kMaxBodyBytes = 16777216;  // any body, framing included
// Room left after a body of known size, so that a JSON decoder can pad it in place instead of
// copying megabytes (see StatusDecoder).
inline constexpr std::size_t kBodyPadding = 64;
// A body buffer that must grow is sized for a body this fraction (1/n) longer.
inline constexpr std::size_t kBodyGrowthRoom = 16;

class ResponseParser {
 public:
  // nullopt: read more. Otherwise the framed reply or why it is not one.
  using Progress = std::optional<std::expected<AgentResponse, AgentError>>;

  // `method` matters only for HEAD, whose reply has no body. The reply is read into `buffer`
  // (emptied first), whose storage becomes the body's when it is large enough: a caller that
  // hands back the last body of a large reply reads the next one without a fresh allocation.
  explicit ResponseParser(std::string_view method, std::string buffer = {});

  // The bytes of one read (non-empty). Must not be called once a result was returned.
  Progress feed(std::string_view bytes);
  // The peer closed the connection; always returns a result.
  std::expected<AgentResponse, AgentError> end_of_stream();

 private:
  enum class Phase : std::uint8_t { Head, Sized, ToEnd };

  Progress parse_head(std::size_t head_end);
  Progress sized_progress();
  Progress to_end_progress();

  bool head_request_;
  Phase phase_ = Phase::Head;
  std::string buffer_;       // the head while in Head, then the body bytes
  std::size_t scanned_ = 0;  // head bytes already searched for the blank line
  std::uint16_t status_ = 0;
  std::uint64_t content_length_ = 0;
  bool chunked_ = false;
};

// The de-chunked body of raw chunked bytes `raw`, or Malformed.
std::expected<std::string, AgentError> dechunk(std::string_view raw);

}  // namespace kova
