// Runs one awaitable to completion on an io_context of its own, on the calling thread.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <optional>
#include <utility>

namespace kova::testing {

template <class T>
T run_to_completion(asio::awaitable<T> awaitable) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(awaitable)); },
      asio::detached);
  io.run();
  return std::move(*result);
}

}  // namespace kova::testing
