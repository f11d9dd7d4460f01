// An agent for the application-layer tests: a real Unix socket served by plain POSIX threads,
// answering each path with the reply set for it and recording every request as received. It
// shares no code with the program's agent link.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local/scripted_server.hpp"

namespace kova::testing {

class ScriptedAgent {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string body;
    std::string raw;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  ScriptedAgent() {
    char pattern[] = "/tmp/kova-app-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path();
    std::memcpy(addr.sun_path, p.data(), p.size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0) {
      std::abort();
    }
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) std::abort();
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~ScriptedAgent() {
    (void)!::write(stop_pipe_[1], "x", 1);
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  [[nodiscard]] std::string path() const { return dir_ + "/agent.sock"; }

  // The reply for "METHOD /path"; unknown routes answer 404.
  void on(const std::string& route, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[route] = std::move(reply);
  }
  void on(const std::string& route, int status, std::string body) {
    on(route, Reply{status, std::move(body)});
  }
  // While set, requests are read and never answered (the client gives up and closes).
  void hang(bool enabled) { hang_ = enabled; }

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

 private:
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
    const std::string raw = testing::read_request(fd);
    Request request;
    request.raw = raw;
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
      requests_.push_back(request);
      if (auto it = routes_.find(request.method + " " + request.path); it != routes_.end()) {
        reply = it->second;
      }
    }
    if (hang_) {
      // Wait for the client to give up, or for the end of the test.
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      (void)::poll(fds, 2, 30'000);
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(reply.delay);
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                            " X\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    (void)testing::write_all(fd, out);
    ::close(fd);
  }

  std::string dir_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // Touched by the acceptor only, joined at the end.
  std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::atomic<bool> hang_{false};
};

}  // namespace kova::testing
