// The page's own origin, kova://app/, and the resource bundle compiled into both programs: the
// built page (the window process serves it from there with its content type and, for HTML, the
// content-security policy) and the pictures of the tray and the window.
#pragma once

#include <gio/gio.h>

#include <string_view>

namespace kova::gtk {

inline constexpr std::string_view kPageScheme = "kova";
inline constexpr std::string_view kPageOrigin = "kova://app";
inline constexpr std::string_view kPageUrl = "kova://app/index.html";

// Whether `uri` (null: no) is on the page's own origin: kova://app itself or a path under it,
// never another host such as kova://app.example.
constexpr bool is_page_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text = uri;
  return text.starts_with(kPageOrigin) &&
         (text.size() == kPageOrigin.size() || text[kPageOrigin.size()] == '/');
}

// Scripts, styles, fonts and everything else only from the program itself; inline style
// attributes; images also from data: URLs. The page reaches the backend through the message
// handler, which is not a network request, so connect-src stays on our own origin.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'";

// The compiled-in resource bundle (page under /io/kovalix/desktop/page, window icon under
// /io/kovalix/desktop/icons).
GResource* page_resource();

// The application icon built into the program joins the icon theme's hicolor theme, so that a
// program run from its build directory (or installed without the theme files) still shows its
// icon, in its window and in its notifications. UI thread.
void offer_builtin_icons();

// Content type by file extension.
std::string_view content_type_for(std::string_view path);

}  // namespace kova::gtk
