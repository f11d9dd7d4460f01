/*
 * Moves a callable to the heap and queues it on the default main context as a one-shot source.
 */
#include "shell/gtk/post_idle.hpp"

#include <glib.h>

#include <utility>

namespace kova::gtk {

void post_idle(std::move_only_function<void()> fn) {
  using Fn = std::move_only_function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        // Removing the source also runs the destroy callback, which frees the callable.
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

}  // namespace kova::gtk
