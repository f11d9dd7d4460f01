// The socket side of the mock agent: a listening Unix socket, one thread per connection so that
// a hanging or delayed request never holds up another, and the wire faults of the command line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>
#include <string>

#include "agent.hpp"
#include "options.hpp"

namespace kova::mock {

// The bound, listening socket. Removes its socket file when destroyed, if the file is still the
// one it created.
class Listener {
 public:
  // Removes a stale socket file at `path` first; a live socket or a file of another kind there is
  // an error and is left alone.
  static std::expected<Listener, std::string> open(const std::string& path);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  Listener(const Listener&) = delete;
  ~Listener();

  [[nodiscard]] int fd() const { return fd_; }

 private:
  Listener(int fd, std::string path, dev_t dev, ino_t ino)
      : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}
  int fd_ = -1;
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
  Server(Listener& listener, MockAgent& agent, WireFaults faults)
      : listener_(listener), agent_(agent), faults_(faults) {}

  // Serves until `stop_fd` (a signalfd) becomes readable, then releases every connection and
  // waits for their threads. Returns the process exit status.
  int run(int stop_fd);

 private:
  void accept_one();
  void serve(int fd);
  void finish(int fd);
  void stop();

  Listener& listener_;
  MockAgent& agent_;
  const WireFaults faults_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<int> connections_;  // open connection sockets, each served by its own thread
};

}  // namespace kova::mock
