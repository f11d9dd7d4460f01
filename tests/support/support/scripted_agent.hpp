// An agent for tests: a real Unix socket in a private directory, served by plain POSIX threads
// (one per connection), that records every request as received and answers it with the reply
// set for its route, or, when made from a script, with exactly the script's bytes whatever was
// asked. It shares no code with the program's agent link.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/unix_socket.hpp"

namespace kova::testing {

class ScriptedAgent {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string body;
    std::string raw;  // The bytes as received.
  };
  // An HTTP reply made of a status and a body, sent after `delay`.
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  // The bytes of every reply, whatever the route: written one part at a time with `pause` in
  // between, so that the client sees split reads. A silent script never answers and holds each
  // connection until the client closes it.
  struct Script {
    std::vector<std::string> parts;
    bool silent = false;
    std::chrono::milliseconds pause{2};
  };

  // Answers by route; a route with no reply set answers 404.
  ScriptedAgent() : ScriptedAgent(std::optional<Script>()) {}
  explicit ScriptedAgent(Script script) : ScriptedAgent(std::optional(std::move(script))) {}
  // Writes these bytes for every request.
  explicit ScriptedAgent(std::vector<std::string> reply)
      : ScriptedAgent(Script{std::move(reply)}) {}

  ~ScriptedAgent() {
    (void)!::write(stop_pipe_[1], "x", 1);
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  [[nodiscard]] std::string path() const { return dir_.file("agent.sock"); }

  // The reply for "METHOD /path".
  void on(const std::string& route, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[route] = std::move(reply);
  }
  void on(const std::string& route, int status, std::string body) {
    on(route, Reply{status, std::move(body)});
  }
  // While set, requests are read and never answered (the client gives up and closes).
  void hang(bool enabled) { hang_ = enabled; }

  // Every request so far, in arrival order. A request is recorded before it is answered.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // "GET /local/status", ... in arrival order.
  std::vector<std::string> routes() {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  // How long the client kept the first unanswered connection open; waits up to 10 s for it to
  // close, and is empty if it did not.
  std::optional<std::chrono::steady_clock::duration> held_open() {
    std::unique_lock lock(mutex_);
    held_closed_.wait_for(lock, std::chrono::seconds(10),
                          [this] { return held_open_.has_value(); });
    return held_open_;
  }

 private:
  explicit ScriptedAgent(std::optional<Script> script) : script_(std::move(script)) {
    listener_ = listen_at(path(), true, 64);
    if (listener_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) std::abort();
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    const auto start = std::chrono::steady_clock::now();
    Request request;
    request.raw = read_request(fd);
    const std::string& raw = request.raw;
    const std::size_t sp1 = raw.find(' ');
    const std::size_t sp2 = raw.find(' ', sp1 + 1);
    const std::size_t end = raw.find("\r\n\r\n");
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
      request.method = raw.substr(0, sp1);
      request.path = raw.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    if (end != std::string::npos) request.body = raw.substr(end + 4);
    Reply reply{404, R"({"error":"no such endpoint"})"};
    {
      std::lock_guard lock(mutex_);
      if (auto it = routes_.find(request.method + " " + request.path); it != routes_.end()) {
        reply = it->second;
      }
      requests_.push_back(std::move(request));
    }
    if (hang_ || (script_ && script_->silent)) {
      hold_until_closed(fd, start);
    } else if (script_) {
      for (const auto& part : script_->parts) {
        if (!write_all(fd, part)) break;
        std::this_thread::sleep_for(script_->pause);
      }
    } else {
      std::this_thread::sleep_for(reply.delay);
      (void)write_all(fd, "HTTP/1.1 " + std::to_string(reply.status) +
                              " X\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
    }
    ::close(fd);
  }

  // Waits for the client to give up and close, or for the end of the test (30 s at most).
  void hold_until_closed(int fd, std::chrono::steady_clock::time_point start) {
    const auto limit = start + std::chrono::seconds(30);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          limit - std::chrono::steady_clock::now());
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0 ||
          fds[1].revents != 0) {
        return;
      }
      char byte;
      if (::recv(fd, &byte, 1, 0) <= 0) break;
    }
    std::lock_guard lock(mutex_);
    if (!held_open_) held_open_ = std::chrono::steady_clock::now() - start;
    held_closed_.notify_all();
  }

  TempDir dir_;
  std::optional<Script> script_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // Touched by the acceptor only, joined at the end.
  std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::optional<std::chrono::steady_clock::duration> held_open_;
  std::condition_variable held_closed_;
  std::atomic<bool> hang_{false};
};

}  // namespace kova::testing
