/*
 * Turns messages into length-prefixed bytes and back, with one table of kinds steering both
 * directions. append_frame looks up the kind and checks the field count and total size before it
 * writes a byte. On the receiving side feed gathers bytes and next cuts messages from them,
 * holding the peer to the same table and size limit. One feed may complete several messages, so
 * next is called until it gives nullopt or an error.
 */
#include "ipc/frame.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace kova::ipc {
namespace {

// `fields` is an exact count, not a maximum: sending and receiving both refuse fewer or more.
struct KindInfo {
  Kind kind;
  std::string_view name;
  std::size_t fields;
};

// A kind without a row here can be neither sent nor received. The array size must match the rows:
// a spare element would be zero-filled and make kind byte 0 acceptable.
constexpr std::array<KindInfo, 20> kKinds = {{
    {Kind::Show, "show", 0},
    {Kind::Hide, "hide", 0},
    {Kind::Present, "present", 0},
    {Kind::Unminimize, "unminimize", 0},
    {Kind::Minimize, "minimize", 0},
    {Kind::Move, "move", 2},
    {Kind::TrayShown, "tray-shown", 1},
    {Kind::Event, "event", 3},
    {Kind::Reply, "reply", 3},
    {Kind::Quit, "quit", 0},
    {Kind::ViewState, "view-state", 1},
    {Kind::AskPageState, "ask-page-state", 0},
    {Kind::Ready, "ready", 2},
    {Kind::PageStarted, "page-started", 0},
    {Kind::Visibility, "visibility", 1},
    {Kind::Position, "position", 2},
    {Kind::Call, "call", 3},
    {Kind::PageState, "page-state", 2},
    {Kind::QuitRequest, "quit-request", 0},
    {Kind::OpenUrl, "open-url", 1},
}};

// Takes the raw byte, so a value from the wire is looked up before it is used as a Kind; gaps such
// as 13 to 63 give null.
const KindInfo* find_kind(std::uint8_t value) {
  for (const KindInfo& info : kKinds) {
    if (static_cast<std::uint8_t>(info.kind) == value) return &info;
  }
  return nullptr;
}

constexpr std::size_t kLengthSize = 4;

void put_length(std::string& out, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
}

// Reads through unsigned char because a plain char may be signed, and a byte of 0x80 or more would
// then spread ones into the higher bits. The caller makes sure four bytes are there.
std::size_t get_length(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (static_cast<std::size_t>(b[0]) << 24) | (static_cast<std::size_t>(b[1]) << 16) |
         (static_cast<std::size_t>(b[2]) << 8) | static_cast<std::size_t>(b[3]);
}

}  // namespace

std::string_view kind_name(Kind kind) {
  const KindInfo* info = find_kind(static_cast<std::uint8_t>(kind));
  return info != nullptr ? info->name : "unknown";
}

std::expected<void, std::string> append_frame(std::string& out, Kind kind,
                                              std::initializer_list<std::string_view> fields) {
  const KindInfo* info = find_kind(static_cast<std::uint8_t>(kind));
  if (info == nullptr) return std::unexpected(std::string("unknown message kind"));
  if (fields.size() != info->fields) {
    return std::unexpected("message " + std::string(info->name) + " takes " +
                           std::to_string(info->fields) + " fields, not " +
                           std::to_string(fields.size()));
  }
  // Starts at 1 for the kind byte. A Move with "10" and "-5" gives 1 + (4 + 2) + (4 + 2) = 13, so
  // 17 bytes with the length in front.
  std::size_t body = 1;
  for (std::string_view field : fields) {
    if (field.size() > kMaxFrame) body = kMaxFrame + 1;  // Keeps the sum from wrapping.
    body += kLengthSize + field.size();
    if (body > kMaxFrame) break;
  }
  if (body > kMaxFrame) {
    return std::unexpected("message " + std::string(info->name) + " is too large (over " +
                           std::to_string(kMaxFrame) + " bytes)");
  }
  out.reserve(out.size() + kLengthSize + body);
  put_length(out, body);
  out.push_back(static_cast<char>(kind));
  for (std::string_view field : fields) {
    put_length(out, field.size());
    out.append(field);
  }
  return {};
}

