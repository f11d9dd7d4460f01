#include "shell/gtk/tray_gtk.hpp"

namespace kova {
namespace {
// Placeholder until the desktop tray lands: accepts every update and shows nothing.
class NullTray final : public GtkTray {
 public:
  ShellResult set_icon(tray::TrayIconKind) override { return {}; }
  ShellResult set_menu(const tray::TrayMenu&) override { return {}; }
  ShellResult set_tooltip(std::string_view) override { return {}; }
  void remove() override {}
};
}  // namespace

std::expected<std::unique_ptr<GtkTray>, std::string> GtkTray::create(MenuHandler, ClickHandler) {
  return std::make_unique<NullTray>();
}

}  // namespace kova
