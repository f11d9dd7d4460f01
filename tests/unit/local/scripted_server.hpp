// Byte-scripted agents for the client tests: a real Unix socket served by a plain POSIX thread
// that records the request and answers with exactly the bytes it was given.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/unix_socket.hpp"

namespace kova::testing {

using testing::listen_at;
using testing::TempDir;
using testing::write_all;

inline std::string read_request(int fd) {
  std::string got;
  char buf[4096];
  std::size_t want = std::string::npos;
  while (want == std::string::npos || got.size() < want) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    const std::size_t end = got.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = got.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
      want = end + 4 + length;
    }
  }
  return got;
}

// Serves `connections` exchanges: for each, reads the request and writes `reply` as separate
// writes (with a pause in between, so that the client sees split reads), then closes. With
// `silent` it never answers and waits for the client to close instead.
class ScriptedServer {
 public:
  struct Options {
    std::vector<std::string> reply;
    bool silent = false;
    int connections = 1;
    std::chrono::milliseconds pause{2};
  };

  explicit ScriptedServer(Options options) : options_(std::move(options)) {
    listener_ = listen_at(path());
    thread_ = std::thread([this] { serve(); });
  }
  explicit ScriptedServer(std::vector<std::string> reply)
      : ScriptedServer(Options{std::move(reply)}) {}
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  [[nodiscard]] std::string path() const { return dir_.file("agent.sock"); }

  // The bytes of each request, once all connections were served.
  std::vector<std::string> requests() {
    if (thread_.joinable()) thread_.join();
    return requests_;
  }
  // For a silent server: how long the client kept the connection open.
  std::chrono::steady_clock::duration held_open() {
    if (thread_.joinable()) thread_.join();
    return held_open_;
  }

 private:
  void serve() {
    for (int i = 0; i < options_.connections; ++i) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const auto start = std::chrono::steady_clock::now();
      requests_.push_back(read_request(fd));
      if (options_.silent) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        held_open_ = std::chrono::steady_clock::now() - start;
      } else {
        for (const auto& part : options_.reply) {
          if (!write_all(fd, part)) break;
          std::this_thread::sleep_for(options_.pause);
        }
      }
      ::close(fd);
    }
  }

  TempDir dir_;
  Options options_;
  int listener_ = -1;
  std::thread thread_;
  std::vector<std::string> requests_;
  std::chrono::steady_clock::duration held_open_{};
};

}  // namespace kova::testing
