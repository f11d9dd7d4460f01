#include "local/response_parser.hpp"

#include <utility>

#include "records/text.hpp"
#include "records/try.hpp"

namespace kova {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct StatusLine {
  std::uint16_t code = 0;
};

std::expected<StatusLine, AgentError> parse_status_line(std::string_view line) {
  // At most three fields split at single spaces; the reason is ignored.
  const std::size_t first = line.find(' ');
  const std::string_view version = line.substr(0, first);
  if (!version.starts_with("HTTP/1.")) {
    return std::unexpected(AgentError::malformed("unexpected status line " + std::string(line)));
  }
  if (first == std::string_view::npos) {
    return std::unexpected(AgentError::malformed("bad status line " + std::string(line)));
  }
  const std::string_view rest = line.substr(first + 1);
  const auto code = text::parse_unsigned(rest.substr(0, rest.find(' ')), 10, 65535);
  if (!code) return std::unexpected(AgentError::malformed("bad status line " + std::string(line)));
  return StatusLine{static_cast<std::uint16_t>(*code)};
}

ResponseParser::Progress head_too_large() {
  return std::unexpected(AgentError::malformed("response headers too large"));
}

}  // namespace

ResponseParser::ResponseParser(std::string_view method, std::string buffer)
    : head_request_(method == "HEAD"), buffer_(std::move(buffer)) {
  buffer_.clear();
}

ResponseParser::Progress ResponseParser::feed(std::string_view bytes) {
  switch (phase_) {
    case Phase::Head: {
      buffer_.append(bytes);
      // The limit is on the head's length, terminator included, however the bytes arrived:
      // one large read may hold both the limit and the terminator past it.
      const std::size_t found = buffer_.find(kHeadEnd, scanned_);
      if (found != std::string::npos) {
        const std::size_t head_end = found + kHeadEnd.size();
        if (head_end > kMaxHeadBytes) return head_too_large();
        return parse_head(head_end);
      }
      // Without a terminator in this many bytes the head ends past the limit.
      if (buffer_.size() >= kMaxHeadBytes) return head_too_large();
      // The terminator may straddle two reads: resume the search just before the end.
      scanned_ = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
      return std::nullopt;
    }
    case Phase::Sized: {
      // Bytes past the announced length are dropped.
      const std::size_t wanted = static_cast<std::size_t>(content_length_) - buffer_.size();
      buffer_.append(bytes.substr(0, wanted));
      return sized_progress();
    }
    case Phase::ToEnd:
      buffer_.append(bytes);
      return to_end_progress();
  }
  return std::nullopt;  // Unreachable: the enum is closed.
}

std::expected<AgentResponse, AgentError> ResponseParser::end_of_stream() {
  switch (phase_) {
    case Phase::Head:
      return std::unexpected(AgentError::malformed("connection closed before response headers"));
    case Phase::Sized:
      return std::unexpected(
          AgentError::malformed("body truncated: expected " + std::to_string(content_length_) +
                                " bytes, got " + std::to_string(buffer_.size())));
    case Phase::ToEnd:
      if (!chunked_) return AgentResponse{status_, std::move(buffer_)};
      return AgentResponse{status_, KOVA_TRY(dechunk(buffer_))};
  }
  return std::unexpected(AgentError::malformed("connection closed before response headers"));
}

ResponseParser::Progress ResponseParser::parse_head(std::size_t head_end) {
  const std::string head = utf8_lossy(std::string_view(buffer_).substr(0, head_end));
  std::string_view rest = head;
  const std::size_t line_end = rest.find(kCrLf);
  status_ = KOVA_TRY(parse_status_line(rest.substr(0, line_end))).code;
  rest.remove_prefix(line_end + kCrLf.size());

  // Only two headers matter; a later one of the same name replaces the earlier one.
  std::optional<std::string_view> content_length;
  std::optional<std::string_view> transfer_encoding;
  while (!rest.empty()) {
    const std::size_t end = rest.find(kCrLf);
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + kCrLf.size());
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = text::ascii_lower(text::trim(piece.substr(0, colon)));
    const std::string_view value = text::trim(piece.substr(colon + 1));
    if (name == "content-length") content_length = value;
    if (name == "transfer-encoding") transfer_encoding = value;
  }

  // Checked even when the body turns out to be chunked.
  if (content_length) {
    const auto n = text::parse_unsigned(*content_length, 10);
    if (!n) {
      return std::unexpected(
          AgentError::malformed("bad Content-Length: " + std::string(*content_length)));
    }
    content_length_ = *n;
  }
  chunked_ = transfer_encoding &&
             text::ascii_lower(*transfer_encoding).find("chunked") != std::string::npos;

  buffer_.erase(0, head_end);
  if (status_ == 204 || status_ == 304 || head_request_) return AgentResponse{status_, {}};
  if (chunked_ || !content_length) {
    phase_ = Phase::ToEnd;
    return to_end_progress();
  }
  // The announced length gets the same ceiling as any other body, so that a peer cannot make
  // the companion buffer without bound by announcing a huge one.
  if (content_length_ > kMaxBodyBytes) {
    return std::unexpected(AgentError::malformed("response body too large"));
  }
  phase_ = Phase::Sized;
  if (buffer_.size() > content_length_) buffer_.resize(static_cast<std::size_t>(content_length_));
  // One allocation for the whole body, instead of a copy on every doubling as reads arrive. A
  // buffer handed in from the last reply is used as it is when it has room; one that must grow
  // gets room for a reply 1/16 longer, as a large status grows by a few bytes at a time.
  const std::size_t wanted = static_cast<std::size_t>(content_length_) + kBodyPadding;
  if (buffer_.capacity() < wanted) {
    buffer_.reserve(wanted + static_cast<std::size_t>(content_length_) / kBodyGrowthRoom);
  }
  return sized_progress();
}

ResponseParser::Progress ResponseParser::sized_progress() {
  if (buffer_.size() < content_length_) return std::nullopt;
  return AgentResponse{status_, std::move(buffer_)};
}

ResponseParser::Progress ResponseParser::to_end_progress() {
  if (buffer_.size() > kMaxBodyBytes) {
    return std::unexpected(AgentError::malformed("response body too large"));
  }
  return std::nullopt;
}

std::expected<std::string, AgentError> dechunk(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + kBodyPadding);  // the body is never longer than its chunks
  std::size_t m = 0;
  while (true) {
    const std::size_t line_end = raw.find(kCrLf, m);
    if (line_end == std::string_view::npos) {
      return std::unexpected(AgentError::malformed("truncated chunk size"));
    }
    std::string field = utf8_lossy(raw.substr(m, line_end - m));
    field.resize(std::min(field.size(), field.find(';')));  // extensions are ignored
    const std::string_view size_field = text::trim(field);
    // A size that does not fit in 64 bits is refused rather than wrapped.
    const auto size = text::parse_unsigned(size_field, 16);
    if (!size) {
      return std::unexpected(AgentError::malformed("bad chunk size " + std::string(size_field)));
    }
    if (*size == 0) return out;
    const std::size_t data = line_end + kCrLf.size();
    // Compared against what remains, so that no sum of sizes can overflow.
    if (*size > raw.size() - data) return std::unexpected(AgentError::malformed("truncated chunk"));
    out.append(raw.substr(data, static_cast<std::size_t>(*size)));
    m = data + static_cast<std::size_t>(*size);
    if (raw.substr(m, kCrLf.size()) == kCrLf) m += kCrLf.size();  // a missing CR LF is tolerated
  }
}

}  // namespace kova
