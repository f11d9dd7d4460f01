// One exchange with the agent: a fresh non-blocking Unix socket, the fixed request head, then
// the reply framed by ResponseParser, all under a single deadline.
#include "local/client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <memory>
#include <system_error>

#include "local/records.hpp"
#include "local/response_parser.hpp"
#include "local/text.hpp"

namespace kova {

namespace {

using Outcome = std::expected<AgentResponse, AgentError>;
using Socket = asio::local::stream_protocol::socket;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

std::string request_head(std::string_view method, std::string_view path,
                         std::optional<std::string_view> body) {
  std::string head;
  head.reserve(160 + path.size());
  head.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  head.append(
      "Host: kovalix\r\n"
      "Connection: close\r\n"
      "Accept: application/json, text/plain\r\n"
      "User-Agent: kovalix-desktop/0.1.0\r\n");
  if (body) {
    head.append("Content-Type: application/json\r\nContent-Length: ")
        .append(std::to_string(body->size()))
        .append("\r\n");
  } else if (method != "GET") {
    head.append("Content-Length: 0\r\n");
  }
  head.append("\r\n");
  return head;
}

// Only these mean that no agent is there; every other connect failure is an i/o error.
AgentError connect_error(const std::error_code& ec, const std::string& path) {
  // Asio reports errno values under its own category object, so compare the numbers.
  const bool system = ec.category() == asio::error::get_system_category() ||
                      ec.category() == std::system_category();
  const int code = ec.value();
  if (system && (code == ENOENT || code == EACCES || code == EPERM || code == ECONNREFUSED)) {
    return AgentError::socket_not_found(path);
  }
  return AgentError::io(ec.message());
}

// The exchange's socket and its deadline. Shared with the deadline's handler, which may run
// after the exchange has ended; both run on the exchange's strand, so `expired` needs no lock.
struct Link {
  explicit Link(const asio::any_io_executor& executor)
      : socket(executor), deadline(executor), pause(executor) {}
  Socket socket;
  asio::steady_timer deadline;
  asio::steady_timer pause;  // Between connect attempts while the agent's queue is full.
  bool expired = false;
};

// Pauses between connect attempts while the listener's queue is full: short at first, as a
// queue drains in microseconds when the agent is merely busy, then longer.
constexpr auto kFirstConnectPause = std::chrono::milliseconds(1);
constexpr auto kLongestConnectPause = std::chrono::milliseconds(50);

// A failed step: an operation cut short by the deadline is a timeout, anything else i/o.
AgentError step_error(const Link& link, const std::error_code& ec) {
  if (link.expired) return AgentError::timeout();
  return AgentError::io(ec.message());
}

// Connects and writes on a Unix socket normally finish at once, so they are tried directly and
// wait for readiness only when the socket says so: each trip through the event loop that this
// saves is a few system calls per exchange.
bool would_block(const std::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Creates the socket non-blocking and close-on-exec (so that launched helpers never inherit
// it) and connects.
asio::awaitable<std::optional<AgentError>> connect(Link& link, const std::string& path) {
  // A Unix socket address holds at most sizeof(sun_path) - 1 bytes and no NUL: a NUL would
  // silently name an abstract socket instead.
  if (path.find('\0') != std::string::npos) {
    co_return AgentError::io(std::make_error_code(std::errc::invalid_argument).message());
  }
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return AgentError::io(std::make_error_code(std::errc::filename_too_long).message());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) co_return connect_error(std::error_code(errno, std::system_category()), path);
  std::error_code ec;
  link.socket.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    co_return connect_error(ec, path);
  }
  link.socket.non_blocking(true, ec);
  if (ec) co_return connect_error(ec, path);

  const asio::local::stream_protocol::endpoint endpoint(path);
  // EAGAIN: the listener's queue of unaccepted connections is full. The socket cannot be
  // waited on for that (an unconnected Unix socket polls writable at once), so the connect is
  // tried again after a pause, until it gets through or the deadline cuts the pause short.
  auto pause = std::chrono::steady_clock::duration(kFirstConnectPause);
  int connected = 0;
  while ((connected = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()))) !=
             0 &&
         errno == EAGAIN) {
    link.pause.expires_after(pause);
    (void)co_await link.pause.async_wait(kNoThrow);
    if (link.expired) co_return AgentError::timeout();
    pause = std::min<std::chrono::steady_clock::duration>(2 * pause, kLongestConnectPause);
  }
  if (connected == 0) co_return std::nullopt;
  if (errno != EINPROGRESS) {
    co_return connect_error(std::error_code(errno, std::system_category()), path);
  }
  // Still in progress: its outcome is the socket's pending error once it is writable.
  auto [wait_ec] = co_await link.socket.async_wait(Socket::wait_write, kNoThrow);
  if (link.expired) co_return AgentError::timeout();
  if (wait_ec) co_return connect_error(wait_ec, path);
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
  if (pending != 0) co_return connect_error(std::error_code(pending, std::system_category()), path);
  co_return std::nullopt;
}

