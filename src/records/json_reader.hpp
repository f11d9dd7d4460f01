// The one strict reader of JSON objects, on simdjson's on-demand API, shared by the record
// decoders, the page's command arguments and the mock agent's request bodies. Every member of an
// object is visited once: named members go to the caller, unknown ones are checked as JSON and
// dropped (whatever number they hold, beyond 64 bits included), a mask of seen members decides
// duplicates and missing required members, and a document must end after its one object.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/try.hpp"

namespace kova::json {

namespace sj = simdjson::ondemand;
template <class T>
using Decoded = std::expected<T, std::string>;
using Failure = std::optional<std::string>;  // nullopt: success

// What a repeated member means.
enum class Duplicates : std::uint8_t {
  Refuse,     // "duplicate member `x`"
  FirstWins,  // the first is read; later ones are checked as JSON and dropped
};

// The failure text of an object over a Members' limits; callers answer it with their own text.
inline constexpr std::string_view kTooLarge = "too large";

template <std::size_t N>
struct Members {
  static_assert(N <= 32, "the seen mask has 32 bits");
  std::array<std::string_view, N> names;
  std::uint32_t required = 0;  // bit i set: names[i] must be present
  // Bit i set: a repeated names[i] is handed to the callback again instead of following
  // `duplicates`, for members whose meaning depends on another one (a path's addr and id).
  std::uint32_t repeat_ok = 0;
  Duplicates duplicates = Duplicates::Refuse;
  // Limits for objects from a less trusted sender: more members than this, or an unknown or
  // dropped member holding an array or object, fail with kTooLarge before anything else is read
  // from that member.
  std::size_t max_members = std::numeric_limits<std::size_t>::max();
  bool flat_unknown = false;
};

constexpr std::uint32_t bits(std::initializer_list<int> indexes) {
  std::uint32_t mask = 0;
  for (const int i : indexes) mask |= 1u << i;
  return mask;
}

// One-line texts for simdjson's error codes.
std::string describe(simdjson::error_code code);
// "expected {what}" for a value of another type, else describe(code).
std::string expected_type(simdjson::error_code code, std::string_view what);

// Reads a value nobody asked for, so that it has to be well-formed JSON all the same. Numbers are
// checked against the JSON grammar only, so any size passes. `flat`: an array or object fails
// with kTooLarge unread.
Failure skip_value(sj::value v, bool flat = false);

// Typed readers of one value.
Decoded<std::string_view> read_string_view(sj::value& v);
Decoded<std::string> read_text(sj::value& v);
Decoded<bool> read_bool(sj::value& v);
Decoded<bool> read_is_null(sj::value& v);
// An unsigned integer (no sign, fraction or exponent) up to `max`; a larger one is "number out of
// range".
Decoded<std::uint64_t> read_uint(sj::value& v, std::uint64_t max);
template <class U>
Decoded<U> read_uint(sj::value& v) {
  return static_cast<U>(KOVA_TRY(read_uint(v, std::numeric_limits<U>::max())));
}

template <class T>
Failure assign(T& out, Decoded<T> value) {
  if (!value) return std::move(value.error());
  out = std::move(*value);
  return std::nullopt;
}

// An optional member: null and absence both leave it empty.
template <class T, class Read>
Failure assign_optional(std::optional<T>& out, sj::value& v, Read read) {
  auto null = read_is_null(v);
  if (!null) return std::move(null.error());
  if (*null) {
    out.reset();
    return std::nullopt;
  }
  Decoded<T> value = read(v);
  if (!value) return std::move(value.error());
  out = std::move(*value);
  return std::nullopt;
}

template <class T, class Read>
Failure read_array(std::vector<T>& out, sj::value& v, Read read) {
  sj::array array;
  if (auto code = v.get_array().get(array)) return expected_type(code, "an array");
  out.clear();
  std::size_t index = 0;
  for (auto element : array) {
    sj::value item;
    if (auto code = std::move(element).get(item)) return describe(code);
    Decoded<T> value = read(item);
    if (!value) return "[" + std::to_string(index) + "]: " + value.error();
    out.push_back(std::move(*value));
    ++index;
  }
  return std::nullopt;
}

// Visits every member of `object`: named ones go to `on_member(index, value)`, the others are
// skipped after checking them. The first failure ends the walk: a callback's failure comes back
// as "{name}: {failure}".
template <std::size_t N, class OnMember>
Failure for_each_member(sj::object& object, const Members<N>& members, OnMember&& on_member) {
  std::uint32_t seen = 0;
  std::size_t count = 0;
  for (auto member : object) {
    if (++count > members.max_members) return std::string(kTooLarge);
    sj::field field;
    std::string_view key;
    if (auto code = std::move(member).get(field)) return describe(code);
    if (auto code = field.unescaped_key().get(key)) return describe(code);
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (members.names[i] == key) {
        index = i;
        break;
      }
    }
    const std::uint32_t bit = index < N ? 1u << index : 0;
    const bool repeated = (seen & bit) != 0 && (members.repeat_ok & bit) == 0;
    if (repeated && members.duplicates == Duplicates::Refuse) {
      return "duplicate member `" + std::string(members.names[index]) + "`";
    }
    if (index == N || repeated) {
      if (auto failure = skip_value(field.value(), members.flat_unknown)) return failure;
      continue;
    }
    seen |= bit;
    sj::value value = field.value();
    if (Failure failure = on_member(index, value)) {
      // "peers[3]: key: invalid base64" rather than "peers: [3]: ...".
      const std::string_view separator = failure->starts_with('[') ? "" : ": ";
      return std::string(members.names[index]).append(separator).append(*failure);
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if ((members.required & (1u << i)) != 0 && (seen & (1u << i)) == 0) {
      return "missing member `" + std::string(members.names[i]) + "`";
    }
  }
  return std::nullopt;
}

// A value that must be an object, read by decode_object(sj::object&).
template <class T, class DecodeObject>
Decoded<T> read_object(sj::value& v, DecodeObject decode_object) {
  sj::object object;
  if (auto code = v.get_object().get(object))
    return std::unexpected(expected_type(code, "an object"));
  return decode_object(object);
}

// A whole document that is exactly one JSON object, white space around it allowed, read by
// decode_object(sj::object&) with `parser`, whose buffers are kept for the next document. Parse
// errors come back as describe()'s texts, another value as "expected {what}".
template <class DecodeObject>
auto read_padded_document(sj::parser& parser, simdjson::padded_string_view json,
                          DecodeObject decode_object, std::string_view what = "an object")
    -> decltype(decode_object(std::declval<sj::object&>())) {
  sj::document document;
  if (auto code = parser.iterate(json).get(document)) return std::unexpected(describe(code));
  sj::object object;
  if (auto code = document.get_object().get(object)) {
    return std::unexpected(expected_type(code, what));
  }
  auto value = decode_object(object);
  // Past the last token the document reports OUT_OF_BOUNDS; anything else is a further value.
  if (value && document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return std::unexpected("trailing content after the JSON value");
  }
  return value;
}

// read_padded_document with a parser and a padded copy of `json` of its own.
template <class DecodeObject>
auto read_document(std::string_view json, DecodeObject decode_object,
                   std::string_view what = "an object")
    -> decltype(decode_object(std::declval<sj::object&>())) {
  sj::parser parser;
  const simdjson::padded_string padded(json);
  return read_padded_document(parser, padded, std::move(decode_object), what);
}

}  // namespace kova::json
