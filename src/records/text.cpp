/*
 * Decodes, repairs, trims, parses and quotes text that may hold invalid UTF-8. decode_utf8 is the
 * base: utf8_lossy and the front half of trim step forward by the length it returns, which is at
 * least 1 even for a bad byte, so their loops end. append_json_string checks its text first and
 * pays for a repaired copy only when the check fails, so append_quoted gets well-formed bytes. No
 * state is kept between calls.
 */
#include "records/text.hpp"

#include <simdjson.h>

namespace kova {

namespace text {

// The lead byte fixes how many bytes follow and may narrow the range of the second one; later ones
// take 0x80 to 0xBF. For E2 82 AC the value goes 0x2, 0x82, 0x20AC and the length is 3. The first
// byte is read without a size check, hence the need for a non-empty view.
CodePoint decode_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // The range of the second byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A lone continuation byte, C0 or C1 (overlong two-byte forms) and F5 upward cannot start a
    // sequence.
    return {kReplacement, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    // The byte that breaks the sequence is not counted, so it gets decoded afresh: E2 82 41 gives
    // length 2, and the 41 is then read as "A".
    if (k >= bytes.size() || byte(k) < min || byte(k) > max) return {kReplacement, k, false};
    value = (value << 6) | (byte(k) & 0x3F);
  }
  return {value, need + 1, true};
}

}  // namespace text

std::string utf8_lossy(std::string_view bytes) {
  if (text::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  // The output can outgrow the input, since a single bad byte becomes three; the slack only saves
  // some regrowth.
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    const text::CodePoint c = text::decode_utf8(bytes.substr(i));
    if (c.well_formed) {
      out.append(bytes.substr(i, c.length));
    } else {
      out.append(text::kReplacementUtf8);
    }
    i += c.length;
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  text::append_json_string(out, text);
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

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const CodePoint c = decode_utf8(s.substr(begin));
    if (!c.well_formed || !is_white_space(c.value)) break;
    begin += c.length;
  }
  // For text that is all white space, begin has reached the end by now, so this loop does not run
  // and the result is empty.
  std::size_t end = s.size();
  while (end > begin) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(s[start])) --start;
    const CodePoint c = decode_utf8(s.substr(start, end - start));
    // The length must cover the whole piece. In "a", 20, 80 the step back lands on the space,
    // which decodes to 1 byte of 2, so the stray 80 stays and trimming stops.
    if (!c.well_formed || c.length != end - start || !is_white_space(c.value)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned base,
                                            std::uint64_t max) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const std::uint64_t most_before_digit = max / base;  // one division, not one per digit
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
    // The first test keeps the multiplication from overflowing. With base 10 and max 255, the text
    // "256" reaches its last digit with value 25, which passes the first test, but 250 > 255 - 6
    // rejects it.
    if (value > most_before_digit || value * base > max - digit) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

bool is_line_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

namespace {

// `value` (well-formed UTF-8) as a JSON string literal: quotes, backslashes and the C0 controls
// escaped, everything else as it is.
void append_quoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Bytes of 0x80 and above pass unchanged: inside a multi-byte sequence no byte can equal a
    // quote, a backslash or a control.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(run, i - run));
    // Plain bytes are copied in runs, and the next run starts after the escaped byte. For a"b, "a"
    // is copied at the quote and "b" after the loop.
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(value.substr(run));
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (is_utf8(text)) {
    append_quoted(out, text);
  } else {
    // The repaired temporary lives until this call returns, so the view into it stays valid.
    append_quoted(out, utf8_lossy(text));
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace text
}  // namespace kova
