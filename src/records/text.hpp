// The text helpers of the whole program: the one UTF-8 decoder, UTF-8 repair, Unicode white-space
// trimming, strict unsigned number parsing, JSON string literals and the one-line forms of
// outside text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A JSON string literal (with quotes) for a text; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace kova

namespace kova::text {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The UTF-8 sequence at the start of `bytes` (not empty). An ill-formed one comes back as
// U+FFFD with the length of its maximal valid prefix (at least one byte): what one replacement
// character stands for.
struct CodePoint {
  char32_t value;
  std::size_t length;
  bool well_formed;
};
CodePoint decode_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends; an ill-formed sequence is
// not white space.
std::string_view trim(std::string_view utf8);

// An unsigned number in `base` (10 or 16) with an optional leading "+", at least one digit and
// nothing else; nullopt when malformed or larger than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned base,
                                            std::uint64_t max = UINT64_MAX);

// Appends json_string(text) to `out`, without a string of its own in between.
void append_json_string(std::string& out, std::string_view text);

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Characters that could make a one-line label lie about what follows them: the C0 controls,
// DEL, the C1 controls and the bidi embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069).
bool is_line_control(char32_t c);

// The text with each such character, and each ill-formed UTF-8 sequence, replaced by U+FFFD,
// so that it shows as one line in which everything reads as it is.
std::string replace_line_controls(std::string_view text);

// The text for a log line: backslash and the characters above written as escapes ("\\", "\n",
// "\t", "\r", "\x1b", "\u{202e}") and ill-formed bytes as "\xNN", so that text from outside
// can neither start a line of its own nor colour the terminal.
std::string escape_for_log(std::string_view text);

}  // namespace kova::text
