// The one door onto the UI thread inside the GTK shell: the application's UI poster, the
// bridge's replies from worker threads and the tray's deferred clicks all go through it.
#pragma once

#include <functional>

namespace kova::gtk {

// Runs fn on the UI thread (the default main context) from the main loop, from any thread.
// Always through an idle source, even on the UI thread: a direct call could run it on a worker
// thread before the main loop owns the context, or inside a signal handler that fn must not
// run under. A source the loop never reaches drops fn unrun.
void post_idle(std::move_only_function<void()> fn);

}  // namespace kova::gtk
