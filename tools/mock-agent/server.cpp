#include "server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace kova::mock {

// One accepted connection and the deadline of its current step. Shared with the deadline's
// handler, which may still be queued when the connection's coroutine has ended.
struct Server::Connection {
  explicit Connection(Socket accepted)
      : socket(std::move(accepted)), deadline(socket.get_executor()) {}
  Socket socket;
  asio::steady_timer deadline;
  bool timed_out = false;
};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Connection = std::shared_ptr<Server::Connection>;

constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
// A client gets this long to send its whole request.
constexpr auto kRequestDeadline = 30s;
// A reply that makes no progress for this long is given up.
constexpr auto kSendTimeout = 10s;
// How often a held reply checks whether its client is still there.
constexpr auto kWaitCheck = 200ms;
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kReadBytes = 8192;
// What --garbage sends instead of a reply: a head-shaped block that is not HTTP.
constexpr std::string_view kGarbage = "#!\x01\x02\xfe\xff this is not an HTTP reply\r\n\r\n";

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return std::unexpected("socket path must be 1 to " + std::to_string(sizeof addr.sun_path - 1) +
                           " bytes long");
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Whether something accepts connections on the socket at `addr`.
bool is_live(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return live;
}

// Arms the connection's deadline: once it passes, the pending read or write ends as cancelled.
void arm(const Connection& connection, Clock::duration within) {
  connection->deadline.expires_after(within);
  connection->deadline.async_wait([connection](const std::error_code& ec) {
    if (ec) return;  // re-armed or disarmed
    connection->timed_out = true;
    std::error_code ignored;
    connection->socket.cancel(ignored);
  });
}

asio::awaitable<void> send_all(const Connection& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    arm(connection, kSendTimeout);
    auto [ec, sent] = co_await connection->socket.async_write_some(asio::buffer(bytes), kNoThrow);
    // The client is gone or stopped reading; nothing more to do.
    if (ec || connection->timed_out) co_return;
    bytes.remove_prefix(sent);
  }
  connection->deadline.cancel();
}

// Ends our side of the exchange; a client that reads to the end sees the reply complete.
void end_reply(const Connection& connection) {
  std::error_code ignored;
  connection->socket.shutdown(Server::Socket::shutdown_send, ignored);
}

// Gone means closed both ways; a client that only ended its sending side still reads.
bool abandoned(Server::Socket& socket) {
  pollfd peer{.fd = socket.native_handle(), .events = 0};
  return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLHUP | POLLERR)) != 0;
}

// Outcome of reading one request: the request, an error to answer with, or nothing to answer
// (the client left without sending anything, or the agent is shutting down).
struct ReadOutcome {
  std::optional<Request> request;
  std::optional<HttpFailure> failure;
};

class RequestReader {
 public:
  explicit RequestReader(Connection connection) : connection_(std::move(connection)) {
    arm(connection_, kRequestDeadline);
  }

  asio::awaitable<ReadOutcome> read() {
    std::size_t head_end = 0;
    bool line_checked = false;
    while (true) {
      if (auto end = find_head_end(buffer_)) {
        head_end = *end;
        break;
      }
      if (buffer_.size() > kMaxHeadBytes) co_return fail(400, "request head too large");
      // Bytes that are not HTTP are refused as soon as their first line is in.
      if (auto eol = buffer_.find("\r\n"); !line_checked && eol != std::string::npos) {
        line_checked = true;
        auto line = check_request_line(std::string_view(buffer_).substr(0, eol));
        if (!line) co_return ReadOutcome{std::nullopt, std::move(line.error())};
      }
      auto got = co_await receive();
      if (got == Received::Closed) {
        if (buffer_.empty()) co_return ReadOutcome{};
        co_return fail(400, "incomplete request head");
      }
      if (got != Received::Data) co_return failure_for(got);
    }
    if (head_end > kMaxHeadBytes) co_return fail(400, "request head too large");
    auto head = parse_request_head(std::string_view(buffer_).substr(0, head_end));
    if (!head) co_return ReadOutcome{std::nullopt, std::move(head.error())};

    std::string body = buffer_.substr(head_end);
    buffer_.clear();
    while (body.size() < head->content_length) {
      auto got = co_await receive();
      if (got == Received::Closed) co_return fail(400, "request body truncated");
      if (got != Received::Data) co_return failure_for(got);
      body += buffer_;
      buffer_.clear();
    }
    body.resize(head->content_length);  // bytes after the body are not ours to read
    connection_->deadline.cancel();
    co_return ReadOutcome{
        Request{std::move(head->method), std::move(head->target), std::move(body)}, {}};
  }

