#include "tray/monitor.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace kova {

// Placeholder until the status monitor lands: an empty snapshot, no agent contact.
asio::awaitable<StatusSnapshot> refresh_status(App& app) {
  StatusSnapshot snapshot;
  snapshot.socket_path = app.state().client.socket_path;
  co_return snapshot;
}

asio::awaitable<void> update_tray(App&, const StatusSnapshot&) { co_return; }

asio::awaitable<void> run_status_monitor(App& app) {
  for (;;) {
    (void)co_await refresh_status(app);
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(2));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace kova
