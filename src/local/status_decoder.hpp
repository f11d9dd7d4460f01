// The decoder of the agent's status replies that keeps its buffers from one refresh to the next.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "records/records.hpp"

namespace kova {

// Decodes one status reply after another with the same parser. A large network's status is
// megabytes, and the parser needs about 5.5 bytes of buffers per byte of it: made afresh on every
// refresh, those buffers are allocated and page-faulted in again every two seconds. Kept, they
// cost that memory while the network stays large; when the status shrinks to well under what
// the buffers were sized for, they are let go and sized again by the next reply.
class StatusDecoder {
 public:
  // Buffers sized for documents up to this many bytes are always kept.
  static constexpr std::size_t kAlwaysKept = std::size_t{1} << 20;
  // Buffers that must grow are sized for a document this fraction (1/n) larger.
  static constexpr std::size_t kGrowthRoom = 16;

  StatusDecoder();
  ~StatusDecoder();
  StatusDecoder(const StatusDecoder&) = delete;
  StatusDecoder& operator=(const StatusDecoder&) = delete;

  // Same result as decode_local_status(body). The body is padded in place for the parser (see
  // kBodyPadding), so a reply read into a buffer with that room is not copied. Safe to call from
  // several threads: a call that finds the kept parser busy decodes with one of its own.
  std::expected<LocalStatus, std::string> decode(std::string& body);

  // The document size the kept buffers are sized for; 0 when none are kept.
  [[nodiscard]] std::size_t capacity() const;

  // The buffer the last status reply was read into, for the next reply to be read into; empty
  // when none is kept. Read into a fresh buffer every two seconds, a large network's status
  // would have its pages faulted in afresh each time.
  std::string take_reply_buffer();
  // Keeps the buffer of a status reply just decoded for the next one, by the rule the parser's
  // buffers follow: up to kAlwaysKept bytes always, beyond that only while the reply filled at
  // least half of it, so that a one-off large reply does not hold its memory all day.
  void keep_reply_buffer(std::string buffer);
  // The capacity of the kept reply buffer.
  [[nodiscard]] std::size_t reply_buffer_capacity() const;

 private:
  struct Parser;
  mutable std::mutex mutex_;  // Held while parser_ is in use.
  std::unique_ptr<Parser> parser_;
  mutable std::mutex reply_mutex_;  // Held while reply_ is taken, kept or read.
  std::string reply_;
};

}  // namespace kova
