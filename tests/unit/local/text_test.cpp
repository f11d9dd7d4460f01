// The text module: UTF-8 decoding and repair, Unicode white-space trimming, the escaper.
#include "records/text.hpp"

#include <gtest/gtest.h>

#include "records/escape.hpp"

namespace kova {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  const std::string r(kReplacement);
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end: one replacement
      {"\xE2\x82"
       "x",
       r + "x"},
      {"\xF0\x9F\x98"
       "x",
       r + "x"},
      {"\x80\x80", r + r},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(Trim, RemovesUnicodeWhiteSpace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xC2\x85", "x"},                      // NBSP, NEL
      {"\xE3\x80\x80x\xE2\x80\xA8\xE2\x80\xAF", "x"},  // ideographic space, LS, NNBSP
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // zero width space is not white space
      {"\xC3\xA9", "\xC3\xA9"},
      // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80 a b \xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
       "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "a b"},
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF"},  // U+FEFF is not white space
      // Ill-formed bytes are not white space, and white space next to them still goes.
      {" \xFF ", "\xFF"},
      {" \xE2\x80 ", "\xE2\x80"},
      {"\x80\xC2\xA0", "\x80"},
      {"\xA0\xC2\xA0x", "\xA0\xC2\xA0x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out);
}

// Log lines: what came from outside cannot start a line, colour the terminal or forge an escape.
TEST(EscapeForLog, WritesControlsAsEscapes) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", R"(two\nlines)"},
      {"tab\tcr\r", R"(tab\tcr\r)"},
      {std::string("nul\0\0", 5), R"(nul\x00\x00)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"del\x7f", R"(del\x7f)"},
      {"c1\xC2\x9B", R"(c1\u{9b})"},
      {"rlo\xE2\x80\xAE", R"(rlo\u{202e})"},
      {"isolate\xE2\x81\xA8", R"(isolate\u{2068})"},
      {R"(back\nslash)", R"(back\\nslash)"},
      {"bad\xFF\xC3", R"(bad\xff\xc3)"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [raw, logged] : cases) EXPECT_EQ(text::escape_for_log(raw), logged) << raw;
}

// The one escaper: each class of unsafe characters in each form a caller uses, over one text
// with a bit of everything (every caller's output bytes rest on these rows).
TEST(Escape, EachClassInTheFormsItsCallersUse) {
  using text::Shown;
  using text::Unsafe;
  const std::string tricky = std::string("q\"b\\\t\n\r\x01\x7f") +
                             "\xC2\x9B"      // C1 control (CSI)
                             "\xE2\x80\xAE"  // right-to-left override
                             "\xE2\x81\xA8"  // first strong isolate
                             "\xC2\xAD"      // soft hyphen
                             "\xEF\xBB\xBF"  // byte order mark
                             "\xFF"          // never valid
                             "\xE2\x82"      // cut short
                             "z" +
                             std::string(1, '\0') + "\xC3\xA9";
  const std::string r(kReplacement);
  const struct {
    Unsafe unsafe;
    Shown shown;
    std::string out;
  } cases[] = {
      {Unsafe::Nul, Shown::Escape,
       "q\"b\\\t\n\r\x01\x7f\xC2\x9B\xE2\x80\xAE\xE2\x81\xA8\xC2\xAD\xEF\xBB\xBF\xFF\xE2\x82z\\0"
       "\xC3\xA9"},
      {Unsafe::LineBreaks, Shown::Space,
       "q\"b\\\t  \x01\x7f\xC2\x9B\xE2\x80\xAE\xE2\x81\xA8\xC2\xAD\xEF\xBB\xBF\xFF\xE2\x82z" +
           std::string(1, '\0') + "\xC3\xA9"},
      {Unsafe::AsciiControls, Shown::Question,
       "q\"b\\?????\xC2\x9B\xE2\x80\xAE\xE2\x81\xA8\xC2\xAD\xEF\xBB\xBF\xFF\xE2\x82z?\xC3\xA9"},
      {Unsafe::LineControls, Shown::Replacement,
       "q\"b\\" + r + r + r + r + r + r + r + r + "\xC2\xAD\xEF\xBB\xBF" + r + r + "z" + r +
           "\xC3\xA9"},
      {Unsafe::LineControls, Shown::LogEscape,
       R"(q"b\\\t\n\r\x01\x7f\u{9b}\u{202e}\u{2068})"
       "\xC2\xAD\xEF\xBB\xBF"
       R"(\xff\xe2\x82z\x00)"
       "\xC3\xA9"},
      {Unsafe::Invisible, Shown::Quoted,
       R"("q\"b\\\t\n\r\u{1}\u{7f}\u{9b}\u{202e})"
       "\xE2\x81\xA8"
       R"(\u{ad}\u{feff}\u{fffd}\u{fffd}z\0)"
       "\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::escape(tricky, c.unsafe, c.shown), c.out)
        << static_cast<int>(c.unsafe) << "/" << static_cast<int>(c.shown);
  }
  EXPECT_EQ(text::escape("", Unsafe::Invisible, Shown::Quoted), R"("")");
  EXPECT_EQ(text::escape("", Unsafe::LineControls, Shown::LogEscape), "");
}

TEST(ParseUnsigned, StrictDigits) {
  EXPECT_EQ(text::parse_unsigned("18446744073709551615", 10), UINT64_MAX);
  EXPECT_FALSE(text::parse_unsigned("18446744073709551616", 10));
  EXPECT_EQ(text::parse_unsigned("+7", 10), 7u);
  EXPECT_FALSE(text::parse_unsigned("+", 10));
  EXPECT_FALSE(text::parse_unsigned("", 10));
  EXPECT_FALSE(text::parse_unsigned("-0", 10));
  EXPECT_FALSE(text::parse_unsigned("1 ", 10));
  EXPECT_FALSE(text::parse_unsigned("a", 10));
  EXPECT_EQ(text::parse_unsigned("fF", 16), 255u);
  EXPECT_EQ(text::parse_unsigned("65535", 10, 65535), 65535u);
  EXPECT_FALSE(text::parse_unsigned("65536", 10, 65535));
  EXPECT_FALSE(text::parse_unsigned("100000", 10, 65535));
  EXPECT_EQ(text::parse_unsigned("ffffffffffffffff", 16), UINT64_MAX);
  EXPECT_FALSE(text::parse_unsigned("10000000000000000", 16));
  EXPECT_EQ(text::parse_unsigned("255", 10, 255), 255u);
  EXPECT_FALSE(text::parse_unsigned("256", 10, 255));
}

}  // namespace
}  // namespace kova