std::optional<bool> read_bool(std::string_view field) {
  if (field == "1") return true;
  if (field == "0") return false;
  return std::nullopt;
}

std::optional<std::int64_t> read_int(std::string_view field) {
  std::int64_t value = 0;
  const char* end = field.data() + field.size();
  auto [at, error] = std::from_chars(field.data(), end, value);
  // The whole field must be the number: "12px" stops short of the end, "+5" and " 5" do not parse,
  // and a value beyond 64 bits reports an error.
  if (field.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

void Decoder::feed(std::string_view bytes) {
  if (failed_) return;
  // What was handed out already is dropped before the buffer grows, so a long stream of small
  // messages keeps a small buffer.
  if (offset_ > 0 && (offset_ == buffer_.size() || offset_ >= buffer_.size() / 2)) {
    // Erasing shifts the remaining bytes down, so it waits until at least half are spent: with 100
    // held, an offset of 40 is left alone, while 60 moves 40 bytes.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

std::expected<std::optional<Message>, std::string> Decoder::next() {
  if (failed_) return std::unexpected(*failed_);
  // Records the error for every later call and frees the buffer, so `start` must not be used after
  // it.
  auto fail = [this](std::string text) -> std::expected<std::optional<Message>, std::string> {
    failed_ = text;
    buffer_.clear();
    buffer_.shrink_to_fit();
    offset_ = 0;
    return std::unexpected(std::move(text));
  };
  const std::size_t available = buffer_.size() - offset_;
  if (available < kLengthSize) return std::nullopt;
  const char* start = buffer_.data() + offset_;
  const std::size_t body = get_length(start);
  if (body > kMaxFrame) {
    return fail("frame of " + std::to_string(body) + " bytes is over the limit of " +
                std::to_string(kMaxFrame));
  }
  // Without a kind byte, the lookup below would read the next frame's first byte.
  if (body == 0) return fail("empty frame");
  // The kind is known from the first byte: a stranger is refused before its body arrives.
  if (available > kLengthSize &&
      find_kind(static_cast<std::uint8_t>(start[kLengthSize])) == nullptr) {
    return fail("unknown message kind " +
                std::to_string(static_cast<unsigned char>(start[kLengthSize])));
  }
  // No room is set aside for the announced length: a peer that names a long frame and sends
  // nothing more holds only what it sent.
  if (available < kLengthSize + body) return std::nullopt;
  // Never null here: the body has at least one byte and has fully arrived, so its kind passed the
  // check above.
  const KindInfo& info = *find_kind(static_cast<std::uint8_t>(start[kLengthSize]));
  Message message{info.kind, {}};
  message.fields.reserve(info.fields);
  std::size_t at = kLengthSize + 1;
  const std::size_t end = kLengthSize + body;
  while (at < end) {
    if (end - at < kLengthSize) return fail("malformed " + std::string(info.name) + " frame");
    const std::size_t length = get_length(start + at);
    at += kLengthSize;
    // Compared with what is left, not by adding to `at`, so a huge length cannot wrap the sum.
    if (length > end - at) {
      return fail("malformed " + std::string(info.name) + " frame: a field runs past its end");
    }
    // Checked before storing, so a long frame packed with empty fields stops at the first extra
    // one.
    if (message.fields.size() == info.fields) {
      return fail("message " + std::string(info.name) + " has more than " +
                  std::to_string(info.fields) + " fields");
    }
    message.fields.emplace_back(start + at, length);
    at += length;
  }
  if (message.fields.size() != info.fields) {
    return fail("message " + std::string(info.name) + " has " +
                std::to_string(message.fields.size()) + " fields, not " +
                std::to_string(info.fields));
  }
  // Only a whole, valid message moves the offset; an incomplete one is parsed again from its
  // start.
  offset_ += end;
  return message;
}

}  // namespace kova::ipc
