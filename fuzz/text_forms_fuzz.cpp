// The text forms: node keys, IPv4 and socket addresses, UTF-8 repair and trimming. Whatever
// parses must print back canonically and parse to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "local/client.hpp"
#include "records/records.hpp"
#include "records/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto key = kova::NodeKey::parse(text)) {
    // Only the canonical form is accepted, so it prints back unchanged.
    if (key->to_string() != text) std::abort();
  }
  if (const auto ip = kova::parse_ipv4(text)) {
    if (kova::to_string(*ip) != text) std::abort();
  }
  if (const auto addr = kova::parse_socket_addr(text)) {
    const std::string printed = kova::to_string(*addr);
    const auto reparsed = kova::parse_socket_addr(printed);
    if (!reparsed || *reparsed != *addr || kova::to_string(*reparsed) != printed) std::abort();
  }
  const std::string repaired = kova::utf8_lossy(text);
  if (!kova::text::is_utf8(repaired) || kova::utf8_lossy(repaired) != repaired) std::abort();
  if (kova::text::is_utf8(text) && repaired != text) std::abort();
  const std::string_view trimmed = kova::text::trim(repaired);
  if (kova::text::trim(trimmed) != trimmed || !kova::text::is_utf8(trimmed)) std::abort();
  return 0;
}
