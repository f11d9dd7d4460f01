// Desktop notifications about the connection: the rules fed from each refresh and from the
// user's own changes, and the user's switch.
#pragma once

#include <asio/awaitable.hpp>

#include "app/app.hpp"
#include "records/records.hpp"

namespace kova {

// Feeds one fresh snapshot to the rules and shows what they say, when the user has not
// switched notifications off. Runs on a worker thread.
asio::awaitable<void> notify_connection_change(App& app, const StatusSnapshot& snapshot);

// Marks a change of the agent's state that the user asked for from this program (pause,
// resume, sign-in, sign-out, the tray's toggle), so that its outcome is not announced.
void note_user_change(App& app);

}  // namespace kova
