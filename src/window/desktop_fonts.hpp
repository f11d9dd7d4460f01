// The font families this desktop has, for the page.
#pragma once

#include <string>

namespace kova::window {

// The names of the installed font families, sorted and without repeats, as a JSON array of
// strings. The page cuts its font lists to the families the desktop has before it first draws:
// asked in the page, each absent family costs its first frame a font match, while the toolkit
// here has the list at hand. UI thread.
std::string installed_font_families_json();

}  // namespace kova::window