// Writes all of `bytes`; a write that accepts nothing fails.
asio::awaitable<std::optional<AgentError>> write_all(Link& link, std::string_view bytes) {
  while (!bytes.empty()) {
    std::error_code ec;
    const std::size_t n = link.socket.write_some(asio::buffer(bytes), ec);
    if (would_block(ec)) {
      auto [wait_ec] = co_await link.socket.async_wait(Socket::wait_write, kNoThrow);
      if (wait_ec || link.expired) co_return step_error(link, wait_ec);
      continue;
    }
    if (ec) co_return AgentError::io(ec.message());
    if (n == 0) co_return AgentError::io("failed to write the whole request");
    bytes.remove_prefix(n);
  }
  co_return std::nullopt;
}

asio::awaitable<Outcome> exchange(Link& link, const std::string& path, std::string_view method,
                                  std::string_view target, std::optional<std::string_view> body) {
  if (auto failure = co_await connect(link, path)) co_return std::unexpected(*failure);

  // Head and body as two complete writes.
  if (auto failure = co_await write_all(link, request_head(method, target, body))) {
    co_return std::unexpected(*failure);
  }
  if (body) {
    if (auto failure = co_await write_all(link, *body)) co_return std::unexpected(*failure);
  }

  ResponseParser parser(method);
  std::array<char, kReadChunk> chunk;
  while (true) {
    // The deadline may have passed while a step's completion was queued, when there was
    // nothing left for it to cancel.
    if (link.expired) co_return std::unexpected(AgentError::timeout());
    std::error_code ec;
    const std::size_t n = link.socket.read_some(asio::buffer(chunk), ec);
    if (would_block(ec)) {
      auto [wait_ec] = co_await link.socket.async_wait(Socket::wait_read, kNoThrow);
      if (wait_ec || link.expired) co_return std::unexpected(step_error(link, wait_ec));
      continue;
    }
    if (ec == asio::error::eof) co_return parser.end_of_stream();
    if (ec) co_return std::unexpected(AgentError::io(ec.message()));
    if (auto progress = parser.feed(std::string_view(chunk.data(), n))) {
      co_return std::move(*progress);
    }
  }
}

// Runs on its own strand (see AgentClient::request). When the deadline passes first its handler
// cancels the pending step and the exchange ends with Timeout; when the exchange ends first it
// cancels the deadline. Either way the socket is closed before the result is returned.
asio::awaitable<Outcome> guarded_exchange(std::string path, std::chrono::nanoseconds timeout,
                                          std::string method, std::string target,
                                          std::optional<std::string> body) {
  std::shared_ptr<Link> link;
  Outcome outcome;
  try {
    link = std::make_shared<Link>(co_await asio::this_coro::executor);
    link->deadline.expires_after(timeout);
    link->deadline.async_wait([link](const std::error_code& ec) {
      if (ec) return;  // cancelled: the exchange ended first
      link->expired = true;
      std::error_code ignored;
      link->socket.cancel(ignored);
      link->pause.cancel();
    });
    const std::optional<std::string_view> body_view =
        body ? std::optional<std::string_view>(*body) : std::nullopt;
    outcome = co_await exchange(*link, path, method, target, body_view);
  } catch (const std::exception& e) {
    // Only resource exhaustion gets here (allocation, descriptor table); report, don't throw.
    outcome = std::unexpected(AgentError::io(e.what()));
  }
  if (link) {
    link->deadline.cancel();
    link->pause.cancel();
    std::error_code ignored;
    link->socket.close(ignored);
  }
  co_return outcome;
}

}  // namespace

asio::awaitable<std::expected<AgentResponse, AgentError>> AgentClient::request(
    std::string_view method, std::string_view path, std::optional<std::string_view> body) const {
  // The views may not outlive the caller's first suspension, so the exchange gets copies. It
  // runs on a strand of its own so that its steps and its deadline never run at the same time
  // on two worker threads.
  std::optional<std::string> owned_body;
  if (body) owned_body.emplace(*body);
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  try {
    co_return co_await asio::co_spawn(strand,
                                      guarded_exchange(socket_path, timeout, std::string(method),
                                                       std::string(path), std::move(owned_body)),
                                      asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(AgentError::io(e.what()));
  }
}

std::expected<AgentResponse, AgentError> check_status(AgentResponse response) {
  if (response.status >= 200 && response.status <= 299) return response;
  std::string message;
  if (auto error = decode_local_error(response.body)) {
    message = std::move(error->error);  // unchanged, even when empty
  } else {
    message = std::string(text::trim(utf8_lossy(response.body)));
    if (message.empty()) message = "HTTP " + std::to_string(response.status);
  }
  return std::unexpected(AgentError::http(response.status, std::move(message)));
}

std::expected<std::string, AgentError> body_text(AgentResponse response) {
  return utf8_lossy(KOVA_TRY(check_status(std::move(response))).body);
}

}  // namespace kova
