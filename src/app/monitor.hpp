// The status monitor: refresh_status builds and stores a snapshot, hands it to a shown page and
// brings the tray up to date, and answers with the newest stored snapshot; run_status_monitor
// repeats it 2 seconds after each refresh ends, giving the heap memory a large refresh left free
// back to the system in between while the window is shown.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "app/app.hpp"
#include "records/records.hpp"

namespace kova {

asio::awaitable<std::shared_ptr<const StatusSnapshot>> refresh_status(App& app);
asio::awaitable<void> run_status_monitor(App& app);
// Hands the snapshot of refresh `refresh` to a shown page (unless the page holds that snapshot
// already) and brings the tray up to date, unless a later refresh has stored its own by the
// time the UI thread gets to it. The page gets the snapshot whole ("status", with a new number)
// or, when only its counters differ from the one it was last sent whole, just the counters
// ("status_counters", naming that number). A hidden window gets nothing: it is handed the
// newest snapshot when it shows (hand_over_status).
asio::awaitable<void> publish_status(App& app, std::shared_ptr<const StatusSnapshot> snapshot,
                                     std::uint64_t refresh);
// Hands the newest snapshot to the page when a refresh left it out while the window was hidden.
// UI thread only, just before the window shows.
void hand_over_status(App& app);
// Tells the feed that a page's document has just started (at start, or after a reload), or that
// the page lost track of what it was sent: it holds nothing the feed sent. A shown one gets the
// newest snapshot at once, when a refresh has made one, so that it draws without asking the agent
// again; a hidden one gets it when it shows. UI thread only.
void replay_status(App& app);
// Records that the window was shown or hidden (by any path). UI thread only.
void window_visibility_changed(App& app, bool shown);

}  // namespace kova
