// Framing of agent replies, fed to the parser as the reads a socket would return.
#include "local/response_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kova {
namespace {

using Outcome = std::expected<AgentResponse, AgentError>;

// Feeds each read in turn; a result before the last read means the client would stop reading.
struct Feeding {
  // Either a response or an error. It comes from `feed` when one read settles the reply, otherwise
  // from `end_of_stream`.
  Outcome outcome;
  // Counts the read that produced the result. When only the end of the stream decided, it equals
  // the number of reads given, so a smaller value proves that the parser stopped early.
  std::size_t reads_used = 0;
};

// Plays the part of the client's read loop with a new parser. `feed` yields nothing while it needs
// more bytes, and its first result, success or error, ends the loop. Running out of reads stands
// for the agent closing the connection, so an empty `reads` goes straight to `end_of_stream`.
Feeding run(const std::vector<std::string>& reads, std::string_view method = "GET") {
  ResponseParser parser(method);
  std::size_t used = 0;
  for (const auto& bytes : reads) {
    ++used;
    if (auto progress = parser.feed(bytes)) return {std::move(*progress), used};
  }
  return {parser.end_of_stream(), used};
}

// `bytes` cut into reads of at most `size` bytes.
std::vector<std::string> split_every(std::string_view bytes, std::size_t size) {
  std::vector<std::string> reads;
  // `size` must not be zero, or `i` would never advance. `substr` clamps the last piece: 10 bytes
  // by 4 give reads of 4, 4 and 2. Empty input gives no reads at all, not one empty read.
  for (std::size_t i = 0; i < bytes.size(); i += size) reads.emplace_back(bytes.substr(i, size));
  return reads;
}

// Folds success and failure into one string, so a table row needs a single expected value and a
// mismatch prints the status and body or the error. The reason phrase is not part of it.
std::string text_of(const Outcome& outcome) {
  if (outcome) return "HTTP " + std::to_string(outcome->status) + " body=" + outcome->body;
  return outcome.error().text();
}

// Prefix shared by the expected parse errors; `malformed` adds the detail, so the rows spell out
// only what differs between them.
constexpr std::string_view kMalformed = "malformed HTTP response from the agent: ";

// One row of the tables below. `method` comes last and has a default, so only a row about another
// method, such as HEAD, has to name it.
struct Case {
  // Becomes the suffix of the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> reads;
  std::string expected;  // text_of the outcome
  std::string method = "GET";
};

// Empty fixture that lets the Framing and Chunked tables run through the same test body.
class ParserTable : public testing::TestWithParam<Case> {};

TEST_P(ParserTable, FramesTheReply) {
  const Case& c = GetParam();
  EXPECT_EQ(text_of(run(c.reads, c.method).outcome), c.expected);
}

std::string malformed(std::string_view detail) {
  return std::string(kMalformed) + std::string(detail);
}

// Rows with neither a length nor chunked coding take the body up to the end of the stream. The
// status must fit in 16 bits: 65535 passes and 65536 is a bad status line. Content-Length is
// checked even where it is not used for framing, as the 204 and chunked rows show. Some literals
// are cut in two right after a `\x` escape, because a following hex digit, such as the C of
// Content-Length, would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Framing, ParserTable,
    testing::Values(
        Case{"content_length",
             {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
             "HTTP 200 body=hello"},
        Case{"content_length_excess_dropped",
             {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789abcde"},
             "HTTP 200 body=0123456789"},
        Case{"content_length_truncated",
             {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"},
             malformed("body truncated: expected 10 bytes, got 4")},
        Case{"content_length_zero",
             {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
             "HTTP 200 body="},
        Case{"content_length_plus_sign",
             {"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nab"},
             "HTTP 200 body=ab"},
        Case{"header_names_any_case",
             {"HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh:   3  \r\n\r\nabcdef"},
             "HTTP 200 body=abc"},
        Case{"later_header_wins",
             {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\ncontent-length: 2\r\n\r\nabc"},
             "HTTP 200 body=ab"},
        Case{"http_1_0_read_to_end",
             {"HTTP/1.0 200 OK\r\n\r\nall", " of", " it"},
             "HTTP 200 body=all of it"},
        Case{"empty_body_to_end", {"HTTP/1.1 500 Oops\r\n\r\n"}, "HTTP 500 body="},
        Case{"status_without_reason", {"HTTP/1.1 404\r\n\r\nx"}, "HTTP 404 body=x"},
        Case{"status_plus_sign", {"HTTP/1.1 +201 Created\r\n\r\n"}, "HTTP 201 body="},
        Case{"status_65535", {"HTTP/1.1 65535 X\r\n\r\n"}, "HTTP 65535 body="},
        Case{"reason_keeps_spaces",
             {"HTTP/1.1 200 very  fine reason\r\n\r\nok"},
             "HTTP 200 body=ok"},
        Case{"lines_without_colon_ignored",
             {"HTTP/1.1 200 OK\r\nnonsense\r\nContent-Length: 1\r\n\r\nab"},
             "HTTP 200 body=a"},
        Case{"unicode_space_trimmed",
             {"HTTP/1.1 200 OK\r\n\xC2\xA0"
              "Content-Length\xE2\x80\x83: \xE3\x80\x80"
              "2\xC2\x85\r\n\r\nabc"},
             "HTTP 200 body=ab"},
        Case{"status_204_ignores_body",
             {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello"},
             "HTTP 204 body="},
        Case{"status_304_ignores_body",
             {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n"},
             "HTTP 304 body="},
        Case{"head_has_no_body",
             {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
             "HTTP 200 body=",
             "HEAD"},
        Case{"http2_version",
             {"HTTP/2 200 OK\r\n\r\n"},
             malformed("unexpected status line HTTP/2 200 OK")},
        Case{"not_http", {"SSH-2.0-x\r\n\r\n"}, malformed("unexpected status line SSH-2.0-x")},
        Case{"lower_case_version",
             {"http/1.1 200 OK\r\n\r\n"},
             malformed("unexpected status line http/1.1 200 OK")},
        Case{"no_code", {"HTTP/1.1\r\n\r\n"}, malformed("bad status line HTTP/1.1")},
        Case{"non_numeric_code",
             {"HTTP/1.1 OK 200\r\n\r\n"},
             malformed("bad status line HTTP/1.1 OK 200")},
        Case{"code_above_65535",
             {"HTTP/1.1 65536 X\r\n\r\n"},
             malformed("bad status line HTTP/1.1 65536 X")},
        Case{"double_space_before_code",
             {"HTTP/1.1  200 OK\r\n\r\n"},
             malformed("bad status line HTTP/1.1  200 OK")},
        Case{"negative_code",
             {"HTTP/1.1 -200 OK\r\n\r\n"},
             malformed("bad status line HTTP/1.1 -200 OK")},
        Case{"bad_content_length",
             {"HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n"},
             malformed("bad Content-Length: ten")},
        Case{"content_length_minus_one_even_chunked",
             {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\nTransfer-Encoding: "
              "chunked\r\n\r\n0\r\n\r\n"},
             malformed("bad Content-Length: -1")},
        Case{"content_length_over_64_bits",
             {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n"},
             malformed("bad Content-Length: 18446744073709551616")},
        Case{"content_length_checked_for_204",
             {"HTTP/1.1 204 OK\r\nContent-Length: x\r\n\r\n"},
             malformed("bad Content-Length: x")},
        Case{"closed_before_head",
             {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"},
             malformed("connection closed before response headers")},
        Case{"closed_at_once", {}, malformed("connection closed before response headers")},
        Case{"lone_newlines_do_not_end_head",
             {"HTTP/1.1 200 OK\n\n"},
             malformed("connection closed before response headers")},
        Case{"invalid_utf8_in_status_line",
             {"HTTP/1.1 2\xff"
              "0 OK\r\n\r\n"},
             malformed("bad status line HTTP/1.1 2\xEF\xBF\xBD"
                       "0 OK")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A std::string rather than a string_view, so that rows can join a literal to it with `+`.
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Sizes are hexadecimal: in size_past_end, `10` asks for 16 bytes while only 10 follow the size
// line, hence the truncated chunk. In size_over_64_bits the value is 2^64 + 3, which would wrap to
// 3 and decode `abc` as if the size were right. The CR LF after chunk data may be absent, and
// ChunkedBodyLimitCountsFraming builds its chunks on that.
INSTANTIATE_TEST_SUITE_P(
    Chunked, ParserTable,
    testing::Values(
        Case{"two_chunks",
             {kChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
             "HTTP 200 body=hello world"},
        Case{"precedence_over_content_length",
             {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\nhello\r\n0\r\n\r\n"},
             "HTTP 200 body=hello"},
        Case{"listed_after_other_coding",
             {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n2\r\nab\r\n0\r\n\r\n"},
             "HTTP 200 body=ab"},
        Case{"extension_ignored",
             {kChunkedHead + "3;name=value\r\nabc\r\n0\r\n\r\n"},
             "HTTP 200 body=abc"},
        Case{"hex_any_case",
             {kChunkedHead + "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n"},
             "HTTP 200 body=0123456789abcdefghij"},
        Case{"size_with_spaces_and_plus",
             {kChunkedHead + " +3 \r\nabc\r\n0\r\n\r\n"},
             "HTTP 200 body=abc"},
        Case{"missing_crlf_after_data", {kChunkedHead + "3\r\nabc0\r\n\r\n"}, "HTTP 200 body=abc"},
        Case{"trailers_ignored",
             {kChunkedHead + "1\r\nx\r\n0\r\nX-Trailer: 1\r\n\r\ngarbage"},
             "HTTP 200 body=x"},
        Case{"chunk_data_may_hold_crlf",
             {kChunkedHead + "4\r\n\r\n\r\n\r\n0\r\n\r\n"},
             "HTTP 200 body=\r\n\r\n"},
        Case{"no_zero_chunk", {kChunkedHead + "3\r\nabc\r\n"}, malformed("truncated chunk size")},
        Case{"empty_chunked_body", {kChunkedHead}, malformed("truncated chunk size")},
        Case{"size_line_without_crlf",
             {kChunkedHead + "3\r\nabc\r\n0"},
             malformed("truncated chunk size")},
        Case{"bad_size", {kChunkedHead + "3g\r\nabc\r\n0\r\n\r\n"}, malformed("bad chunk size 3g")},
        Case{"empty_size", {kChunkedHead + "\r\nabc\r\n0\r\n\r\n"}, malformed("bad chunk size ")},
        Case{"negative_size", {kChunkedHead + "-1\r\nabc\r\n"}, malformed("bad chunk size -1")},
        Case{"size_past_end",
             {kChunkedHead + "10\r\nabc\r\n0\r\n\r\n"},
             malformed("truncated chunk")},
        // Sizes that do not fit in 64 bits are refused instead of wrapping around.
        Case{"size_over_64_bits",
             {kChunkedHead + "10000000000000003\r\nabc\r\n0\r\n\r\n"},
             malformed("bad chunk size 10000000000000003")},
        Case{"size_max_64_bits",
             {kChunkedHead + "ffffffffffffffff\r\nabc\r\n0\r\n\r\n"},
             malformed("truncated chunk")},
        Case{"long_zero_prefixed_size",
             {kChunkedHead + "00000000000000000000003\r\nabc\r\n0\r\n\r\n"},
             "HTTP 200 body=abc"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Takes one reply for each way a body can end: by Content-Length, by the zero chunk and by the end
// of the stream. All three carry the same body, so one expected text serves them.
TEST(ResponseParser, EveryReadSplitGivesTheSameResult) {
  const std::vector<std::string> replies = {
      "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world",
      kChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
      "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nhello world",
  };
  for (const auto& reply : replies) {
    const std::string expected = text_of(run({reply}).outcome);
    // Pins the unsplit result to a literal. Without it, a parser that was wrong in the same way
    // for every split would still pass the comparisons below.
    EXPECT_EQ(expected, "HTTP 200 body=hello world");
    // Stops short of `reply.size()`, since that size is the single read already used for
    // `expected`.
    for (std::size_t size = 1; size < reply.size(); ++size) {
      EXPECT_EQ(text_of(run(split_every(reply, size)).outcome), expected)
          << reply << " by " << size;
    }
    // Two reads, split at every byte: the head terminator straddles reads at some of them.
    for (std::size_t at = 1; at < reply.size(); ++at) {
      EXPECT_EQ(text_of(run({reply.substr(0, at), reply.substr(at)}).outcome), expected)
          << reply << " at " << at;
    }
  }
}

TEST(ResponseParser, StopsReadingOnceTheFramedBodyIsComplete) {
  // The head alone gives no result because two bytes are still due; the second read completes
  // them, so the third is not fed.
  const Feeding sized = run({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ab", "never read"});
  EXPECT_EQ(sized.reads_used, 2u);
  // A 204 has no body whatever follows, so the end of its head already settles the reply.
  const Feeding no_content = run({"HTTP/1.1 204 No Content\r\n\r\n", "never read"});
  EXPECT_EQ(no_content.reads_used, 1u);
}

std::string head_of_size(std::size_t size) {
  // A status line, then one long header, up to `size` bytes including the final CR LF CR LF.
  std::string head = "HTTP/1.1 200 OK\r\nX-Fill: ";
  // The fixed start is 25 bytes and the terminator 4, so a size of 100 gets 71 fill bytes. `size`
  // must be at least 29, or the unsigned subtraction wraps to a huge count.
  head.append(size - head.size() - 4, 'a');
  head.append("\r\n\r\n");
  return head;
}

// The limit is on the head's length, terminator included, whatever the reads' sizes: one
// large read can hold the limit and the terminator past it.
TEST(ResponseParser, HeadLimit) {
  const std::string too_large = malformed("response headers too large");
  struct Case {
    std::size_t head_size;
    std::string expected;
  };
  // One byte over the limit leaves the terminator straddling it. Four bytes over puts the whole
  // terminator past it, so the first `kMaxHeadBytes` bytes hold no part of it.
  const Case cases[] = {
      {kMaxHeadBytes, "HTTP 200 body=ok"},
      {kMaxHeadBytes + 1, too_large},
      {kMaxHeadBytes + 4, too_large},
      {100000, too_large},
  };
  for (const auto& c : cases) {
    const std::string reply = head_of_size(c.head_size) + "ok";
    // The whole reply in one read brings the limit and the terminator together, while reads of 7
    // bytes make the parser reach the limit in small steps. The verdict must depend on the head
    // size alone.
    for (const std::size_t read : {reply.size(), kReadChunk, std::size_t{65536}, std::size_t{7}}) {
      EXPECT_EQ(text_of(run(split_every(reply, read)).outcome), c.expected)
          << c.head_size << " by " << read;
    }
  }
  // Once the bytes without a terminator reach the limit the head cannot end within it: the
  // parser stops there instead of reading on.
  std::string open_head = head_of_size(kMaxHeadBytes + 4);
  // Cuts off exactly the four terminator bytes, leaving a head that fills the limit and is still
  // open. The terminator added on the next line therefore starts just past the limit.
  open_head.resize(kMaxHeadBytes);
  const Feeding feeding = run(split_every(open_head + "\r\n\r\nbody", kReadChunk));
  EXPECT_EQ(text_of(feeding.outcome), too_large);
  // The read that brings the total to the limit must be the last one used. The division gives that
  // count only while `kMaxHeadBytes` is a multiple of `kReadChunk`.
  EXPECT_EQ(feeding.reads_used, kMaxHeadBytes / kReadChunk);
}

// A buffer handed in is read into: its storage becomes the body's when it has room, and one that
// must grow gets room for a body 1/16 longer.
TEST(ResponseParser, ReadsIntoTheBufferItIsGiven) {
  const std::string body(100000, 'b');
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body;
  // The first capacity holds the whole body, the second forces the buffer to grow. The old text in
  // the buffer must not show up in the body in either case.
  for (const std::size_t capacity : {std::size_t{200000}, std::size_t{1000}}) {
    std::string buffer("left over");
    buffer.reserve(capacity);
    // Taken before the move, which leaves `buffer` without its storage. Both capacities are too
    // large for the string's inline storage, so the pointer names a heap block that can travel
    // with the string.
    const char* const storage = buffer.data();
    ResponseParser parser("GET", std::move(buffer));
    std::optional<Outcome> outcome;
    for (const auto& read : split_every(reply, kReadChunk)) {
      // No break is needed: the reply ends with the last byte of its body, so the result can come
      // only from the last read.
      if (auto progress = parser.feed(read)) outcome = std::move(*progress);
    }
    ASSERT_TRUE(outcome && *outcome) << capacity;
    EXPECT_EQ((*outcome)->body, body) << capacity;
    if (capacity > body.size() + kBodyPadding) {
      EXPECT_EQ((*outcome)->body.data(), storage);
    } else {
      // For this body the capacity must be at least 100000 + 100000 / 16 = 106250 bytes.
      EXPECT_GE((*outcome)->body.capacity(), body.size() + body.size() / kBodyGrowthRoom);
    }
  }
}

TEST(ResponseParser, BodyReadToTheEndIsLimited) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  std::vector<std::string> reads = {head};
  // The head has its own read, so these reads add up to exactly `kMaxBodyBytes` of body, provided
  // the limit is a multiple of `kReadChunk`.
  for (std::size_t i = 0; i < kMaxBodyBytes / kReadChunk; ++i) reads.emplace_back(kReadChunk, 'x');
  const Feeding exact = run(reads);
  ASSERT_TRUE(exact.outcome) << exact.outcome.error().text();
  EXPECT_EQ(exact.outcome->body.size(), kMaxBodyBytes);

  reads.emplace_back("y");
  const Feeding over = run(reads);
  EXPECT_EQ(text_of(over.outcome), malformed("response body too large"));
  // Shows that the reads up to the exact limit were not refused and that only the extra byte
  // tipped it over.
  EXPECT_EQ(over.reads_used, reads.size());
}

TEST(ResponseParser, ChunkedBodyLimitCountsFraming) {
  // 16 MiB of raw bytes, framing included, is the most a chunked body may take.
  std::vector<std::string> reads = {kChunkedHead};
  std::size_t raw = 0;
  // 0x1ffa is 8186, which with the 6 bytes of the size line makes 8192. No CR LF follows the data,
  // so each chunk is exactly one read; a change of `kReadChunk` needs a new size line here.
  const std::string data(kReadChunk - 6, 'x');  // "1ffa\r\n" + data = kReadChunk bytes
  // The 5 bytes held back are for the closing `0\r\n\r\n`. With a 16 MiB limit this gives 2047
  // chunks.
  while (raw + kReadChunk <= kMaxBodyBytes - 5) {
    reads.push_back("1ffa\r\n" + data);
    raw += kReadChunk;
  }
  reads.push_back("0\r\n\r\n");
  raw += 5;
  // Brings the raw total to exactly the limit, here with 8187 bytes. They count although they
  // follow the zero chunk and add nothing to the decoded body.
  reads.push_back(std::string(kMaxBodyBytes - raw, '\n'));  // trailer bytes up to the limit
  const Feeding exact = run(reads);
  ASSERT_TRUE(exact.outcome) << exact.outcome.error().text();
  reads.push_back("\n");
  EXPECT_EQ(text_of(run(reads).outcome), malformed("response body too large"));
}

// A Content-Length body gets the same ceiling as any other, decided from the announcement.
TEST(ResponseParser, AnnouncedLengthAboveTheLimitIsRefused) {
  const std::string at_limit =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n";
  // No result yet means the length was accepted and the parser is waiting for the body; a refusal
  // would have come back as a result.
  EXPECT_FALSE(ResponseParser("GET").feed(at_limit));
  const std::string over =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n";
  const Feeding run_over = run({over, "never read"});
  EXPECT_EQ(text_of(run_over.outcome), malformed("response body too large"));
  // The refusal comes with the head, before any of the body is read.
  EXPECT_EQ(run_over.reads_used, 1u);
  // The largest 64-bit value still parses as a number, so it is refused for its size. One more, as
  // in content_length_over_64_bits, is a bad Content-Length instead.
  EXPECT_EQ(
      text_of(run({"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n"}).outcome),
      malformed("response body too large"));
}

TEST(Dechunk, ChunkSizesNeverWrap) {
  // 0xffff...ff plus the few bytes of the header would wrap a naive end position.
  EXPECT_EQ(dechunk("ffffffffffffffff\r\nabc").error().text(), malformed("truncated chunk"));
  // The size line takes 18 bytes and the size is 2^64 - 16, so a wrapped end would be 2, well
  // inside the input, and the chunk would look complete.
  EXPECT_EQ(dechunk("fffffffffffffff0\r\nabc").error().text(), malformed("truncated chunk"));
  // The zero chunk's size line is enough to finish; the blank line after it may be absent.
  EXPECT_EQ(dechunk("3\r\nabc\r\n0\r\n").value(), "abc");
}

}  // namespace
}  // namespace kova
