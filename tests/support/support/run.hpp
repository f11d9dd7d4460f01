// Running coroutines in tests: on the calling thread until nothing is left to do, or on two
// worker threads for the length of a test.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kova::testing {

// Runs what was spawned on `io` on the calling thread, until nothing is left.
inline void drain(asio::io_context& io) {
  io.restart();
  io.run();
}

// Runs `task` on `io`, with everything else spawned there, until nothing is left; rethrows what
// escaped the task.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result = std::move(value);
  });
  drain(io);
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline void run_on(asio::io_context& io, asio::awaitable<void> task) {
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
  drain(io);
  if (failure) std::rethrow_exception(failure);
}

// Runs `task` to the end on an io_context of its own.
template <class T>
T run_to_completion(asio::awaitable<T> task) {
  asio::io_context io;
  return run_on(io, std::move(task));
}

// Two threads running `io` until the end of the test, stopped first so that a failed assertion
// does not leave them waiting for work.
class WorkerThreads {
 public:
  explicit WorkerThreads(asio::io_context& io) : io_(io), work_(asio::make_work_guard(io)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([&io] { io.run(); });
  }
  ~WorkerThreads() {
    work_.reset();
    io_.stop();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  [[nodiscard]] bool runs_on(std::thread::id id) const {
    for (const auto& thread : threads_) {
      if (thread.get_id() == id) return true;
    }
    return false;
  }

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::jthread> threads_;
};

}  // namespace kova::testing
