// Small text helpers shared by the response parser and the records: UTF-8 repair, Unicode
// white-space trimming and strict unsigned number parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kova::text
