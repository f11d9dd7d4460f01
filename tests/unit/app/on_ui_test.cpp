// on_ui and App::spawn with real threads: a "UI thread" draining a queue, the awaiting
// coroutine on two io_context workers.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "support/fake_shell.hpp"
#include "support/run.hpp"

namespace kova {
namespace {

// A queue of UI work run by one thread, standing in for the GTK main loop.
class UiThread {
 public:
  // Member order matters here: thread_ is declared last, so the mutex, the condition variable, the
  // queue and stop_ all exist before loop() can touch them from the new thread.
  UiThread() : thread_([this] { loop(); }) {}
  ~UiThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  UiPoster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
      }
      wake_.notify_one();
    };
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // Tests the queue and not stop_, so work queued before the stop request still runs; the
        // thread leaves once a stop has been asked for and nothing is left to pop.
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called after the lock is released: mutex_ is not recursive, so work that posts more work
      // through poster() would otherwise deadlock.
      fn();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

struct Threads {
  testing::FakeShell shell;
  AppState state{"/run/kova-test/agent.sock"};
  asio::io_context io{2};
  UiThread ui;
  App app{state, shell, ui.poster(), io};
  testing::WorkerThreads workers{io};
  bool on_worker(std::thread::id id) const { return workers.runs_on(id); }
};

struct Seen {
  std::thread::id fn_thread;
  std::thread::id resumed_thread;
  int value = 0;
  bool void_ran = false;
};

// The lambdas may capture `seen` by reference because it lives in the coroutine frame, which stays
// suspended at each co_await until the work has given its result. `done` is a reference too, so
// the caller's promise must outlive the coroutine.
asio::awaitable<void> round_trip(App& app, std::promise<Seen>& done) {
  Seen seen;
  seen.value = co_await on_ui(app, [&seen](Shell& shell) {
    seen.fn_thread = std::this_thread::get_id();
    shell.show_window();
    return 42;
  });
  seen.resumed_thread = std::this_thread::get_id();
  co_await on_ui(app, [&seen](Shell&) { seen.void_ran = true; });
  done.set_value(seen);
}

TEST(OnUi, RunsOnTheUiThreadAndResumesOnAWorkerWithTheResult) {
  Threads t;
  std::promise<Seen> done;
  auto future = done.get_future();
  t.app.spawn(round_trip(t.app, done));
  // The bounded wait turns a lost resumption into a failure here, where get() alone would block
  // for ever.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Seen seen = future.get();
  EXPECT_EQ(seen.value, 42);
  EXPECT_EQ(seen.fn_thread, t.ui.id());
  EXPECT_TRUE(t.on_worker(seen.resumed_thread));
  EXPECT_TRUE(seen.void_ran);
}

asio::awaitable<void> throws_then_signals(std::atomic<int>& counter) {
  counter.fetch_add(1);
  throw std::runtime_error("boom");
  // Never reached, but it makes this function a coroutine. Without it the call would throw at once
  // in the test body, before spawn() had anything to run.
  co_return;
}

asio::awaitable<void> signals(std::promise<void>& done) {
  done.set_value();
  co_return;
}

TEST(Spawn, AnEscapingExceptionIsLoggedAndTheWorkersCarryOn) {
  Threads t;
  std::atomic<int> counter{0};
  t.app.spawn(throws_then_signals(counter));
  std::promise<void> done;
  auto future = done.get_future();
  t.app.spawn(signals(done));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(counter.load(), 1);
}

}  // namespace
}  // namespace kova
