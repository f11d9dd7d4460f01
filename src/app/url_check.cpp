#include "app/url_check.hpp"

#include <cstdint>
#include <cstdio>

namespace kova {
namespace {

// Decodes one UTF-8 sequence at text[i]; invalid bytes come back as themselves with length 1
// and valid = false.
struct Decoded {
  char32_t cp;
  std::size_t len;
  bool valid;
};

Decoded decode_utf8(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1, true};
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {b0, 1, false};
  }
  if (text.size() - i <= static_cast<std::size_t>(extra)) return {b0, 1, false};
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {b0, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {b0, 1, false};
  return {cp, static_cast<std::size_t>(extra) + 1, true};
}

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
    const Decoded d = decode_utf8(url, i);
    if (!d.valid) {
      out += "\\u{fffd}";
    } else {
      switch (d.cp) {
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
          if (is_non_printable(d.cp)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(d.cp));
            out += buf;
          } else {
            out.append(url.substr(i, d.len));
          }
      }
    }
    i += d.len;
  }
  out += '"';
  return out;
}

std::string refusing_url_text(std::string_view url) {
  return "refusing to open non-http URL " + quote_url(url);
}

}  // namespace kova
