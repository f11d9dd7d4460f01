#include "server.hpp"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kova::mock {
namespace {

using namespace std::chrono_literals;

// A client gets this long to send its whole request.
constexpr auto kRequestDeadline = 30s;
constexpr timeval kSendTimeout{10, 0};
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

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client is gone or stopped reading; nothing more to do
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Outcome of reading one request: the request, an error to answer with, or nothing to answer
// (the client left without sending anything, or the agent is shutting down).
struct ReadOutcome {
  std::optional<Request> request;
  std::optional<HttpFailure> failure;
};

class RequestReader {
 public:
  explicit RequestReader(int fd)
      : fd_(fd), deadline_(std::chrono::steady_clock::now() + kRequestDeadline) {}

  ReadOutcome read() {
    std::size_t head_end = 0;
    bool line_checked = false;
    while (true) {
      if (auto end = find_head_end(buffer_)) {
        head_end = *end;
        break;
      }
      if (buffer_.size() > kMaxHeadBytes) return fail(400, "request head too large");
      // Bytes that are not HTTP are refused as soon as their first line is in.
      if (auto eol = buffer_.find("\r\n"); !line_checked && eol != std::string::npos) {
        line_checked = true;
        auto line = check_request_line(std::string_view(buffer_).substr(0, eol));
        if (!line) return {std::nullopt, std::move(line.error())};
      }
      auto got = receive();
      if (got == Received::Closed) {
        if (buffer_.empty()) return {};
        return fail(400, "incomplete request head");
      }
      if (got != Received::Data) return failure_for(got);
    }
    if (head_end > kMaxHeadBytes) return fail(400, "request head too large");
    auto head = parse_request_head(std::string_view(buffer_).substr(0, head_end));
    if (!head) return {std::nullopt, std::move(head.error())};

    std::string body = buffer_.substr(head_end);
    buffer_.clear();
    while (body.size() < head->content_length) {
      auto got = receive();
      if (got == Received::Closed) return fail(400, "request body truncated");
      if (got != Received::Data) return failure_for(got);
      body += buffer_;
      buffer_.clear();
    }
    body.resize(head->content_length);  // bytes after the body are not ours to read
    return {Request{std::move(head->method), std::move(head->target), std::move(body)}, {}};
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

  // Appends what arrives to buffer_, waiting at most until the deadline.
  Received receive() {
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left <= 0ms) return Received::TimedOut;
      pollfd waiting{.fd = fd_, .events = POLLIN};
      int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Received::Broken;
      if (ready == 0) return Received::TimedOut;
      char chunk[kReadBytes];
      auto got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Received::Broken;
      if (got == 0) return Received::Closed;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return Received::Data;
    }
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  std::string buffer_;
};

}  // namespace

std::expected<Listener, std::string> Listener::open(const std::string& path) {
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
    return std::unexpected("cannot stat " + path + ": " + system_error_text(error));
  }
  return Listener(fd, path, created.st_dev, created.st_ino);
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_) {}

Listener::~Listener() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Only our own socket file goes; another process may have replaced it since.
  struct stat current {};
  if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == dev_ && current.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

int Server::run(int stop_fd) {
  std::array<pollfd, 2> watched{pollfd{.fd = listener_.fd(), .events = POLLIN},
                                pollfd{.fd = stop_fd, .events = POLLIN}};
  while (true) {
    int ready = ::poll(watched.data(), watched.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      std::fprintf(stderr, "kovalix-mock-agent: poll failed: %s\n",
                   system_error_text(errno).c_str());
      stop();
      return 1;
    }
    if (watched[1].revents != 0) break;
    if (watched[0].revents != 0) accept_one();
  }
  signalfd_siginfo info{};
  if (::read(stop_fd, &info, sizeof info) == sizeof info) {
    std::fprintf(stderr, "kovalix-mock-agent: %s, exiting\n",
                 strsignal(static_cast<int>(info.ssi_signo)));
  }
  stop();
  return 0;
}

void Server::accept_one() {
  int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors: the pending connection stays readable, so give the connection
    // threads a moment to close theirs instead of spinning.
    if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(10ms);
    return;  // otherwise the client gave up already
  }
  {
    std::unique_lock lock(mutex_);
    if (connections_.size() >= kMaxConnections) {
      lock.unlock();
      // Answered here, without a thread; the reply is small enough for the socket buffer.
      auto reply = serialize(error_reply(503, "too many connections"), Framing::ContentLength);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      return;
    }
    connections_.insert(fd);
  }
  try {
    std::thread([this, fd] {
      serve(fd);
      finish(fd);
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "kovalix-mock-agent: cannot start a connection thread: %s\n", e.what());
    finish(fd);
  }
}

void Server::finish(int fd) {
  std::lock_guard lock(mutex_);
  // Closed under the lock, so stop() never shuts down a descriptor number already reused.
  ::close(fd);
  connections_.erase(fd);
  idle_.notify_all();
}

void Server::stop() {
  agent_.shut_down();
  std::unique_lock lock(mutex_);
  for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [&] { return connections_.empty(); });
}

void Server::serve(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  auto outcome = RequestReader(fd).read();
  if (outcome.failure) {
    send_all(fd, serialize(error_reply(outcome.failure->status, outcome.failure->message),
                           Framing::ContentLength));
    ::shutdown(fd, SHUT_WR);
    return;
  }
  if (!outcome.request) return;
  const auto& request = *outcome.request;

  if (!is_agent_path(request.path())) {
    send_all(fd, serialize(agent_.handle(request), Framing::ContentLength));
    ::shutdown(fd, SHUT_WR);
    return;
  }
  agent_.note_request(request);
  // Gone means closed both ways; a client that only ended its sending side still reads.
  auto abandoned = [fd] {
    pollfd peer{.fd = fd, .events = 0};
    return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLHUP | POLLERR)) != 0;
  };
  auto held = agent_.wait_while_hanging(abandoned);
  if (held == MockAgent::Held::Proceed && faults_.delay > 0ms) {
    held = agent_.pause(faults_.delay, abandoned);
  }
  if (held == MockAgent::Held::ClientLeft) {
    std::fprintf(stderr, "kovalix-mock-agent: client left before %s %s was answered\n",
                 request.method.c_str(), std::string(request.path()).c_str());
  }
  if (held != MockAgent::Held::Proceed) return;
  auto reply = agent_.handle(request);
  if (faults_.garbage) {
    send_all(fd, kGarbage);
  } else {
    auto bytes = serialize(reply, faults_.chunked ? Framing::Chunked : Framing::ContentLength);
    send_all(fd, faults_.close_early ? std::string_view(bytes).substr(0, bytes.size() / 2)
                                     : std::string_view(bytes));
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace kova::mock
