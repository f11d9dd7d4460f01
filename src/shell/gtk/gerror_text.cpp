/*
 * Copies the message out, so the string outlives the freed error.
 */
#include "shell/gtk/gerror_text.hpp"

namespace kova::gtk {

std::string gerror_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace kova::gtk
