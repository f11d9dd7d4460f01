// The tray pictures as PNG bytes built into the program (generated from icons/ by
// tools/make-icons).
#pragma once

#include <span>

#include "tray/tray_model.hpp"

namespace kova {

std::span<const unsigned char> tray_icon_png(tray::TrayIconKind kind);
// The picture the tray starts with, before the first status: Disconnected at 44x44.
std::span<const unsigned char> tray_start_icon_png();

}  // namespace kova
