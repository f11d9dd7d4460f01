// One exchange with the agent: a fresh non-blocking Unix socket, the fixed request head, then
// the reply framed by ResponseParser, all under a single deadline.
#include "local/client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "local/response_parser.hpp"
#include "records/records.hpp"
#include "records/text.hpp"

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

// Pauses between connect attempts while the listener's queue is full: short at first, as a
// queue drains in microseconds when the agent is merely busy, then longer.
constexpr auto kFirstConnectPause = std::chrono::milliseconds(1);
constexpr auto kLongestConnectPause = std::chrono::milliseconds(50);
// Bytes per read of the reply: a status of a hundred peers (about 30 KB) arrives in one read.
constexpr std::size_t kReadBuffer = 65536;

// The exchange's socket, its deadline and the pause between connect attempts.
//
// The exchange runs on its caller's executor, which may run handlers on several threads at
// once, so the deadline's handler can run while a step is under way. Everything that handler
// touches is behind the lock, and a wait starts under the lock: a deadline that passed just
// before a wait is seen there and the wait ends at once instead of missing its cancellation.
//
// The deadline is armed only when a step first has to wait. A connect to a local listener and
// the request's writes normally finish at once, and a reply that is already there is read
// without waiting, so such an exchange never touches the timer queue.
class Link : public std::enable_shared_from_this<Link> {
 public:
  Link(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline)
      : socket_(executor), deadline_(executor), pause_(executor), deadline_at_(deadline) {}

  // Runs fn(socket) under the lock, for the steps that do not wait.
  template <class F>
  auto with_socket(F fn) {
    const std::lock_guard lock(mutex_);
    return fn(socket_);
  }

  // Waits until the socket is ready for `what`; operation_aborted once the deadline has passed.
  asio::awaitable<std::error_code> wait(Socket::wait_type what) {
    auto [ec] = co_await asio::async_initiate<decltype(kNoThrow), void(std::error_code)>(
        [this, what](auto handler) {
          const std::lock_guard lock(mutex_);
          if (start_waiting(handler)) socket_.async_wait(what, std::move(handler));
        },
        kNoThrow);
    co_return ec;
  }

  // Sleeps for `duration`, cut short when the deadline passes.
  asio::awaitable<void> pause(std::chrono::steady_clock::duration duration) {
    (void)co_await asio::async_initiate<decltype(kNoThrow), void(std::error_code)>(
        [this, duration](auto handler) {
          const std::lock_guard lock(mutex_);
          if (!start_waiting(handler)) return;
          pause_.expires_after(duration);
          pause_.async_wait(std::move(handler));
        },
        kNoThrow);
  }

  [[nodiscard]] bool expired() const {
    const std::lock_guard lock(mutex_);
    return expired_;
  }

  // Ends the exchange: the deadline is dropped and the socket closed.
  void close() {
    const std::lock_guard lock(mutex_);
    if (armed_) deadline_.cancel();
    pause_.cancel();
    std::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // Arms the deadline on the first wait. False, with the handler completed as aborted, when it
  // has already passed. Called under the lock.
  template <class Handler>
  bool start_waiting(Handler& handler) {
    if (!armed_) {
      armed_ = true;
      deadline_.expires_at(deadline_at_);
      deadline_.async_wait([link = shared_from_this()](const std::error_code& ec) {
        if (!ec) link->expire();  // Otherwise cancelled: the exchange ended first.
      });
    }
    if (!expired_) return true;
    const auto executor = asio::get_associated_executor(handler, socket_.get_executor());
    asio::post(executor, [handler = std::move(handler)]() mutable {
      std::move(handler)(std::error_code(asio::error::operation_aborted));
    });
    return false;
  }

  void expire() {
    const std::lock_guard lock(mutex_);
    expired_ = true;
    std::error_code ignored;
    socket_.cancel(ignored);
    pause_.cancel();
  }

  mutable std::mutex mutex_;
  Socket socket_;
  asio::steady_timer deadline_;
  asio::steady_timer pause_;  // Between connect attempts while the agent's queue is full.
  const std::chrono::steady_clock::time_point deadline_at_;
  bool armed_ = false;
  bool expired_ = false;
};

// A failed step: an operation cut short by the deadline is a timeout, anything else i/o.
AgentError step_error(const Link& link, const std::error_code& ec) {
  if (link.expired()) return AgentError::timeout();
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
  link.with_socket([fd, &ec](Socket& socket) {
    socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return;
    }
    socket.non_blocking(true, ec);
  });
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
    co_await link.pause(pause);
    if (link.expired()) co_return AgentError::timeout();
    pause = std::min<std::chrono::steady_clock::duration>(2 * pause, kLongestConnectPause);
  }
  if (connected == 0) co_return std::nullopt;
  if (errno != EINPROGRESS) {
    co_return connect_error(std::error_code(errno, std::system_category()), path);
  }
  // Still in progress: its outcome is the socket's pending error once it is writable.
  const std::error_code wait_ec = co_await link.wait(Socket::wait_write);
  if (link.expired()) co_return AgentError::timeout();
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
    const std::size_t n = link.with_socket(
        [&](Socket& socket) { return socket.write_some(asio::buffer(bytes), ec); });
    if (would_block(ec)) {
      const std::error_code wait_ec = co_await link.wait(Socket::wait_write);
      if (wait_ec || link.expired()) co_return step_error(link, wait_ec);
      continue;
    }
    if (ec) co_return AgentError::io(ec.message());
    if (n == 0) co_return AgentError::io("failed to write the whole request");
    bytes.remove_prefix(n);
  }
  co_return std::nullopt;
}

