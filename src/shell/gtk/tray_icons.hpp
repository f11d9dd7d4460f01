// The tray pictures as PNG bytes built into the program (generated from icons/ by
// tools/make-icons).
#pragma once

#include <span>

#include "tray/tray_model.hpp"

namespace kova {

std::span<const unsigned char> tray_icon_png(tray::TrayIconKind kind);

}  // namespace kova
