#include "shell/gtk/indicator_icon.hpp"

namespace kova::gtk {

IndicatorIcon::IndicatorIcon(const IndicatorLibrary& library, TrayPicture picture,
                             const std::string& tooltip, GtkMenu* menu)
    : library_(library), picture_(picture), tooltip_(tooltip) {
  indicator_ =
      library_.create(kTrayId, symbolic_icon_name(picture), icon_folder().c_str(), tooltip.c_str());
  show();
  attach_menu(menu);
}

IndicatorIcon::~IndicatorIcon() {
  library_.set_active(indicator_, false);
  g_object_unref(indicator_);
}

ShellResult IndicatorIcon::set_picture(TrayPicture picture) {
  picture_ = picture;
  show();
  return {};
}

void IndicatorIcon::set_tooltip(const std::string& text) {
  tooltip_ = text;
  library_.set_title(indicator_, text.c_str());
  show();
}

// The picture with the state in words as its description, so that a screen reader says the state
// rather than the program's name; a sign-in asks the host for attention (the picture stays the
// Attention one for hosts that show no other). The library sends nothing for a picture and
// description set again unchanged.
void IndicatorIcon::show() {
  const char* name = symbolic_icon_name(picture_);
  library_.set_icon(indicator_, name, tooltip_.c_str());
  library_.set_attention(indicator_, picture_ == tray::TrayIconKind::Attention, name,
                         tooltip_.c_str());
}

void IndicatorIcon::attach_menu(GtkMenu* menu) {
  if (menu != nullptr) library_.set_menu(indicator_, menu);
}

}  // namespace kova::gtk
