/*
 * Turns simdjson values into strings, booleans and unsigned numbers, or into a short error text,
 * and walks over values whose content is not wanted. The parser is lazy: a malformed scalar is
 * noticed only when something reads it, so skipping a value here still means checking it.
 * skip_value starts the recursive walk, which descends into arrays and objects and hands strings,
 * booleans and nulls to the same readers that callers use. Errors from simdjson pass through
 * describe or expected_type, which keeps the wording the same on both paths.
 */
#include "records/json_reader.hpp"

#include <algorithm>

namespace kova::json {
namespace {

// Unknown members are walked recursively; their nesting is bounded well below the parser's own
// limit on open levels (1024), past which simdjson's checked builds abort.
constexpr int kMaxSkipDepth = 128;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The token without the white space the tokenizer leaves after it.
std::string_view trim_token(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  return token;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, of any length.
bool is_number_token(std::string_view t) {
  // A cursor moves over the token part by part, and the token is valid only if the cursor ends at
  // its end. The lambda consumes a run of digits and reports whether there was at least one, so
  // "1." and "1e" fail.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero ends the integer part: for "01" the cursor stops at 1 of 2 and the final
  // comparison fails.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Returns nullopt when the value was walked without error, else the reason. With `flat` set, an
// array or object is refused before it is entered, so the recursive calls can pass false.
Failure skip_at(sj::value v, bool flat, int depth) {
  // The outermost value has depth 0, so a value 128 levels down is still walked and one at 129
  // ends the walk, which bounds the stack used.
  if (depth > kMaxSkipDepth) return "nesting too deep";
  sj::json_type type;
  if (auto code = v.type().get(type)) return describe(code);
  switch (type) {
    case sj::json_type::array: {
      if (flat) return std::string(kTooLarge);
      sj::array array;
      if (auto code = v.get_array().get(array)) return describe(code);
      // Leaving an element unread would let the parser step over it without checking its content.
      for (auto element : array) {
        sj::value item;
        if (auto code = std::move(element).get(item)) return describe(code);
        if (auto failure = skip_at(item, false, depth + 1)) return failure;
      }
      return std::nullopt;
    }
    case sj::json_type::object: {
      if (flat) return std::string(kTooLarge);
      sj::object object;
      if (auto code = v.get_object().get(object)) return describe(code);
      for (auto member : object) {
        sj::field field;
        std::string_view key;
        if (auto code = std::move(member).get(field)) return describe(code);
        // The key is decoded only so that a bad escape in it is reported; its text is dropped.
        if (auto code = field.unescaped_key().get(key)) return describe(code);
        if (auto failure = skip_at(field.value(), false, depth + 1)) return failure;
      }
      return std::nullopt;
    }
    case sj::json_type::number:
      // Not converted: an integer beyond 64 bits or a huge exponent is still a JSON number.
      if (!is_number_token(trim_token(v.raw_json_token()))) return "invalid number";
      return std::nullopt;
    case sj::json_type::string:
      // Decoding the string is what finds a bad escape.
      if (auto s = read_string_view(v); !s) return s.error();
      return std::nullopt;
    case sj::json_type::boolean:
      if (auto b = read_bool(v); !b) return b.error();
      return std::nullopt;
    case sj::json_type::null: {
      // The type is chosen from the first character alone, so a misspelt literal beginning with
      // "n" can get here and has to be refused.
      auto null = read_is_null(v);
      if (!null) return null.error();
      if (!*null) return "invalid literal";
      return std::nullopt;
    }
  }
  return "unexpected value type";
}

}  // namespace

std::string describe(simdjson::error_code code) {
  switch (code) {
    case simdjson::INCORRECT_TYPE:
      return "unexpected value type";
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "number out of range";
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8";
    default:
      return simdjson::error_message(code);
  }
}

// Names the wanted type on a mismatch, as in "expected a boolean"; other codes keep their general
// text.
std::string expected_type(simdjson::error_code code, std::string_view what) {
  if (code == simdjson::INCORRECT_TYPE) return "expected " + std::string(what);
  return describe(code);
}

Failure skip_value(sj::value v, bool flat) {
  return skip_at(v, flat, 0);
}

// The view points into the parser's own memory and must not outlive the parser or its next
// document; read_text makes a copy to keep.
Decoded<std::string_view> read_string_view(sj::value& v) {
  std::string_view s;
  if (auto code = v.get_string().get(s)) return std::unexpected(expected_type(code, "a string"));
  return s;
}

Decoded<std::string> read_text(sj::value& v) {
  return std::string(KOVA_TRY(read_string_view(v)));
}

Decoded<bool> read_bool(sj::value& v) {
  bool b = false;
  if (auto code = v.get_bool().get(b)) return std::unexpected(expected_type(code, "a boolean"));
  return b;
}

// A value of another type is a plain false, not an error, so there is no expected type to name.
Decoded<bool> read_is_null(sj::value& v) {
  bool null = false;
  if (auto code = v.is_null().get(null)) return std::unexpected(describe(code));
  return null;
}

Decoded<std::uint64_t> read_uint(sj::value& v, std::uint64_t max) {
  std::uint64_t n = 0;
  if (auto code = v.get_uint64().get(n)) {
    // Only these two codes say that the token is not a fitting number; others are reported as they
    // are.
    if (code != simdjson::INCORRECT_TYPE && code != simdjson::NUMBER_ERROR) {
      return std::unexpected(describe(code));
    }
    // simdjson says "not an unsigned integer" also for one beyond 64 bits: that one is in range
    // of nothing here, and says so.
    const std::string_view token = trim_token(v.raw_json_token());
    // 18446744073709551616, one past the 64-bit maximum, is all digits and gets the range error.
    // "-1" and "1.5" fail the digit test and "007" fails the grammar, so they get the type error.
    if (!token.empty() && std::ranges::all_of(token, is_digit) && is_number_token(token)) {
      return std::unexpected("number out of range");
    }
    return std::unexpected("expected an unsigned integer");
  }
  // The limit is inclusive: with a `max` of 65535, 65535 passes and 65536 does not.
  if (n > max) return std::unexpected("number out of range");
  return n;
}

}  // namespace kova::json