asio::awaitable<Outcome> exchange(Link& link, const std::string& path, std::string_view method,
                                  std::string_view target, std::optional<std::string_view> body,
                                  std::string buffer) {
  if (auto failure = co_await connect(link, path)) co_return std::unexpected(*failure);

  // Head and body as two complete writes.
  if (auto failure = co_await write_all(link, request_head(method, target, body))) {
    co_return std::unexpected(*failure);
  }
  if (body) {
    if (auto failure = co_await write_all(link, *body)) co_return std::unexpected(*failure);
  }

  ResponseParser parser(method, std::move(buffer));
  const auto chunk = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  while (true) {
    // The deadline may have passed while a step's completion was queued, when there was
    // nothing left for it to cancel.
    if (link.expired()) co_return std::unexpected(AgentError::timeout());
    std::error_code ec;
    const std::size_t n = link.with_socket([&](Socket& socket) {
      return socket.read_some(asio::buffer(chunk.get(), kReadBuffer), ec);
    });
    if (would_block(ec)) {
      const std::error_code wait_ec = co_await link.wait(Socket::wait_read);
      if (wait_ec || link.expired()) co_return std::unexpected(step_error(link, wait_ec));
      continue;
    }
    if (ec == asio::error::eof) co_return parser.end_of_stream();
    if (ec) co_return std::unexpected(AgentError::io(ec.message()));
    if (auto progress = parser.feed(std::string_view(chunk.get(), n))) {
      co_return std::move(*progress);
    }
  }
}

// When the deadline passes first its handler cancels the pending step and the exchange ends
// with Timeout; when the exchange ends first it cancels the deadline. Either way the socket is
// closed before the result is returned.
asio::awaitable<Outcome> guarded_exchange(std::string path, std::chrono::nanoseconds timeout,
                                          std::string method, std::string target,
                                          std::optional<std::string> body, std::string buffer) {
  std::shared_ptr<Link> link;
  Outcome outcome;
  try {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    link = std::make_shared<Link>(co_await asio::this_coro::executor, deadline);
    const std::optional<std::string_view> body_view =
        body ? std::optional<std::string_view>(*body) : std::nullopt;
    outcome = co_await exchange(*link, path, method, target, body_view, std::move(buffer));
  } catch (const std::exception& e) {
    // Only resource exhaustion gets here (allocation, descriptor table); report, don't throw.
    outcome = std::unexpected(AgentError::io(e.what()));
  }
  if (link) link->close();
  co_return outcome;
}

}  // namespace

asio::awaitable<std::expected<AgentResponse, AgentError>> AgentClient::request(
    std::string_view method, std::string_view path, std::optional<std::string_view> body,
    std::string buffer) const {
  // The views may not outlive the caller's first suspension, so the exchange gets copies. It
  // runs on the caller's executor: no hop to another one and back per exchange.
  try {
    std::optional<std::string> owned_body;
    if (body) owned_body.emplace(*body);
    co_return co_await guarded_exchange(socket_path, timeout, std::string(method),
                                        std::string(path), std::move(owned_body),
                                        std::move(buffer));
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
