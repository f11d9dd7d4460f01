// An App on the recording FakeShell with an inline UI poster: work for the "UI thread" runs at
// once on the calling thread, so the fake shell is only ever touched from the test's thread. The
// io_context is the caller's to run (run, drain), or to leave unrun: spawned tasks then never
// execute.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "support/fake_shell.hpp"
#include "support/run.hpp"

namespace kova::testing {

struct AppFixture {
  explicit AppFixture(std::string socket_path = "/run/kova-test/agent.sock")
      : state(std::move(socket_path)) {}

  FakeShell shell;
  AppState state;
  asio::io_context io;
  int ui_trips = 0;  // functions handed to the "UI thread"
  // Run once on the "UI thread" just before the next function handed to it, as work that got
  // there first would.
  std::function<void()> before_next_ui;
  App app{state, shell,
          [this](std::function<void()> fn) {
            ++ui_trips;
            if (auto first = std::exchange(before_next_ui, nullptr)) first();
            fn();
          },
          io};

  // Runs a task and everything it spawned to the end.
  template <class T>
  T run(asio::awaitable<T> task) {
    return run_on(io, std::move(task));
  }
  // Runs what handlers spawned.
  void drain() { kova::testing::drain(io); }
};

}  // namespace kova::testing
