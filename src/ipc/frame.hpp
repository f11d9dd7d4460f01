// The private protocol between the tray process and the window process: length-prefixed frames
// over one stream socket. A frame is its length (4 bytes, big-endian, not counting itself), one
// byte naming the message and its fields, each a length (4 bytes, big-endian) and that many
// bytes. Payloads of megabytes (a large network's status) travel as they are, with no escaping.
// Plain C++: no GLib, no GTK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::ipc {

enum class Kind : std::uint8_t {
  // Tray process to window process.
  Show = 1,           // ()
  Hide = 2,           // ()
  Present = 3,        // ()
  Unminimize = 4,     // ()
  Minimize = 5,       // ()
  Move = 6,           // (x, y) physical pixels
  TrayShown = 7,      // (bool)
  Event = 8,          // (name, serial or empty, payload)
  Reply = 9,          // (call id, ok bool, result or error text)
  Quit = 10,          // ()
  ViewState = 11,     // (page's view state, JSON text): handed to each page at its start
  AskPageState = 12,  // (): answered with PageState
  // Window process to tray process.
  Ready = 64,        // (outer width, outer height; both empty where windows are not placed)
  PageStarted = 65,  // ()
  Visibility = 66,   // ("shown" | "hidden" | "minimised")
  Position = 67,     // (x, y) physical pixels, after the window moved
  Call = 68,         // (call id, command name, arguments JSON)
  PageState = 69,    // (holds user input bool, view state JSON)
  QuitRequest = 70,  // ()
  OpenUrl = 71,      // (uri)
};

// The longest frame either side accepts: a status of 10,000 peers is about 4 MB.
inline constexpr std::size_t kMaxFrame = 32u * 1024u * 1024u;

struct Message {
  Kind kind;
  std::vector<std::string> fields;
  friend bool operator==(const Message&, const Message&) = default;
};

// The name of a kind for log lines ("show", "event", ...); "unknown" for none.
std::string_view kind_name(Kind kind);

// Appends one frame to `out`. Fails, leaving `out` as it was, when the field count does not
// match the kind or the frame would be longer than kMaxFrame.
std::expected<void, std::string> append_frame(std::string& out, Kind kind,
                                              std::initializer_list<std::string_view> fields);

// Field helpers: booleans are "1" and "0", numbers decimal text.
inline std::string_view bool_field(bool value) {
  return value ? "1" : "0";
}
std::optional<bool> read_bool(std::string_view field);
std::optional<std::int64_t> read_int(std::string_view field);

// Takes bytes as they arrive, in any pieces, and hands out whole messages. An error is final:
// the peer is not speaking this protocol, and the connection is to be closed.
class Decoder {
 public:
  void feed(std::string_view bytes);
  // The next whole message, nullopt while one is incomplete, or the error that ends the stream.
  std::expected<std::optional<Message>, std::string> next();
  // Bytes held for a message not yet complete.
  std::size_t pending() const { return buffer_.size() - offset_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
  std::optional<std::string> failed_;
};

}  // namespace kova::ipc
