/*
 * Gives access to the compiled-in resources, adds their icons to the default icon theme and maps
 * file names to content types.
 */
#include "shell/gtk/page_scheme.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string>
#include <utility>

extern "C" GResource* kova_page_get_resource(void);

namespace kova::gtk {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check comes first, as the subtraction would wrap for a text shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

GResource* page_resource() {
  return kova_page_get_resource();
}

void offer_builtin_icons() {
  static constexpr const char* kBuiltinIcons = "/io/kovalix/desktop/icons/hicolor";
  char** registered =
      g_resources_enumerate_children(kBuiltinIcons, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // Null means the path is not found among the registered resources, so a later call does not
  // register the bundle twice.
  if (registered == nullptr) g_resources_register(page_resource());
  g_strfreev(registered);
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(), kBuiltinIcons);
}

// The dot is part of the match, so "app.mjs" does not match ".js". Case counts: "A.PNG" gets the
// fallback type.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(path, extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace kova::gtk
