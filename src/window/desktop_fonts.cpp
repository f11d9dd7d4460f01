#include "window/desktop_fonts.hpp"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "records/text.hpp"

namespace kova::window {

std::string installed_font_families_json() {
  PangoFontFamily** families = nullptr;
  int count = 0;
  // The toolkit's own font map: it is loaded already, and it is not ours to free.
  pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
  std::vector<std::string_view> names;
  names.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const char* name = pango_font_family_get_name(families[i]);
    if (name != nullptr) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string json = "[";
  for (std::string_view name : names) {
    if (json.size() > 1) json += ',';
    json += json_string(name);  // Names come from font files: escaped, and made valid UTF-8.
  }
  json += ']';
  g_free(families);
  return json;
}

}  // namespace kova::window
