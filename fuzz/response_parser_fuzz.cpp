// The reply framing fed arbitrary bytes in arbitrary reads. Besides not crashing, a reply must
// frame the same whatever the read sizes: the head limit too is on the head's length, however
// its bytes arrive.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "local/response_parser.hpp"

namespace {

using kova::ResponseParser;
using Outcome = std::expected<kova::AgentResponse, kova::AgentError>;

Outcome frame(std::string_view bytes, std::size_t read_size, std::string_view method) {
  ResponseParser parser(method);
  for (std::size_t i = 0; i < bytes.size(); i += read_size) {
    if (auto progress = parser.feed(bytes.substr(i, read_size))) return std::move(*progress);
  }
  return parser.end_of_stream();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const std::string_view method = (data[0] & 0x80) != 0 ? "HEAD" : "GET";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Outcome split = frame(bytes, read_size, method);
  if (split && split->body.size() > kova::kMaxBodyBytes) std::abort();
  const Outcome whole = frame(bytes, bytes.empty() ? 1 : bytes.size(), method);
  if (whole.has_value() != split.has_value()) std::abort();
  if (whole && (whole->status != split->status || whole->body != split->body)) std::abort();
  if (!whole && whole.error() != split.error()) std::abort();
  return 0;
}
