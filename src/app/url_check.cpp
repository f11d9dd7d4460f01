#include "app/url_check.hpp"

#include "records/escape.hpp"

namespace kova {
bool is_http_url(std::string_view url) {
  // The desktop's opener takes a C string: a NUL would open only the part before it.
  if (url.find('\0') != std::string_view::npos) return false;
  return url.starts_with("https://") || url.starts_with("http://");
}

std::string refusing_url_text(std::string_view url) {
  return "refusing to open non-http URL " + text::quoted(url);
}

}  // namespace kova
