// The frame decoder of the window protocol, fed bytes from a peer that does not follow it. The
// first byte cuts the input into pieces of different sizes. Whatever decodes must encode back to
// the same bytes, a refusal is final, and what the decoder holds never exceeds one frame.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ipc/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  kova::ipc::Decoder decoder;
  std::string decoded;  // Every message decoded, framed again.
  std::size_t consumed = 0;
  bool refused = false;
  for (std::size_t at = 0; at < stream.size() && !refused; at += piece) {
    decoder.feed(stream.substr(at, piece));
    for (;;) {
      auto next = decoder.next();
      if (!next) {
        refused = true;
        if (decoder.next() || decoder.pending() != 0) std::abort();
        break;
      }
      if (!*next) break;
      const auto& f = (*next)->fields;
      std::string frame;
      std::expected<void, std::string> made;
      switch (f.size()) {
        case 0:
          made = kova::ipc::append_frame(frame, (*next)->kind, {});
          break;
        case 1:
          made = kova::ipc::append_frame(frame, (*next)->kind, {f[0]});
          break;
        case 2:
          made = kova::ipc::append_frame(frame, (*next)->kind, {f[0], f[1]});
          break;
        case 3:
          made = kova::ipc::append_frame(frame, (*next)->kind, {f[0], f[1], f[2]});
          break;
        default:
          std::abort();
      }
      if (!made) std::abort();
      decoded += frame;
      consumed += frame.size();
    }
    if (decoder.pending() > kova::ipc::kMaxFrame + 4 + piece) std::abort();
  }
  // What was decoded is the stream's beginning, byte for byte.
  if (decoded != stream.substr(0, consumed)) std::abort();
  return 0;
}
