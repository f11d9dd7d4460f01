// Runs the built kovalix-mock-agent on a private socket for a test, and talks to it both through
// the companion's own client and with raw bytes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local/client.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace kova::mock_testing {

using namespace std::chrono_literals;

inline const std::string kAgentBinary = KOVA_BUILD_DIR "/kovalix-mock-agent";

using testing::run_to_completion;
using testing::TempDir;

// Polls `ready` every 10 ms until it holds or `limit` passes.
template <class Predicate>
bool eventually(Predicate ready, std::chrono::milliseconds limit = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Reads until the agent closes (or 5 s pass); an error after the reply counts as the end.
inline std::string read_all(int fd) {
  std::string reply;
  char chunk[8192];
  while (true) {
    auto got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return reply;
    reply.append(chunk, static_cast<std::size_t>(got));
  }
}

// Sends `bytes` on a fresh connection, ends the sending side and returns everything the agent
// answers. Send errors are ignored: the agent may stop reading once it has refused the request.
inline std::string raw_exchange(const std::string& path, std::string_view bytes) {
  int fd = connect_to(path);
  if (fd < 0) return "connect failed";
  while (!bytes.empty()) {
    auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd, SHUT_WR);
  auto reply = read_all(fd);
  ::close(fd);
  return reply;
}

inline std::string http_request(std::string_view method, std::string_view target,
                                std::string_view body = {}) {
  return std::string(method) + " " + std::string(target) +
         " HTTP/1.1\r\nHost: kovalix\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The body of a raw reply, after its head.
inline std::string body_of(const std::string& reply) {
  auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string{} : reply.substr(end + 4);
}

// Starts the program and waits for its exit; for command-line checks.
struct Finished {
  int exit_status = -1;
  std::string output;  // standard output and error together
};

inline std::optional<pid_t> spawn_agent(const std::vector<std::string>& args,
                                        const std::string& output_file) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kAgentBinary.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int error = posix_spawn(&pid, kAgentBinary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  return pid;
}

// Waits for `pid` to end, at most `limit`; the exit status, or -1 for a signal or no exit.
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Finished run_to_exit(const std::vector<std::string>& args) {
  TempDir dir;
  auto output = dir.file("output");
  auto pid = spawn_agent(args, output);
  if (!pid) return {};
  int status = wait_exit(*pid, 5000ms);
  return {status, read_file(output)};
}

// One running mock agent on a private socket, stopped with SIGTERM at the end of the test.
class MockAgentProcess {
 public:
  explicit MockAgentProcess(std::vector<std::string> extra_args = {}) {
    std::vector<std::string> args{"--socket", socket_path(), "--code-file", code_file()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = spawn_agent(args, dir_.file("stderr"));
    ready_ = pid_ && eventually([&] {
               int fd = connect_to(socket_path());
               if (fd >= 0) ::close(fd);
               return fd >= 0;
             });
  }
  ~MockAgentProcess() {
    if (pid_) terminate();
  }
  MockAgentProcess(const MockAgentProcess&) = delete;
  MockAgentProcess& operator=(const MockAgentProcess&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string socket_path() const { return dir_.file("agent.sock"); }
  [[nodiscard]] std::string code_file() const { return dir_.file("code"); }
  [[nodiscard]] std::string output() const { return read_file(dir_.file("stderr")); }
  [[nodiscard]] AgentClient client(std::chrono::milliseconds timeout = 5000ms) const {
    return AgentClient{socket_path(), timeout};
  }

  // The code of the latest e-mail challenge, once the agent has written it.
  [[nodiscard]] std::string wait_for_code() const {
    std::string code;
    eventually([&] {
      code = read_file(code_file());
      return code.size() >= 6;
    });
    return code.substr(0, code.find('\n'));
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not exit by itself).
  int terminate() {
    if (!pid_) return -1;
    ::kill(*pid_, SIGTERM);
    int status = wait_exit(*pid_, 5000ms);
    pid_.reset();
    return status;
  }

 private:
  TempDir dir_;
  std::optional<pid_t> pid_;
  bool ready_ = false;
};

}  // namespace kova::mock_testing
