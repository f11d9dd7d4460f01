/*
 * Turns raw bytes into text that can be compared, parsed or printed. One scanner decides where an
 * ill-formed sequence ends, and the lossy conversion and both output filters step by it, so they
 * cut bad input at the same places. The code point decoder checks nothing itself: it runs behind
 * that scanner or, when trimming, on input the caller has already made valid. No state is kept
 * between calls; strings come back as new copies, except that trimming returns a view into its
 * argument.
 */
#include "local/text.hpp"

#include <simdjson.h>

namespace kova {

namespace {

// Length of the well-formed sequence starting at `i`, or of its maximal valid prefix (at least
// one byte) when `ok` comes back false; the prefix is what one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t i, bool& ok) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  ok = true;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so they fall to
  // the last branch along with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The second byte's range is narrowed here: after E0 a lower one would be overlong, after ED a
    // higher one would encode a surrogate.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ok = false;
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t at = i + 1 + k;
    const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    // The offending byte is not counted, so the caller resumes on it: E2 82 41 gives length 2, and
    // the 'A' survives.
    if (at >= s.size() || byte(at) < min || byte(at) > max) {
      ok = false;
      return len;
    }
    ++len;
  }
  return len;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  if (text::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  // U+FFFD takes three bytes and may replace a single one, so the result can outgrow the input.
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    bool ok = false;
    const std::size_t len = utf8_sequence(bytes, i, ok);
    if (ok) {
      out.append(bytes.substr(i, len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += len;
  }
  return out;
}

namespace text {

bool is_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point that starts at `i` in valid UTF-8.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
  };
  const char32_t lead = b(i);
  if (lead < 0x80) {
    len = 1;
    return lead;
  }
  if (lead < 0xE0) {
    len = 2;
    return ((lead & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (lead < 0xF0) {
    len = 3;
    return ((lead & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  len = 4;
  return ((lead & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
         (b(i + 3) & 0x3F);
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  // Needs valid UTF-8: a sequence cut short at the end would be decoded past the view.
  while (begin < s.size()) {
    std::size_t len = 1;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Backs up over continuation bytes to the lead byte, so E3 80 80 (U+3000) is removed as a
    // whole.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(s[start])) --start;
    std::size_t len = 1;
    if (!is_white_space(decode_at(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned base,
                                            std::uint64_t max) {
  // One plus sign is accepted, but not alone; a minus sign fails as a non-digit.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Tests value * base + digit <= max without overflowing. With max 65535 and value 6553, digit
    // 5 passes (65530 / 10 = 6553) and digit 6 fails (65529 / 10 = 6552). `max` must be at least
    // base - 1, or the subtraction wraps.
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Besides the C0 and C1 controls and DEL, this covers the bidirectional marks that can reorder
// displayed text.
bool is_line_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Calls fn(piece, code_point, well_formed) for each UTF-8 sequence of `bytes`; an ill-formed
// one comes as its maximal valid prefix (at least one byte) with well_formed false.
template <class F>
void for_each_sequence(std::string_view bytes, F fn) {
  for (std::size_t i = 0; i < bytes.size();) {
    bool ok = false;
    std::size_t len = utf8_sequence(bytes, i, ok);
    // A genuine U+FFFD in the input arrives with the same value, so callers must test the flag.
    char32_t c = 0xFFFD;
    if (ok) c = decode_at(bytes, i, len);
    fn(bytes.substr(i, len), c, ok);
    i += len;
  }
}

}  // namespace

std::string replace_line_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_sequence(text, [&out](std::string_view piece, char32_t c, bool ok) {
    if (ok && !is_line_control(c)) {
      out += piece;
    } else {
      out += "\xEF\xBF\xBD";
    }
  });
  return out;
}

std::string escape_for_log(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for_each_sequence(text, [&](std::string_view piece, char32_t c, bool ok) {
    if (!ok) {
      for (const char byte : piece) {
        const auto b = static_cast<unsigned char>(byte);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    } else if (c == '\\') {
      // Doubled so that a backslash already in the text cannot be mistaken for an escape written
      // here.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x80 && is_line_control(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (is_line_control(c)) {
      out += "\\u{";
      for (int shift = c > 0xFF ? 12 : 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      out += '}';
    } else {
      out += piece;
    }
  });
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences fall outside A-Z, so UTF-8 stays intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace text
}  // namespace kova
