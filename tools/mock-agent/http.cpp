/*
 * Turns request bytes into a method, target and body length, and replies into bytes, working on
 * strings alone and leaving the connection to its caller. find_head_end tells where the head
 * stops, and parse_request_head then reads that much, sharing its request-line rules with
 * check_request_line. Parse failures come back as an HttpFailure holding the status and message to
 * answer with. The reply builders fill a Reply, and serialize writes it out with either a
 * Content-Length or chunks.
 */
#include "http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "records/text.hpp"

namespace kova::mock {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// Chunks are kept small so that a chunked reply of any size has several of them.
constexpr std::size_t kChunkBytes = 4096;

// The characters HTTP allows in a header name. Space is not among them, so "Name : x" and a
// continuation line that begins with a space are both refused.
bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_target_char(char c) {
  // Plain char may be signed; the cast makes bytes from 0x80 up compare as large values, so they
  // fail the upper bound.
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only and does not depend on the locale, which is enough for header names.
// Texts of different length are unequal.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

HttpFailure bad_request(std::string message) {
  return {400, std::move(message)};
}

struct RequestLine {
  std::string_view method;
  std::string_view target;
};

// The returned views point into `line` and last only as long as its text. For "GET /local/status
// HTTP/1.1" the spaces are at 3 and 17, giving a target of 13 characters from offset 4. An extra
// space ends up in the version and fails the comparison there.
std::expected<RequestLine, HttpFailure> split_request_line(std::string_view line) {
  auto first = line.find(' ');
  if (first == std::string_view::npos)
    return std::unexpected(bad_request("malformed request line"));
  auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return std::unexpected(bad_request("malformed request line"));
  }
  RequestLine parts{line.substr(0, first), line.substr(first + 1, second - first - 1)};
  auto version = line.substr(second + 1);
  bool method_ok = !parts.method.empty() && parts.method.size() <= 16 &&
                   std::ranges::all_of(parts.method, [](char c) { return c >= 'A' && c <= 'Z'; });
  bool target_ok = !parts.target.empty() && parts.target.front() == '/' &&
                   std::ranges::all_of(parts.target, is_target_char);
  if (!method_ok || !target_ok || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return std::unexpected(bad_request("malformed request line"));
  }
  return parts;
}

std::expected<std::size_t, HttpFailure> parse_content_length(std::string_view value) {
  // Digits only, so a sign, a space or a comma-separated list is refused with 400 before the
  // conversion.
  if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected(bad_request("bad Content-Length"));
  }
  std::size_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // On overflow from_chars leaves `length` at 0, so the error code has to be tested as well as the
  // limit. Both cases mean a body that is too large, hence 413.
  if (ec == std::errc::result_out_of_range || length > kMaxBodyBytes) {
    return std::unexpected(HttpFailure{413, "request body too large"});
  }
  return length;
}

}  // namespace

// The view points into `target`, so it must not outlive the request. Without a '?' find gives
// npos, and substr returns the whole target.
std::string_view Request::path() const {
  std::string_view view(target);
  return view.substr(0, view.find('?'));
}

// The result counts the blank line too, so it is also the offset where the body starts: for "GET /
// HTTP/1.1" and an empty line, 14 + 4 = 18. No value means the head is not complete yet.
std::optional<std::size_t> find_head_end(std::string_view buffer) {
  auto at = buffer.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at + 4;
}

std::expected<void, HttpFailure> check_request_line(std::string_view line) {
  auto parts = split_request_line(line);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return {};
}

// Expects a head as measured by find_head_end, with its line breaks included. The method and
// target are copied into the result, so the buffer may change afterwards. A missing Content-Length
// counts as 0.
std::expected<RequestHead, HttpFailure> parse_request_head(std::string_view head) {
  auto line_end = head.find(kCrlf);
  auto line = split_request_line(head.substr(0, line_end));
  if (!line) return std::unexpected(std::move(line.error()));
  RequestHead result{std::string(line->method), std::string(line->target), 0};

  std::optional<std::size_t> content_length;
  auto rest = head.substr(line_end + kCrlf.size());
  while (!rest.empty()) {
    auto end = rest.find(kCrlf);
    auto header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + kCrlf.size());
    if (header.empty()) continue;  // the blank line that ends the head
    auto colon = header.find(':');
    auto name = header.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() ||
        !std::ranges::all_of(name, is_token_char)) {
      return std::unexpected(bad_request("malformed header line"));
    }
    auto value = trim(header.substr(colon + 1));
    if (iequals(name, "content-length")) {
      auto length = parse_content_length(value);
      if (!length) return std::unexpected(std::move(length.error()));
      // A repeated header is accepted when the values agree: 5 and 5 pass, 5 and 6 do not, as the
      // end of the body would then be ambiguous.
      if (content_length && *content_length != *length) {
        return std::unexpected(bad_request("conflicting Content-Length headers"));
      }
      content_length = *length;
    } else if (iequals(name, "transfer-encoding")) {
      // The companion always sends a Content-Length; a coded body is not taken.
      return std::unexpected(bad_request("Transfer-Encoding is not supported"));
    }
  }
  result.content_length = content_length.value_or(0);
  return result;
}

Reply json_reply(int status, std::string body) {
  return Reply{.status = status, .content_type = "application/json", .body = std::move(body)};
}

Reply error_reply(int status, std::string_view message) {
  // json_string supplies the quotes and escaping, which matters because messages can contain text
  // taken from a request.
  return json_reply(status, "{\"error\":" + json_string(message) + "}");
}

Reply text_reply(std::string body) {
  return Reply{.status = 200, .content_type = "text/plain; charset=utf-8", .body = std::move(body)};
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // Injected failures may use any status from 200 to 599, so codes not listed above still need
      // some phrase.
      return "Status";
  }
}

std::string serialize(const Reply& reply, Framing framing) {
  std::string out;
  out.reserve(reply.body.size() + 256);
  char line[64];
  std::snprintf(line, sizeof line, "HTTP/1.1 %d ", reply.status);
  out += line;
  out += reason_phrase(reply.status);
  out += kCrlf;
  out += "Content-Type: ";
  out += reply.content_type;
  out += kCrlf;
  if (!reply.allow.empty()) {
    out += "Allow: ";
    out += reply.allow;
    out += kCrlf;
  }
  // Tells the client not to send another request on this connection, whichever framing is used.
  out += "Connection: close\r\n";
  if (framing == Framing::ContentLength) {
    std::snprintf(line, sizeof line, "Content-Length: %zu\r\n\r\n", reply.body.size());
    out += line;
    out += reply.body;
    return out;
  }
  out += "Transfer-Encoding: chunked\r\n\r\n";
  std::string_view body(reply.body);
  // Each piece goes out as its size in hex, a line break, the bytes and another line break. A body
  // of 10000 bytes becomes pieces of 4096, 4096 and 1808, written as 1000, 1000 and 710. An empty
  // body skips the loop, because a chunk of size 0 is what ends the reply.
  while (!body.empty()) {
    auto piece = body.substr(0, kChunkBytes);
    body.remove_prefix(piece.size());
    std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
    out += line;
    out += piece;
    out += kCrlf;
  }
  out += "0\r\n\r\n";
  return out;
}

}  // namespace kova::mock
