// NodeKey text form: "nodekey:" followed by canonical, padded standard base64 of 32 bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "records/records.hpp"
#include "records/text_forms.hpp"

namespace kova {

namespace {

constexpr std::string_view kPrefix = "nodekey:";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character, -1 for any other byte: a table, as keys are decoded by
// the ten thousand on every refresh of a large network.
constexpr std::array<std::int8_t, 256> kSextets = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}();

int sextet(char c) {
  return kSextets[static_cast<unsigned char>(c)];
}

// Canonical padded base64 only: length a multiple of four, "=" only as the last one or two
// characters of the last quantum, and the unused bits of the last character zero. Each decoded
// byte goes to put(byte), so that a key is decoded straight into place; false when `in` is not
// such base64.
template <class Put>
bool decode_base64(std::string_view in, Put put) {
  if (in.size() % 4 != 0) return false;
  for (std::size_t q = 0; q < in.size(); q += 4) {
    const bool last = q + 4 == in.size();
    std::size_t pad = 0;
    if (last && in[q + 3] == '=') pad = in[q + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      v[k] = sextet(in[q + k]);
      if (v[k] < 0) return false;
    }
    const unsigned bits = (static_cast<unsigned>(v[0]) << 18) |
                          (static_cast<unsigned>(v[1]) << 12) | (static_cast<unsigned>(v[2]) << 6) |
                          static_cast<unsigned>(v[3]);
    put(static_cast<std::uint8_t>((bits >> 16) & 0xFF));
    if (pad == 2) {
      if ((v[1] & 0x0F) != 0) return false;
      continue;
    }
    put(static_cast<std::uint8_t>((bits >> 8) & 0xFF));
    if (pad == 1) {
      if ((v[2] & 0x03) != 0) return false;
      continue;
    }
    put(static_cast<std::uint8_t>(bits & 0xFF));
  }
  return true;
}

}  // namespace

std::expected<NodeKey, std::string> NodeKey::parse(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::unexpected("missing `nodekey:` prefix");
  NodeKey key;
  std::size_t size = 0;  // bytes decoded, kept or not
  const bool valid = decode_base64(text.substr(kPrefix.size()), [&](std::uint8_t byte) {
    if (size < key.bytes.size()) key.bytes[size] = byte;
    ++size;
  });
  if (!valid) return std::unexpected("invalid base64");
  if (size != key.bytes.size()) {
    return std::unexpected("wrong length: expected 32 bytes, got " + std::to_string(size));
  }
  return key;
}

std::string NodeKey::to_string() const {
  std::string out;
  text::append(out, *this);
  return out;
}

void text::append(std::string& out, const NodeKey& key) {
  char buf[kPrefix.size() + 44];
  std::copy(kPrefix.begin(), kPrefix.end(), buf);
  char* at = buf + kPrefix.size();
  for (std::size_t i = 0; i < key.bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, key.bytes.size() - i);
    unsigned bits = static_cast<unsigned>(key.bytes[i]) << 16;
    if (n > 1) bits |= static_cast<unsigned>(key.bytes[i + 1]) << 8;
    if (n > 2) bits |= key.bytes[i + 2];
    *at++ = kAlphabet[(bits >> 18) & 63];
    *at++ = kAlphabet[(bits >> 12) & 63];
    *at++ = n > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    *at++ = n > 2 ? kAlphabet[bits & 63] : '=';
  }
  out.append(buf, at);
}

}  // namespace kova
