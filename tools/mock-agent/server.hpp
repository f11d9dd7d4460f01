// The socket side of the mock agent: a listening Unix socket served by one thread with Asio, each
// connection a coroutine of its own so that a hanging or delayed request never holds up another,
// and the wire faults of the command line.
#pragma once

#include <sys/types.h>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <set>
#include <string>

#include "agent.hpp"
#include "options.hpp"

namespace kova::mock {

// The bound, listening socket. Removes its socket file when destroyed, if the file is still the
// one it created.
class Listener {
 public:
  using Acceptor = asio::local::stream_protocol::acceptor;

  // Removes a stale socket file at `path` first; a live socket or a file of another kind there is
  // an error and is left alone.
  static std::expected<Listener, std::string> open(asio::io_context& io, const std::string& path);

  Listener(Listener&& other) noexcept = default;
  Listener& operator=(Listener&&) = delete;
  Listener(const Listener&) = delete;
  ~Listener();

  [[nodiscard]] Acceptor& acceptor() { return acceptor_; }

 private:
  Listener(Acceptor acceptor, std::string path, dev_t dev, ino_t ino)
      : acceptor_(std::move(acceptor)), path_(std::move(path)), dev_(dev), ino_(ino) {}
  Acceptor acceptor_;
  std::string path_;
  dev_t dev_{};
  ino_t ino_{};
};

// How /local/ replies go on the wire.
struct WireFaults {
  std::chrono::milliseconds delay{0};
  bool chunked = false;
  bool close_early = false;
  bool garbage = false;
};

class Server {
 public:
  using Socket = asio::local::stream_protocol::socket;
  // One accepted connection; its parts are the server's own.
  struct Connection;

  Server(asio::io_context& io, asio::signal_set& stop_signals, Listener& listener, MockAgent& agent,
         WireFaults faults)
      : io_(io), signals_(stop_signals), listener_(listener), agent_(agent), faults_(faults) {}

  // Serves until one of `stop_signals`, then releases every connection and waits for them to end.
  // Returns the process exit status.
  int run();

 private:
  enum class Held { Proceed, ClientLeft, ShuttingDown };

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(Socket socket);
  asio::awaitable<void> answer(const std::shared_ptr<Connection>& connection);
  // Holds a /local/ reply while the agent hangs, then for the --delay.
  asio::awaitable<Held> hold(Socket& socket);
  void wake_waiting();
  // Ends serving with `status`: no more connections, every open one released.
  void stop(int status);

  asio::io_context& io_;
  asio::signal_set& signals_;
  Listener& listener_;
  MockAgent& agent_;
  const WireFaults faults_;

  bool stopping_ = false;
  int status_ = 0;
  std::set<Socket*> connections_;          // open connections, each served by its own coroutine
  std::set<asio::steady_timer*> waiting_;  // held replies, woken early to look again
};

}  // namespace kova::mock