 private:
  enum class Received { Data, Closed, TimedOut, Broken };

  static ReadOutcome fail(int status, std::string message) {
    return {std::nullopt, HttpFailure{status, std::move(message)}};
  }
  static ReadOutcome failure_for(Received got) {
    if (got == Received::TimedOut) return fail(408, "request timed out");
    return {};
  }

  // Appends what arrives to buffer_, until the deadline.
  asio::awaitable<Received> receive() {
    if (connection_->timed_out) co_return Received::TimedOut;
    char chunk[kReadBytes];
    auto [ec, got] = co_await connection_->socket.async_read_some(asio::buffer(chunk), kNoThrow);
    if (connection_->timed_out) co_return Received::TimedOut;
    if (ec == asio::error::eof) co_return Received::Closed;
    if (ec) co_return Received::Broken;
    buffer_.append(chunk, got);
    co_return Received::Data;
  }

  Connection connection_;
  std::string buffer_;
};

}  // namespace

std::expected<Listener, std::string> Listener::open(asio::io_context& io, const std::string& path) {
  auto addr = socket_address(path);
  if (!addr) return std::unexpected(addr.error());

  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      return std::unexpected(path + " exists and is not a socket; not removing it");
    }
    if (is_live(*addr)) return std::unexpected("an agent is already listening on " + path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("cannot remove stale socket " + path + ": " +
                             system_error_text(errno));
    }
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("cannot create socket: " + system_error_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected("cannot listen on " + path + ": " + system_error_text(error));
  }
  struct stat created {};
  if (::lstat(path.c_str(), &created) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected("cannot stat " + path + ": " + system_error_text(error));
  }
  Acceptor acceptor(io);
  std::error_code ec;
  acceptor.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected("cannot listen on " + path + ": " + ec.message());
  }
  return Listener(std::move(acceptor), path, created.st_dev, created.st_ino);
}

