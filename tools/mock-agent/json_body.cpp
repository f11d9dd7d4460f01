/*
 * Turns the text of a JSON object into a map of typed members, then answers lookups on that map by
 * name and expected type. JsonBody::parse runs read_object, which goes through the object once,
 * front to back, and hands each value to read_value; arrays and objects go on to consume, which
 * walks them and keeps nothing. Errors travel back as strings and gain the member's name on the
 * way. The map holds copies, so a JsonBody needs neither the text nor the parser once parse has
 * returned.
 */
#include "json_body.hpp"

#include <simdjson.h>

namespace kova::mock {
namespace {

std::string label(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

std::string invalid(simdjson::error_code code) {
  return std::string("invalid JSON: ") + simdjson::error_message(code);
}

// Walks a nested value to its end so that a malformed one is still reported. The parser's depth
// limit bounds the recursion.
simdjson::error_code consume(simdjson::ondemand::value value) {
  simdjson::ondemand::json_type type{};
  if (auto error = value.type().get(type)) return error;
  if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    if (auto error = value.get_array().get(array)) return error;
    for (auto element : array) {
      simdjson::ondemand::value item;
      if (auto error = element.get(item)) return error;
      if (auto error = consume(item)) return error;
    }
    return simdjson::SUCCESS;
  }
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    if (auto error = value.get_object().get(object)) return error;
    for (auto field : object) {
      simdjson::ondemand::value item;
      if (auto error = field.value().get(item)) return error;
      if (auto error = consume(item)) return error;
    }
    return simdjson::SUCCESS;
  }
  return simdjson::SUCCESS;  // a scalar inside is skipped by the iteration around it
}

// Errors returned here do not name the member; read_object puts the name in front, so {"n": 1.5}
// is reported as: member "n": not an integer.
std::expected<JsonScalar, std::string> read_value(simdjson::ondemand::value value) {
  simdjson::ondemand::json_type type{};
  if (auto code = value.type().get(type)) return std::unexpected(invalid(code));
  switch (type) {
    case simdjson::ondemand::json_type::null:
      // simdjson picks the type from the first character, so a misspelt token such as nul also
      // lands in this case; is_null checks the whole word.
      if (!value.is_null()) return std::unexpected(invalid(simdjson::N_ATOM_ERROR));
      return nullptr;
    case simdjson::ondemand::json_type::boolean: {
      bool flag = false;
      if (auto code = value.get_bool().get(flag)) return std::unexpected(invalid(code));
      return flag;
    }
    case simdjson::ondemand::json_type::number: {
      std::int64_t number = 0;
      // A fraction, an exponent or a value outside the int64 range fails here, whether or not the
      // member is ever looked up, because values are converted before a name is asked for.
      if (value.get_int64().get(number)) return std::unexpected(std::string("not an integer"));
      return number;
    }
    case simdjson::ondemand::json_type::string: {
      std::string_view text;
      if (auto code = value.get_string().get(text)) return std::unexpected(invalid(code));
      // The view points into the parser's own buffer, which is gone when read_object returns, so
      // the text must be copied.
      return std::string(text);
    }
    case simdjson::ondemand::json_type::array:
    case simdjson::ondemand::json_type::object:
      if (auto error = consume(value)) return std::unexpected(invalid(error));
      return Nested{};
  }
  return std::unexpected(invalid(simdjson::INCORRECT_TYPE));
}

std::expected<std::map<std::string, JsonScalar, std::less<>>, std::string> read_object(
    std::string_view text) {
  // The document refers to both the parser and the padded text, so the two must outlive it.
  // padded_string copies the input because simdjson may read some bytes past the end.
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded(text);
  simdjson::ondemand::document doc;
  if (auto code = parser.iterate(padded).get(doc)) return std::unexpected(invalid(code));
  simdjson::ondemand::object object;
  if (doc.get_object().get(object)) return std::unexpected(std::string("expected a JSON object"));

  std::map<std::string, JsonScalar, std::less<>> members;
  for (auto field : object) {
    std::string_view key;
    if (auto code = field.unescaped_key().get(key)) return std::unexpected(invalid(code));
    std::string name(key);
    simdjson::ondemand::value value;
    if (auto code = field.value().get(value)) return std::unexpected(invalid(code));
    auto scalar = read_value(value);
    if (!scalar) return std::unexpected("member " + label(name) + ": " + scalar.error());
    if (!members.emplace(name, std::move(*scalar)).second) {
      return std::unexpected("duplicate member " + label(name));
    }
  }
  // Once the loop has used up the object, a location that is still within the text means more
  // input follows, as in {"a": 1} 2. The check has to come after the loop.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return std::unexpected(std::string("invalid JSON: trailing content"));
  }
  return members;
}

}  // namespace

std::expected<JsonBody, std::string> JsonBody::parse(std::string_view text) {
  // simdjson reports through error codes here; the catch keeps any library throw at this call.
  try {
    auto members = read_object(text);
    if (!members) return std::unexpected(std::move(members.error()));
    JsonBody body;
    body.members_ = std::move(*members);
    return body;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("invalid JSON: ") + e.what());
  }
}

// The pointer refers into members_ and is good while this body lives unchanged. nullptr means the
// member is absent; a member set to null gives a valid pointer to a nullptr_t value.
const JsonScalar* JsonBody::find(std::string_view name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : &it->second;
}

// An explicit null counts as present with the wrong type, so it gives "must be a string" and not
// "missing member".
std::expected<std::string, std::string> JsonBody::string(std::string_view name) const {
  const auto* value = find(name);
  if (value == nullptr) return std::unexpected("missing member " + label(name));
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return std::unexpected("member " + label(name) + " must be a string");
}

std::expected<std::optional<std::string>, std::string> JsonBody::optional_string(
    std::string_view name) const {
  const auto* value = find(name);
  // The nullopt returned here is a success holding an empty optional, so callers must test the
  // expected first and the optional after it.
  if (value == nullptr || std::holds_alternative<std::nullptr_t>(*value)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return std::unexpected("member " + label(name) + " must be a string or null");
}

std::expected<bool, std::string> JsonBody::boolean(std::string_view name, bool fallback) const {
  const auto* value = find(name);
  // The fallback covers absent and null, not a wrong type: "true" in quotes is still an error.
  if (value == nullptr || std::holds_alternative<std::nullptr_t>(*value)) return fallback;
  if (const auto* flag = std::get_if<bool>(value)) return *flag;
  return std::unexpected("member " + label(name) + " must be a boolean");
}

std::expected<bool, std::string> JsonBody::boolean(std::string_view name) const {
  const auto* value = find(name);
  if (value == nullptr) return std::unexpected("missing member " + label(name));
  if (const auto* flag = std::get_if<bool>(value)) return *flag;
  return std::unexpected("member " + label(name) + " must be a boolean");
}

std::expected<std::int64_t, std::string> JsonBody::integer(std::string_view name, std::int64_t min,
                                                           std::int64_t max) const {
  const auto* value = find(name);
  if (value == nullptr) return std::unexpected("missing member " + label(name));
  const auto* number = std::get_if<std::int64_t>(value);
  // Both bounds are inclusive, and a wrong type shares the message of a value out of range. With
  // min 0 and max 5, the number 5 passes, while 6 and "5" are both refused with "must be an
  // integer from 0 to 5".
  if (number == nullptr || *number < min || *number > max) {
    return std::unexpected("member " + label(name) + " must be an integer from " +
                           std::to_string(min) + " to " + std::to_string(max));
  }
  return *number;
}

}  // namespace kova::mock
