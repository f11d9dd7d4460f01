// The frame codec of the socket between the tray process and the window process: what is
// encoded decodes the same however the bytes arrive, and a peer that does not speak the
// protocol is refused with a clear error before it can make either side hold much.
#include "ipc/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::ipc {
namespace {

std::string frame(Kind kind, std::initializer_list<std::string_view> fields) {
  std::string out;
  auto made = append_frame(out, kind, fields);
  EXPECT_TRUE(made) << made.error();
  return out;
}

std::string length(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// Feeds `bytes` in pieces of `piece` and collects every message until the stream needs more.
std::expected<std::vector<Message>, std::string> decode(std::string_view bytes, std::size_t piece) {
  Decoder decoder;
  std::vector<Message> messages;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.feed(bytes.substr(at, piece));
    for (;;) {
      auto next = decoder.next();
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      messages.push_back(std::move(**next));
    }
  }
  return messages;
}

TEST(Frame, MessagesRoundTripInAnyPieces) {
  const std::string big(5 * 1024 * 1024, 'x');  // A status of a large network.
  const std::string binary("a\0b\xff\n\"", 6);  // Bytes travel as they are.
  const std::vector<Message> sent = {
      {Kind::Show, {}},
      {Kind::Event, {"status", "42", big}},
      {Kind::Event, {"status_counters", "", "{}"}},
      {Kind::Call, {"7", "get_status", binary}},
      {Kind::Reply, {"7", "0", ""}},
      {Kind::Ready, {"", ""}},
      {Kind::Quit, {}},
  };
  std::string stream;
  for (const Message& m : sent) {
    std::string_view f[3];
    for (std::size_t i = 0; i < m.fields.size(); ++i) f[i] = m.fields[i];
    switch (m.fields.size()) {
      case 0:
        stream += frame(m.kind, {});
        break;
      case 2:
        stream += frame(m.kind, {f[0], f[1]});
        break;
      case 3:
        stream += frame(m.kind, {f[0], f[1], f[2]});
        break;
    }
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    if (piece == 1 && stream.size() > 1'000'000) {
      // Byte by byte only over the small messages: the large one is covered by the others.
      continue;
    }
    auto got = decode(stream, piece);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, sent) << "pieces of " << piece;
  }
  auto small = frame(Kind::Call, {"7", "get_status", binary}) + frame(Kind::Hide, {});
  auto got = decode(small, 1);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 2u);
}

TEST(Frame, EncodingRefusesWhatTheOtherSideWouldRefuse) {
  std::string out = "kept";
  auto wrong_count = append_frame(out, Kind::Move, {"1"});
  ASSERT_FALSE(wrong_count);
  EXPECT_EQ(wrong_count.error(), "message move takes 2 fields, not 1");
  const std::string huge(kMaxFrame, 'x');
  auto too_large = append_frame(out, Kind::Event, {"status", "", huge});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "message event is too large (over 33554432 bytes)");
  auto unknown = append_frame(out, static_cast<Kind>(200), {});
  EXPECT_FALSE(unknown);
  EXPECT_EQ(out, "kept");
}

TEST(Frame, ABrokenStreamIsRefusedForGood) {
  const char show = static_cast<char>(Kind::Show);
  const char move = static_cast<char>(Kind::Move);
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {length(kMaxFrame + 1), "frame of 33554433 bytes is over the limit of 33554432"},
      {length(0xffffffff), "frame of 4294967295 bytes is over the limit of 33554432"},
      {length(0), "empty frame"},
      // An unknown kind is refused from its first byte, before its body arrives.
      {length(1000) + std::string(1, '\x63'), "unknown message kind 99"},
      {length(1) + std::string(1, '\0'), "unknown message kind 0"},
      {length(3) + show + "ab", "malformed show frame"},
      {length(5) + show + length(1), "malformed show frame: a field runs past its end"},
      {length(6) + show + length(1) + "a", "message show has more than 0 fields"},
      {length(6) + move + length(1) + "a", "message move has 1 fields, not 2"},
      {length(1) + move, "message move has 0 fields, not 2"},
  };
  for (const Case& c : cases) {
    Decoder decoder;
    decoder.feed(c.bytes);
    auto first = decoder.next();
    ASSERT_FALSE(first) << c.error;
    EXPECT_EQ(first.error(), c.error);
    // Whatever follows, the stream stays refused and holds nothing.
    decoder.feed(frame(Kind::Show, {}));
    auto again = decoder.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), c.error);
    EXPECT_EQ(decoder.pending(), 0u);
  }
}

TEST(Frame, AnIncompleteFrameWaitsWithoutAnswering) {
  const std::string whole = frame(Kind::OpenUrl, {"https://example.com/"});
  Decoder decoder;
  decoder.feed(std::string_view(whole).substr(0, whole.size() - 1));
  auto partial = decoder.next();
  ASSERT_TRUE(partial);
  EXPECT_FALSE(*partial);
  decoder.feed(std::string_view(whole).substr(whole.size() - 1));
  auto done = decoder.next();
  ASSERT_TRUE(done && *done);
  EXPECT_EQ(**done, (Message{Kind::OpenUrl, {"https://example.com/"}}));
  EXPECT_EQ(decoder.pending(), 0u);
}

TEST(Frame, FieldsReadAsNumbersAndBooleans) {
  EXPECT_EQ(read_int("-42"), -42);
  EXPECT_EQ(read_int("9007199254740993"), 9007199254740993);
  for (std::string_view bad : {"", "4x", " 4", "+4", "99999999999999999999"}) {
    EXPECT_FALSE(read_int(bad)) << bad;
  }
  EXPECT_EQ(read_bool("1"), true);
  EXPECT_EQ(read_bool("0"), false);
  EXPECT_FALSE(read_bool("true"));
}

}  // namespace
}  // namespace kova::ipc
