// The application-indicator library (libayatana-appindicator3, else libappindicator3), loaded at
// run time so that the program starts on desktops that have neither. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace kova::gtk {

class IndicatorLibrary {
 public:
  // The first of the two libraries that loads with every entry point used, or nothing.
  static std::optional<IndicatorLibrary> open();
  ~IndicatorLibrary();
  IndicatorLibrary(IndicatorLibrary&& other) noexcept;
  IndicatorLibrary& operator=(IndicatorLibrary&& other) noexcept;
  IndicatorLibrary(const IndicatorLibrary&) = delete;
  IndicatorLibrary& operator=(const IndicatorLibrary&) = delete;

  // A new, active indicator of the application-status category, its icons named in the theme
  // found in `icon_folder` (or in the desktop's themes); the caller owns the reference.
  GObject* create(const char* id, const char* icon_name, const char* icon_folder,
                  const char* title) const;
  // Passive removes it from the host without dropping the object.
  void set_active(GObject* indicator, bool active) const;
  void set_icon(GObject* indicator, const char* icon_name, const char* description) const;
  // Asks the host for attention with this picture, or stops asking (back to active).
  void set_attention(GObject* indicator, bool wanted, const char* icon_name,
                     const char* description) const;
  void set_title(GObject* indicator, const char* title) const;
  void set_menu(GObject* indicator, GtkMenu* menu) const;

 private:
  IndicatorLibrary() = default;

  void* handle_ = nullptr;
  GObject* (*new_indicator_)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status_)(GObject*, int) = nullptr;
  void (*set_icon_full_)(GObject*, const char* icon_name, const char* description) = nullptr;
  void (*set_attention_icon_full_)(GObject*, const char* icon_name,
                                   const char* description) = nullptr;
  void (*set_title_)(GObject*, const char* title) = nullptr;
  void (*set_menu_)(GObject*, GtkMenu*) = nullptr;
  void (*set_icon_theme_path_)(GObject*, const char* folder) = nullptr;
};

}  // namespace kova::gtk