Listener::~Listener() {
  if (!acceptor_.is_open()) return;  // moved from
  std::error_code ignored;
  acceptor_.close(ignored);
  // Only our own socket file goes; another process may have replaced it since.
  struct stat current {};
  if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == dev_ && current.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

int Server::run() {
  signals_.async_wait([this](const std::error_code& error, int signal) {
    if (error) return;  // cancelled: serving ended otherwise
    std::fprintf(stderr, "kovalix-mock-agent: %s, exiting\n", strsignal(signal));
    stop(0);
  });
  asio::co_spawn(io_, accept_loop(), [this](const std::exception_ptr& failure) {
    if (failure) stop(1);
  });
  io_.run();
  return status_;
}

asio::awaitable<void> Server::accept_loop() {
  auto& acceptor = listener_.acceptor();
  asio::steady_timer pause(io_);
  while (!stopping_) {
    auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
    if (stopping_) co_return;
    if (ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system) {
      // The pending connection stays queued: give the open connections a moment to close
      // theirs instead of spinning.
      pause.expires_after(10ms);
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
        ec == asio::error::try_again) {
      continue;  // the client gave up already
    }
    if (ec) {
      std::fprintf(stderr, "kovalix-mock-agent: accept failed: %s\n", ec.message().c_str());
      stop(1);
      co_return;
    }
    if (connections_.size() >= kMaxConnections) {
      // Answered here, without a coroutine; the reply is small enough for the socket buffer.
      auto reply = serialize(error_reply(503, "too many connections"), Framing::ContentLength);
      ::send(socket.native_handle(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      continue;  // closed as `socket` goes
    }
    asio::co_spawn(io_, serve(std::move(socket)), [](const std::exception_ptr& failure) {
      if (failure) std::fprintf(stderr, "kovalix-mock-agent: a connection failed\n");
    });
  }
}

asio::awaitable<void> Server::serve(Socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  // Listed while open, so that stop() can release it; unlisted however the answer ends.
  struct Listed {
    std::set<Socket*>& connections;
    Socket* socket;
    ~Listed() { connections.erase(socket); }
  } listed{connections_, &connection->socket};
  connections_.insert(&connection->socket);
  co_await answer(connection);
  connection->deadline.cancel();
}

asio::awaitable<void> Server::answer(const std::shared_ptr<Connection>& connection) {
  auto outcome = co_await RequestReader(connection).read();
  if (outcome.failure) {
    co_await send_all(connection,
                      serialize(error_reply(outcome.failure->status, outcome.failure->message),
                                Framing::ContentLength));
    end_reply(connection);
    co_return;
  }
  if (!outcome.request) co_return;
  const auto& request = *outcome.request;

  if (!is_agent_path(request.path())) {
    auto reply = agent_.handle(request);
    // A control may have switched hanging off: held replies look again at once.
    wake_waiting();
    co_await send_all(connection, serialize(reply, Framing::ContentLength));
    end_reply(connection);
    co_return;
  }
  agent_.note_request(request);
  auto held = co_await hold(connection->socket);
  if (held == Held::ClientLeft) {
    std::fprintf(stderr, "kovalix-mock-agent: client left before %s %s was answered\n",
                 request.method.c_str(), std::string(request.path()).c_str());
  }
  if (held != Held::Proceed) co_return;
  auto reply = agent_.handle(request);
  if (faults_.garbage) {
    co_await send_all(connection, kGarbage);
  } else {
    auto bytes = serialize(reply, faults_.chunked ? Framing::Chunked : Framing::ContentLength);
    co_await send_all(connection, faults_.close_early
                                      ? std::string_view(bytes).substr(0, bytes.size() / 2)
                                      : std::string_view(bytes));
  }
  end_reply(connection);
}

asio::awaitable<Server::Held> Server::hold(Socket& socket) {
  asio::steady_timer tick(io_);
  std::optional<Clock::time_point> until;  // the end of the delay, once the hang is over
  bool waited = false;
  while (true) {
    if (stopping_) co_return Held::ShuttingDown;
    auto now = Clock::now();
    Clock::duration wait = kWaitCheck;
    if (!agent_.hanging()) {
      if (!until) until = now + faults_.delay;
      if (now >= *until) co_return Held::Proceed;
      wait = std::min<Clock::duration>(wait, *until - now);
    }
    // Nobody to answer: the wait ends instead of holding the connection for nobody.
    if (waited && abandoned(socket)) co_return Held::ClientLeft;
    tick.expires_after(wait);
    waiting_.insert(&tick);
    co_await tick.async_wait(kNoThrow);
    waiting_.erase(&tick);
    waited = true;
  }
}

void Server::wake_waiting() {
  // Cancelling only queues each waiter's completion, so the set does not change meanwhile.
  for (auto* tick : waiting_) tick->cancel();
}

void Server::stop(int status) {
  if (stopping_) return;
  stopping_ = true;
  status_ = status;
  std::error_code ignored;
  signals_.cancel(ignored);
  // Cancelled, not closed: the listener removes its socket file only while it is open.
  listener_.acceptor().cancel(ignored);
  wake_waiting();
  for (auto* socket : connections_) socket->shutdown(Socket::shutdown_both, ignored);
}

}  // namespace kova::mock
