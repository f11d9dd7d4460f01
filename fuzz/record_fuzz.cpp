// One record decoder fed arbitrary bytes (KOVA_FUZZ_DECODE names it). What decodes must encode
// to JSON that decodes to the same record and encodes to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "local/status_decoder.hpp"
#include "records/records.hpp"

namespace {

[[maybe_unused]] void check_round_trip(const kova::LocalError&) {}  // only ever read, never written

template <class T>
void check_round_trip(const T& decoded) {
  const std::string once = kova::to_json(decoded);
  const std::expected<T, std::string> again = kova::KOVA_FUZZ_DECODE(once);
  if (!again || !(*again == decoded) || kova::to_json(*again) != once) std::abort();
}

// The status also goes through the decoder the program keeps from one reply to the next, here
// from one input to the next: it must answer exactly as a fresh one does.
template <class T>
void check_kept_decoder(std::string_view, const std::expected<T, std::string>&) {}

[[maybe_unused]] void check_kept_decoder(
    std::string_view json, const std::expected<kova::LocalStatus, std::string>& fresh) {
  static kova::StatusDecoder decoder;
  std::string body(json);
  const auto kept = decoder.decode(body);
  if (kept.has_value() != fresh.has_value() || body != json) std::abort();
  if (kept ? !(*kept == *fresh) : kept.error() != fresh.error()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto decoded = kova::KOVA_FUZZ_DECODE(json);
  check_kept_decoder(json, decoded);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();  // every failure says why
    return 0;
  }
  check_round_trip(*decoded);
  return 0;
}
