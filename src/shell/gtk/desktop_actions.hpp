// What the tray process does on the desktop for the application, beside the tray and the
// window: the clipboard, the URL opener and the monitors' geometry. UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace kova::gtk {

// Hands `text` to the desktop's clipboard; the error is one line.
ShellResult write_clipboard_text(std::string_view text);

// Hands a URL to the desktop's default handler for its scheme; the error is one line.
ShellResult open_with_desktop(std::string_view url);

// The monitor holding the point (physical pixels), and the primary one.
std::optional<Rect> monitor_holding(double x, double y);
std::optional<Rect> primary_monitor_rect();

}  // namespace kova::gtk
