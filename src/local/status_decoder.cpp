// The kept parser and reply buffer of the status refresh, around the records' status decoder.
#include "local/status_decoder.hpp"

#include <utility>

#include "local/response_parser.hpp"
#include "records/json_reader.hpp"
#include "records/status_object.hpp"

namespace kova {

namespace sj = json::sj;
using json::decode_status;
using json::read_padded_document;

static_assert(kBodyPadding >= simdjson::SIMDJSON_PADDING,
              "a reply body must have room for the parser's padding");

struct StatusDecoder::Parser {
  sj::parser parser;
  std::size_t expected_peers = 0;  // The last status's peer count.
};

StatusDecoder::StatusDecoder() : parser_(std::make_unique<Parser>()) {}
StatusDecoder::~StatusDecoder() = default;

std::expected<LocalStatus, std::string> StatusDecoder::decode(std::string& body) {
  // The padding is written rather than merely reserved, so that the parser never reads bytes
  // nobody wrote. Within the buffer's capacity this copies nothing.
  const std::size_t size = body.size();
  body.append(simdjson::SIMDJSON_PADDING, ' ');
  body.resize(size);
  const simdjson::padded_string_view padded(body.data(), size, size + simdjson::SIMDJSON_PADDING);

  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    sj::parser parser;
    return read_padded_document(parser, padded, [](sj::object& o) { return decode_status(o); });
  }
  sj::parser& parser = parser_->parser;
  // The parser sizes its buffers to the document exactly, and a status grows a few bytes at a
  // time as its counters gain digits: without room to spare, the buffers would be made (and
  // their pages faulted in) again on almost every refresh of a large network. A failure here is
  // left to the parse, which allocates again and reports it.
  if (parser.capacity() < size) {
    [[maybe_unused]] const simdjson::error_code grown = parser.allocate(size + size / kGrowthRoom);
  }
  auto status = read_padded_document(
      parser, padded, [this](sj::object& o) { return decode_status(o, parser_->expected_peers); });
  if (status) parser_->expected_peers = status->peers.size();
  if (parser.capacity() > kAlwaysKept && parser.capacity() / 2 > size) parser = sj::parser();
  return status;
}

std::size_t StatusDecoder::capacity() const {
  const std::lock_guard lock(mutex_);
  return parser_->parser.capacity();
}

std::string StatusDecoder::take_reply_buffer() {
  const std::lock_guard lock(reply_mutex_);
  return std::exchange(reply_, std::string());
}

void StatusDecoder::keep_reply_buffer(std::string buffer) {
  if (buffer.capacity() > kAlwaysKept && buffer.capacity() / 2 > buffer.size()) return;
  buffer.clear();
  const std::lock_guard lock(reply_mutex_);
  // Two refreshes may overlap: the larger buffer stays.
  if (buffer.capacity() > reply_.capacity()) reply_ = std::move(buffer);
}

std::size_t StatusDecoder::reply_buffer_capacity() const {
  const std::lock_guard lock(reply_mutex_);
  return reply_.capacity();
}

}  // namespace kova
