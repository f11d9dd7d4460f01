#include "ipc/channel.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace kova::ipc {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace

Channel::Channel(int fd, MessageHandler on_message, ClosedHandler on_closed)
    : fd_(fd), on_message_(std::move(on_message)), on_closed_(std::move(on_closed)) {
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  in_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             reinterpret_cast<GUnixFDSourceFunc>(&Channel::on_readable), this);
}

Channel::~Channel() {
  *alive_ = false;
  if (in_source_ != 0) g_source_remove(in_source_);
  if (out_source_ != 0) g_source_remove(out_source_);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> Channel::send(Kind kind,
                                               std::initializer_list<std::string_view> fields) {
  if (fd_ < 0 || !write_error_.empty()) {
    return std::unexpected(std::string("the connection has ended"));
  }
  if (queued() > kMaxQueued) {
    return std::unexpected(std::string("the other process does not read its messages"));
  }
  if (out_offset_ == out_.size()) {
    out_.clear();
    out_offset_ = 0;
  }
  if (auto framed = append_frame(out_, kind, fields); !framed) return framed;
  if (out_source_ == 0 && !flush()) return std::unexpected(std::string("the connection has ended"));
  return {};
}

bool Channel::flush() {
  while (out_offset_ < out_.size()) {
    const ssize_t written = ::send(fd_, out_.data() + out_offset_, out_.size() - out_offset_,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      // The peer's end went away. Nothing more is written; the read side reports the end once
      // the loop runs, so no handler runs inside a send.
      write_error_ = errno_text(errno);
      out_.clear();
      out_offset_ = 0;
      if (out_source_ != 0) g_source_remove(out_source_);
      out_source_ = 0;
      return false;
    }
    out_offset_ += static_cast<std::size_t>(written);
  }
  if (out_offset_ == out_.size()) {
    out_.clear();
    // A megabyte-sized status leaves no megabyte buffer behind.
    if (out_.capacity() > kReadChunk) out_.shrink_to_fit();
    out_offset_ = 0;
    if (out_source_ != 0) {
      g_source_remove(out_source_);
      out_source_ = 0;
    }
  } else if (out_source_ == 0) {
    out_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                                reinterpret_cast<GUnixFDSourceFunc>(&Channel::on_writable), this);
  }
  return true;
}

int Channel::on_writable(int, unsigned, void* data) {
  auto* self = static_cast<Channel*>(data);
  // flush() removes this source itself once the queue is empty or the write failed.
  self->flush();
  return G_SOURCE_CONTINUE;
}

int Channel::on_readable(int, unsigned, void* data) {
  auto* self = static_cast<Channel*>(data);
  auto alive = self->alive_;
  std::array<char, 64 * 1024> chunk{};
  std::size_t read_now = 0;
  // A few reads per wake: a long status is taken in without a turn of the loop per chunk, and
  // the loop still gets its turn between long messages.
  while (read_now < kReadChunk) {
    const ssize_t got = ::recv(self->fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      // A peer that ended with bytes of ours unread resets the connection: an end like any other.
      self->in_source_ = 0;
      self->close_with(errno == ECONNRESET ? std::string() : "read failed: " + errno_text(errno));
      return G_SOURCE_REMOVE;
    }
    if (got == 0) {
      // Whatever whole messages came before the end are still delivered.
      for (;;) {
        auto message = self->decoder_.next();
        if (!message || !*message) break;
        self->on_message_(std::move(**message));
        if (!*alive) return G_SOURCE_REMOVE;
      }
      self->in_source_ = 0;
      self->close_with("");
      return G_SOURCE_REMOVE;
    }
    read_now += static_cast<std::size_t>(got);
    self->decoder_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  for (;;) {
    auto message = self->decoder_.next();
    if (!message) {
      self->in_source_ = 0;
      self->close_with(message.error());
      return G_SOURCE_REMOVE;
    }
    if (!*message) break;
    self->on_message_(std::move(**message));
    if (!*alive) return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void Channel::close_with(std::string reason) {
  if (fd_ < 0) return;
  if (in_source_ != 0) g_source_remove(in_source_);
  if (out_source_ != 0) g_source_remove(out_source_);
  in_source_ = 0;
  out_source_ = 0;
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  out_offset_ = 0;
  // Last: the handler may destroy the channel.
  if (on_closed_) on_closed_(std::move(reason));
}

}  // namespace kova::ipc
