// Request bodies sent to the mock agent: one flat JSON object whose members are strings,
// booleans, integers or null. Reading is strict (one object, no duplicate members, nothing after
// it) so that a bad body gets a 400 with a clear message; unknown members are ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova::mock {

// A member whose value is an array or an object is kept as Nested: the bodies read here never
// need one, but an unknown member may carry one.
struct Nested {};
using JsonScalar = std::variant<std::nullptr_t, bool, std::int64_t, std::string, Nested>;

class JsonBody {
 public:
  // Errors are one-line descriptions such as "invalid JSON: ..." or "duplicate member \"x\"".
  static std::expected<JsonBody, std::string> parse(std::string_view text);

  // A string member that must be present.
  [[nodiscard]] std::expected<std::string, std::string> string(std::string_view name) const;
  // A string member that may be absent or null.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view name) const;
  // A boolean member that may be absent or null, then `fallback`.
  [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view name,
                                                         bool fallback) const;
  // A boolean member that must be present.
  [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view name) const;
  // An integer member that must be present and lie in [min, max].
  [[nodiscard]] std::expected<std::int64_t, std::string> integer(std::string_view name,
                                                                 std::int64_t min,
                                                                 std::int64_t max) const;

 private:
  [[nodiscard]] const JsonScalar* find(std::string_view name) const;
  std::map<std::string, JsonScalar, std::less<>> members_;
};

}  // namespace kova::mock
