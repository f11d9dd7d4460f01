// The status monitor: refresh_status builds, stores and emits a snapshot and brings the tray up
// to date, and answers with the newest stored snapshot; run_status_monitor repeats it 2 seconds
// after each refresh ends.
#pragma once

#include <asio/awaitable.hpp>

#include "app/app.hpp"
#include "local/records.hpp"

namespace kova {

asio::awaitable<StatusSnapshot> refresh_status(App& app);
asio::awaitable<void> run_status_monitor(App& app);
// Brings the tray up to date with the snapshot of refresh `refresh`, unless a later refresh has
// stored its own by the time the UI thread gets to it.
asio::awaitable<void> update_tray(App& app, const StatusSnapshot& snapshot, std::uint64_t refresh);

}  // namespace kova
