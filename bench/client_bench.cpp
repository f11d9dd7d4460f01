// One agent exchange over a local Unix socket, fresh connection each time: the companion's
// client against a plain blocking POSIX client doing the same work, on 200 B and 20 KiB bodies.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "local/client.hpp"

namespace {

constexpr std::string_view kRequest =
    "GET /local/status HTTP/1.1\r\nHost: kovalix\r\nConnection: close\r\n"
    "Accept: application/json, text/plain\r\nUser-Agent: kovalix-desktop/0.1.0\r\n\r\n";

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Answers every connection with the same reply once the request head has arrived.
class Agent {
 public:
  explicit Agent(std::size_t body_size) {
    path_ = "/tmp/kova-bench-" + std::to_string(::getpid()) + "-" + std::to_string(body_size);
    ::unlink(path_.c_str());
    const std::string body(body_size, 'x');
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address_of(path_);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 64);
    thread_ = std::thread([this] { serve(); });
  }
  ~Agent() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  void serve() {
    char buf[8192];
    while (!stop_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string got;
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      std::string_view rest = reply_;
      while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fd);
    }
  }

  std::string path_, reply_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The floor: blocking connect, one write, read to the close.
void BM_RawPosixClient(benchmark::State& state) {
  Agent agent(static_cast<std::size_t>(state.range(0)));
  const sockaddr_un addr = address_of(agent.path());
  char buf[8192];
  std::size_t total = 0;
  for (auto _ : state) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      state.SkipWithError("connect failed");
      break;
    }
    ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  benchmark::DoNotOptimize(total);
}
// 3 MB is the status of about 10,000 peers.
BENCHMARK(BM_RawPosixClient)->Arg(200)->Arg(20 * 1024)->Arg(3000000)->Unit(benchmark::kMicrosecond);

void BM_AgentClient(benchmark::State& state) {
  Agent agent(static_cast<std::size_t>(state.range(0)));
  const kova::AgentClient client{agent.path(), std::chrono::seconds(10)};
  asio::io_context io(1);  // One thread, as the program runs it.
  for (auto _ : state) {
    bool ok = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto response = co_await client.request("GET", "/local/status");
          ok = response && response->status == 200;
        },
        asio::detached);
    io.run();
    io.restart();
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
}
BENCHMARK(BM_AgentClient)->Arg(200)->Arg(20 * 1024)->Arg(3000000)->Unit(benchmark::kMicrosecond);

// The program with its window shown gives the heap's free pages back between refreshes
// (malloc_trim), so a reply read into a fresh buffer has its pages faulted in again each time.
// The same exchange with the heap trimmed after each (the trim itself not timed).
void BM_AgentClientTrimmedHeap(benchmark::State& state) {
  Agent agent(static_cast<std::size_t>(state.range(0)));
  const kova::AgentClient client{agent.path(), std::chrono::seconds(10)};
  asio::io_context io(1);
  for (auto _ : state) {
    bool ok = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto response = co_await client.request("GET", "/local/status");
          ok = response && response->status == 200;
        },
        asio::detached);
    io.run();
    io.restart();
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AgentClientTrimmedHeap)->Arg(3000000)->Unit(benchmark::kMicrosecond);

// The same, each reply read into the buffer of the last one, as the status refresh reads.
void BM_AgentClientKeptBuffer(benchmark::State& state) {
  Agent agent(static_cast<std::size_t>(state.range(0)));
  const kova::AgentClient client{agent.path(), std::chrono::seconds(10)};
  asio::io_context io(1);
  std::string kept;
  for (auto _ : state) {
    bool ok = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto response =
              co_await client.request("GET", "/local/status", std::nullopt, std::move(kept));
          ok = response && response->status == 200;
          if (ok) kept = std::move(response->body);
        },
        asio::detached);
    io.run();
    io.restart();
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AgentClientKeptBuffer)->Arg(3000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
