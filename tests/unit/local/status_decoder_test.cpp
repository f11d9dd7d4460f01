// The kept status decoder: no copy of a framed reply, buffers that follow the size of the
// documents, and calls from several threads at once.
#include "local/status_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "local/response_parser.hpp"

namespace kova {
namespace {

constexpr std::string_view kPeer =
    R"({"name":"peer.mesh.example","ip":"100.64.0.2",)"
    R"("key":"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","tags":["tag:a"],)"
    R"("online":true,"path":{"kind":"direct","addr":"203.0.113.7:41641"},)"
    R"("last_handshake_secs":3,"tx_bytes":1,"rx_bytes":2,"candidates":["192.0.2.1:41641"]})";

std::string status_with_peers(std::size_t peers) {
  std::string json = R"({"updated_at":1,"state":"running","peers":[)";
  for (std::size_t i = 0; i < peers; ++i) {
    if (i > 0) json += ',';
    json += kPeer;
  }
  return json + "]}";
}

TEST(StatusDecoder, DecodesAFramedReplyWhereItWasRead) {
  const std::string json = status_with_peers(50);
  ResponseParser parser("GET");
  auto reply = parser.feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) +
                           "\r\n\r\n" + json);
  ASSERT_TRUE(reply && *reply);
  std::string& body = (*reply)->body;
  const char* const read_into = body.data();

  StatusDecoder decoder;
  auto status = decoder.decode(body);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->peers.size(), 50u);
  EXPECT_EQ(body.data(), read_into) << "the body was copied to be padded";
  EXPECT_EQ(body, json);
}

TEST(StatusDecoder, KeepsBuffersWhileTheStatusStaysLarge) {
  StatusDecoder decoder;
  std::string large = status_with_peers(5000);  // well over StatusDecoder::kAlwaysKept
  ASSERT_GT(large.size(), StatusDecoder::kAlwaysKept);
  ASSERT_TRUE(decoder.decode(large));
  EXPECT_GE(decoder.capacity(), large.size());

  std::string small = status_with_peers(2);
  ASSERT_TRUE(decoder.decode(small));
  EXPECT_LT(decoder.capacity(), large.size()) << "buffers for the large status were kept";

  // A small network's buffers stay: they cost little and are needed again in two seconds.
  ASSERT_TRUE(decoder.decode(small));
  EXPECT_GE(decoder.capacity(), small.size());
  std::string again = status_with_peers(2);
  auto status = decoder.decode(again);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->peers.size(), 2u);
}

TEST(StatusDecoder, AStatusThatGrowsAFewBytesKeepsItsBuffers) {
  // Counters gain digits from one refresh to the next: each such status is a little longer than
  // the last, and buffers sized to each in turn would be made again on every refresh.
  StatusDecoder decoder;
  std::string first = status_with_peers(5000);
  ASSERT_TRUE(decoder.decode(first));
  const std::size_t kept = decoder.capacity();
  EXPECT_GE(kept, first.size() + first.size() / StatusDecoder::kGrowthRoom);

  std::string longer = status_with_peers(5000);
  longer.replace(longer.find(R"("tx_bytes":1)"), 12, R"("tx_bytes":1000000)");
  auto status = decoder.decode(longer);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->peers.front().tx_bytes, 1000000u);
  EXPECT_EQ(decoder.capacity(), kept) << "the buffers were made again for a few more bytes";
}

// The reply buffer is kept by the rule of the parser's buffers: small ones always, large ones
// only while the reply filled at least half of it; of two, the larger.
TEST(StatusDecoder, KeepsTheReplyBufferOfALargeStatusOnlyWhileItStaysLarge) {
  const std::size_t large = 4 * StatusDecoder::kAlwaysKept;
  const auto buffer = [](std::size_t capacity, std::size_t size) {
    std::string b;
    b.reserve(capacity);
    b.assign(size, 'x');
    return b;
  };
  struct Case {
    const char* name;
    std::size_t capacity, size;
    bool kept;
  };
  const Case cases[] = {
      {"small and barely used", 64 * 1024, 10, true},
      {"large and full", large, large, true},
      {"large and half full", large, large / 2, true},
      {"large and used for a small reply", large, large / 2 - 1, false},
  };
  for (const auto& c : cases) {
    StatusDecoder decoder;
    decoder.keep_reply_buffer(buffer(c.capacity, c.size));
    EXPECT_EQ(decoder.reply_buffer_capacity() >= c.capacity, c.kept) << c.name;
    const std::string taken = decoder.take_reply_buffer();
    EXPECT_TRUE(taken.empty()) << c.name;
    EXPECT_EQ(taken.capacity() >= c.capacity, c.kept) << c.name;
    EXPECT_EQ(decoder.reply_buffer_capacity(), std::string().capacity()) << c.name;
  }
  // Two overlapping refreshes hand theirs back: the larger stays.
  StatusDecoder decoder;
  decoder.keep_reply_buffer(buffer(large, large));
  decoder.keep_reply_buffer(buffer(64 * 1024, 1000));
  EXPECT_GE(decoder.reply_buffer_capacity(), large);
}

TEST(StatusDecoder, ServesSeveralThreadsAtOnce) {
  StatusDecoder decoder;
  const std::string json = status_with_peers(20);
  std::vector<std::thread> threads;
  std::vector<int> decoded(4, 0);
  for (std::size_t t = 0; t < decoded.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string body = json;
        auto status = decoder.decode(body);
        if (status && status->peers.size() == 20) ++decoded[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int n : decoded) EXPECT_EQ(n, 25);
}

}  // namespace
}  // namespace kova
