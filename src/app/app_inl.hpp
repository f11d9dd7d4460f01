// on_ui: the door from a worker-thread coroutine to the UI thread and back.
#pragma once

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace kova {

template <class F>
auto on_ui(App& app, F fn) -> asio::awaitable<std::invoke_result_t<F, Shell&>> {
  using Result = std::invoke_result_t<F, Shell&>;
  auto executor = co_await asio::this_coro::executor;
  // The UI poster takes a copyable function, the completion handler is move-only: both travel
  // in shared_ptrs. The handler is always invoked through the coroutine's own executor, so the
  // coroutine resumes on a worker thread, never inside the GTK main loop.
  auto initiate = [&app, executor](auto handler, auto work) {
    using Handler = decltype(handler);
    auto shared_handler = std::make_shared<Handler>(std::move(handler));
    auto shared_work = std::make_shared<F>(std::move(work));
    app.post_ui([&app, executor, shared_handler, shared_work] {
      if constexpr (std::is_void_v<Result>) {
        (*shared_work)(app.shell());
        asio::post(executor, [shared_handler] { std::move (*shared_handler)(); });
      } else {
        auto result = std::make_shared<Result>((*shared_work)(app.shell()));
        asio::post(executor,
                   [shared_handler, result] { std::move (*shared_handler)(std::move(*result)); });
      }
    });
  };
  if constexpr (std::is_void_v<Result>) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        initiate, asio::use_awaitable, std::move(fn));
  } else {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
        initiate, asio::use_awaitable, std::move(fn));
  }
}

}  // namespace kova
