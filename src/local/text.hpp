// Small text helpers shared by the response parser and the records: UTF-8 repair, Unicode
// white-space trimming and strict unsigned number parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kova

namespace kova::text {

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends of valid UTF-8 text.
std::string_view trim(std::string_view utf8);

// An unsigned number in `base` (10 or 16) with an optional leading "+", at least one digit and
// nothing else; nullopt when malformed or larger than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned base,
                                            std::uint64_t max = UINT64_MAX);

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
