// The text of a GError, for the tray process's GTK code and the window process alike.
#pragma once

#include <glib.h>

#include <string>

namespace kova::gtk {

// The error's message, or "unknown error" for a call that failed without setting one. The error
// stays the caller's to free.
std::string gerror_text(const GError* error);

}  // namespace kova::gtk
