// The one JSON object reader: duplicate policies, unknown members of any size, exact integer
// ranges, and the limits for objects from a less trusted sender.
#include "records/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kova::json {
namespace {

// Reads {"a": unsigned up to 1000, "b": string, ...} and prints what it saw, or "error ...".
struct Seen {
  std::optional<std::uint64_t> a;
  std::optional<std::string> b;
};

std::string read(std::string_view text, Members<2> members) {
  auto seen = read_document(text, [&](sj::object& object) -> Decoded<Seen> {
    Seen out;
    Failure failure = for_each_member(object, members, [&](std::size_t i, sj::value& v) -> Failure {
      if (i == 0) {
        auto a = read_uint(v, 1000);
        if (!a) return a.error();
        out.a = *a;
        return std::nullopt;
      }
      auto b = read_text(v);
      if (!b) return b.error();
      out.b = *b;
      return std::nullopt;
    });
    if (failure) return std::unexpected(*failure);
    return out;
  });
  if (!seen) return "error " + seen.error();
  return "a=" + (seen->a ? std::to_string(*seen->a) : "-") + " b=" + seen->b.value_or("-");
}

constexpr Members<2> kStrict{{"a", "b"}, bits({0})};
constexpr Members<2> kFirstWins{{"a", "b"}, bits({0}), 0, Duplicates::FirstWins};
constexpr Members<2> kLimited{{"a", "b"}, bits({0}), 0, Duplicates::FirstWins, 3, true};

TEST(JsonReader, Table) {
  struct Case {
    std::string text;
    Members<2> members;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"a":1,"b":"x"})", kStrict, "a=1 b=x"},
      {R"({"b":"x","a":1000})", kStrict, "a=1000 b=x"},
      {R"({"b":"x"})", kStrict, "error missing member `a`"},
      // Duplicates: refused, or the first one counts and later ones are only checked.
      {R"({"a":1,"a":2})", kStrict, "error duplicate member `a`"},
      {R"({"a":1,"a":2})", kFirstWins, "a=1 b=-"},
      {R"({"a":1,"a":"not a number"})", kFirstWins, "a=1 b=-"},
      {R"({"a":1,"a":[1,}})", kFirstWins,
       "error The JSON document has an improper structure: missing or superfluous commas, "
       "braces, missing keys, etc."},
      // Unknown members hold any number, however large or small; they are never converted.
      {R"({"a":1,"x":100000000000000000000})", kStrict, "a=1 b=-"},
      {R"({"a":1,"x":-18446744073709551616.5e-99999})", kStrict, "a=1 b=-"},
      {R"({"a":1,"x":{"y":[1e999999,340282366920938463463374607431768211456]}})", kStrict,
       "a=1 b=-"},
      {R"({"a":1,"x":01})", kStrict, "error invalid number"},
      // Known integers keep their exact range.
      {R"({"a":1001})", kStrict, "error a: number out of range"},
      {R"({"a":18446744073709551616})", kStrict, "error a: number out of range"},
      {R"({"a":-1})", kStrict, "error a: expected an unsigned integer"},
      {R"({"a":1.0})", kStrict, "error a: expected an unsigned integer"},
      {R"({"a":"1"})", kStrict, "error a: expected an unsigned integer"},
      // Limits: member count, and arrays or objects in members the reader does not want.
      {R"({"a":1,"x":2,"y":3})", kLimited, "a=1 b=-"},
      {R"({"a":1,"x":2,"y":3,"z":4})", kLimited, "error too large"},
      {R"({"a":1,"x":[]})", kLimited, "error too large"},
      {R"({"a":1,"x":{}})", kLimited, "error too large"},
      {R"({"a":1,"a":[1]})", kLimited, "error too large"},
      {R"({"a":1,"x":"long text","y":18446744073709551616})", kLimited, "a=1 b=-"},
      // The document: one object, nothing after it.
      {R"([1])", kStrict, "error expected an object"},
      {R"({"a":1} {})", kStrict, "error trailing content after the JSON value"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text, c.members), c.expected) << c.text;
}

TEST(JsonReader, LimitsHoldForHugeObjects) {
  // A hundred thousand unknown members stop at the limit, whatever follows.
  std::string text = R"({"a":1)";
  for (int i = 0; i < 100'000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  text += "}";
  EXPECT_EQ(read(text, kLimited), "error too large");
  EXPECT_EQ(read(text, kStrict), "a=1 b=-");
}

}  // namespace
}  // namespace kova::json
