#include "shell/gtk/indicator_icon.hpp"

namespace kova::gtk {

IndicatorIcon::IndicatorIcon(const IndicatorLibrary& library, const TrayPictureFiles& files,
                             TrayPicture picture, const std::string& tooltip, GtkMenu* menu)
    : library_(library), files_(files) {
  indicator_ = library_.create(kTrayId, files_.path(picture).c_str(), tooltip.c_str());
  attach_menu(menu);
}

IndicatorIcon::~IndicatorIcon() {
  library_.set_active(indicator_, false);
  g_object_unref(indicator_);
}

ShellResult IndicatorIcon::set_picture(TrayPicture picture) {
  library_.set_icon(indicator_, files_.path(picture).c_str(), kTrayTitle);
  return {};
}

void IndicatorIcon::set_tooltip(const std::string& text) {
  library_.set_title(indicator_, text.c_str());
}

void IndicatorIcon::attach_menu(GtkMenu* menu) {
  if (menu != nullptr) library_.set_menu(indicator_, menu);
}

}  // namespace kova::gtk
