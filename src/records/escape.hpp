// The one escaper of text from outside: a class of unsafe characters, and the form they are
// shown in. Each caller picks the pair its output needs (a log line, a one-line label, a quoted
// message, a C string).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::text {

// The characters the escaper below rewrites. The classes of code points also count each
// ill-formed UTF-8 sequence as unsafe; the classes of ASCII bytes leave every other byte, an
// ill-formed sequence included, as it is.
enum class Unsafe : std::uint8_t {
  Nul,            // U+0000, which ends a C string early
  LineBreaks,     // CR and LF
  AsciiControls,  // the C0 controls and DEL
  LineControls,   // is_line_control(): what could make a one-line label lie
  // What a reader could not see in a message: the C0 controls, DEL, the C1 controls, the soft
  // hyphen, the zero-width characters and direction marks (U+200B-U+200F), the line and
  // paragraph separators and the bidi embeddings and overrides (U+2028-U+202E), the invisible
  // operators (U+2060-U+2064) and the byte order mark.
  Invisible,
};

// How the escaper writes an unsafe character.
enum class Shown : std::uint8_t {
  Replacement,  // U+FFFD
  Question,     // "?"
  Space,        // " "
  // "\n", "\t", "\r"; other ASCII and each byte of an ill-formed sequence as "\xNN", the rest as
  // "\u{NN}" (four digits above U+00FF); a backslash of the text doubled, so that the escapes
  // cannot be forged.
  LogEscape,
  // "\0", "\t", "\r", "\n"; the rest as "\u{hex}" (the fewest digits), an ill-formed sequence as
  // "\u{fffd}". The text's own backslashes stay as they are: for a message that is read, not
  // parsed.
  Escape,
  // The whole text in double quotes, written as Escape with its quotes and backslashes escaped
  // too.
  Quoted,
};

// The one escaper of outside text: `text` with each character of class `unsafe` written as
// `shown` says, and everything else as it is.
std::string escape(std::string_view text, Unsafe unsafe, Shown shown);

// The text in double quotes for a message, everything a reader could not see escaped:
// escape(text, Unsafe::Invisible, Shown::Quoted).
std::string quoted(std::string_view text);

}  // namespace kova::text
