// One end of the private socket between the tray process and the window process, read and
// written from the GLib main loop without ever blocking it: reads when the socket has bytes,
// writes what it can and queues the rest for when the socket takes more. UI thread only.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "ipc/frame.hpp"

namespace kova::ipc {

class Channel {
 public:
  using MessageHandler = std::function<void(Message)>;
  // Told once when the connection ends: an empty text when the peer closed it, else why it was
  // closed (a broken frame, a failed read or write). Either handler may destroy the channel.
  using ClosedHandler = std::function<void(std::string reason)>;

  // Takes over the connected socket `fd` (made non-blocking and close-on-exec here).
  Channel(int fd, MessageHandler on_message, ClosedHandler on_closed);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues one message; fails when the connection has ended, the message cannot be framed, or
  // the peer has stopped reading (more than kMaxQueued bytes wait for it).
  std::expected<void, std::string> send(Kind kind, std::initializer_list<std::string_view> fields);
  bool is_open() const { return fd_ >= 0; }
  std::size_t queued() const { return out_.size() - out_offset_; }

  static constexpr std::size_t kMaxQueued = 2 * kMaxFrame;

 private:
  static int on_readable(int fd, unsigned condition, void* self);
  static int on_writable(int fd, unsigned condition, void* self);
  void close_with(std::string reason);
  bool flush();  // false when the connection ended

  int fd_ = -1;
  unsigned in_source_ = 0;
  unsigned out_source_ = 0;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
  Decoder decoder_;
  std::string out_;
  std::size_t out_offset_ = 0;
  std::string write_error_;  // Set once a write failed: nothing more is sent.
  // Cleared when the channel is destroyed, so a handler that destroys it stops the loop over
  // the messages of one read.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kova::ipc
