#include "records/escape.hpp"

#include "records/text.hpp"

namespace kova::text {

namespace {

// Calls fn(piece, code_point, well_formed) for each UTF-8 sequence of `bytes`; an ill-formed
// one comes as its maximal valid prefix (at least one byte) with well_formed false.
template <class F>
void for_each_sequence(std::string_view bytes, F fn) {
  for (std::size_t i = 0; i < bytes.size();) {
    const CodePoint c = decode_utf8(bytes.substr(i));
    fn(bytes.substr(i, c.length), c.value, c.well_formed);
    i += c.length;
  }
}

bool is_invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool is_unsafe(char32_t c, Unsafe unsafe) {
  switch (unsafe) {
    case Unsafe::Nul:
      return c == 0;
    case Unsafe::LineBreaks:
      return c == '\n' || c == '\r';
    case Unsafe::AsciiControls:
      return c < 0x20 || c == 0x7F;
    case Unsafe::LineControls:
      return is_line_control(c);
    case Unsafe::Invisible:
      return is_invisible(c);
  }
  return false;
}

// Lower-case hex digits, at least `min_digits` of them.
void append_hex(std::string& out, std::uint32_t value, int min_digits) {
  constexpr char kHex[] = "0123456789abcdef";
  int digits = min_digits;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The escapes both backslash forms write for LF, TAB and CR; nullptr for anything else.
const char* white_space_escape(char32_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}

// One unsafe character (or ill-formed sequence: `piece` with well_formed false) as `shown` says.
void append_unsafe(std::string& out, std::string_view piece, char32_t c, bool well_formed,
                   Shown shown) {
  switch (shown) {
    case Shown::Replacement:
      out += kReplacementUtf8;
      return;
    case Shown::Question:
      out += '?';
      return;
    case Shown::Space:
      out += ' ';
      return;
    case Shown::LogEscape:
      if (!well_formed) {
        for (const char byte : piece) {
          out += "\\x";
          append_hex(out, static_cast<unsigned char>(byte), 2);
        }
      } else if (const char* escape = white_space_escape(c)) {
        out += escape;
      } else if (c < 0x80) {
        out += "\\x";
        append_hex(out, c, 2);
      } else {
        out += "\\u{";
        append_hex(out, c, c > 0xFF ? 4 : 2);
        out += '}';
      }
      return;
    case Shown::Escape:
    case Shown::Quoted:
      if (!well_formed) {
        out += "\\u{fffd}";
      } else if (c == '\0') {
        out += "\\0";
      } else if (const char* escape = white_space_escape(c)) {
        out += escape;
      } else {
        out += "\\u{";
        append_hex(out, c, 1);
        out += '}';
      }
      return;
  }
}

}  // namespace

std::string escape(std::string_view text, Unsafe unsafe, Shown shown) {
  // Only the classes of code points judge a sequence that is not one.
  const bool ill_formed_is_unsafe = unsafe == Unsafe::LineControls || unsafe == Unsafe::Invisible;
  // The log's and the quoted form double the text's own backslashes, so that none of their
  // escapes can be forged; the quoted form also escapes its quotes.
  const bool escape_backslash = shown == Shown::LogEscape || shown == Shown::Quoted;
  const bool quoted = shown == Shown::Quoted;
  std::string out;
  out.reserve(text.size() + (quoted ? 2 : 0));
  if (quoted) out += '"';
  for_each_sequence(text, [&](std::string_view piece, char32_t c, bool well_formed) {
    if (well_formed ? is_unsafe(c, unsafe) : ill_formed_is_unsafe) {
      append_unsafe(out, piece, c, well_formed, shown);
    } else if (escape_backslash && c == '\\') {
      out += "\\\\";
    } else if (quoted && c == '"') {
      out += "\\\"";
    } else {
      out += piece;
    }
  });
  if (quoted) out += '"';
  return out;
}

std::string quoted(std::string_view text) {
  return escape(text, Unsafe::Invisible, Shown::Quoted);
}

std::string replace_line_controls(std::string_view text) {
  return escape(text, Unsafe::LineControls, Shown::Replacement);
}

std::string escape_for_log(std::string_view text) {
  return escape(text, Unsafe::LineControls, Shown::LogEscape);
}

}  // namespace kova::text
