#include "app/url_check.hpp"

#include <cstdint>
#include <cstdio>

#include "records/text.hpp"

namespace kova {
namespace {

// Control and invisible format characters: what a reader could not see in the message.
bool is_non_printable(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

}  // namespace

bool is_http_url(std::string_view url) {
  // The desktop's opener takes a C string: a NUL would open only the part before it.
  if (url.find('\0') != std::string_view::npos) return false;
  return url.starts_with("https://") || url.starts_with("http://");
}

std::string quote_url(std::string_view url) {
  std::string out = "\"";
  for (std::size_t i = 0; i < url.size();) {
    const text::CodePoint d = text::decode_utf8(url.substr(i));
    if (!d.well_formed) {
      out += "\\u{fffd}";
    } else {
      switch (d.value) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (is_non_printable(d.value)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(d.value));
            out += buf;
          } else {
            out.append(url.substr(i, d.length));
          }
      }
    }
    i += d.length;
  }
  out += '"';
  return out;
}

std::string refusing_url_text(std::string_view url) {
  return "refusing to open non-http URL " + quote_url(url);
}

}  // namespace kova
