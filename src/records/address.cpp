// Text forms of the addresses the agent reports: IPv4 dotted quads and socket addresses.
#include <arpa/inet.h>

#include <charconv>

#include "records/records.hpp"
#include "records/text.hpp"
#include "records/text_forms.hpp"

namespace kova {

std::optional<Ipv4Addr> parse_ipv4(std::string_view text) {
  Ipv4Addr addr;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    // The scan stops after four digits, enough for the size check to refuse "1234" without walking
    // a long run.
    std::size_t end = pos;
    while (end < text.size() && end - pos < 4 && text[end] >= '0' && text[end] <= '9') ++end;
    const std::string_view digits = text.substr(pos, end - pos);
    // A leading zero is only allowed for the number 0 itself.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
      return std::nullopt;
    }
    // Only digits get this far, so the "+" that parse_unsigned allows cannot occur; the limit
    // turns down "256".
    const auto value = text::parse_unsigned(digits, 10, 255);
    if (!value) return std::nullopt;
    addr.octets[i] = static_cast<std::uint8_t>(*value);
    pos = end;
  }
  if (pos != text.size()) return std::nullopt;
  return addr;
}

std::string to_string(const Ipv4Addr& addr) {
  std::string out;
  text::append(out, addr);
  return out;
}

void text::append(std::string& out, const Ipv4Addr& addr) {
  char buf[16];
  char* at = buf;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) *at++ = '.';
    at = std::to_chars(at, buf + sizeof buf, addr.octets[i]).ptr;
  }
  out.append(buf, at);
}

namespace {

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  // parse_unsigned would accept "+80", which is no port here.
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  const auto value = text::parse_unsigned(digits, 10, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// RFC 5952: lower-case hex without leading zeros, the first longest run of two or more zero
// groups as "::", and the dotted form for the IPv4-mapped range ::ffff:0:0/96 only.
void append_ipv6(std::string& out, const std::array<std::uint8_t, 16>& ip) {
  std::array<unsigned, 8> groups{};
  // Each group joins two bytes, high byte first: 0x20 and 0x01 become 0x2001.
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (ip[2 * i] << 8u) | ip[2 * i + 1];
  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                      groups[4] == 0 && groups[5] == 0xffff;
  // The last two groups of a mapped address are left to the dotted form, so neither loop below may
  // touch them.
  const std::size_t hex_groups = mapped ? 6 : 8;

  std::size_t best_start = 0, best_len = 0;
  for (std::size_t i = 0; i < hex_groups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < hex_groups && groups[j] == 0) ++j;
    // Strictly greater keeps the first of equal runs: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  // A lone zero group is written as "0"; length 0 turns the "::" branch off.
  if (best_len < 2) best_len = 0;

  char buf[64];
  char* at = buf;
  for (std::size_t i = 0; i < hex_groups;) {
    if (best_len != 0 && i == best_start) {
      *at++ = ':';
      *at++ = ':';
      i += best_len;
      continue;
    }
    // After "::" the separator is already there, and the first group needs none.
    if (at != buf && at[-1] != ':') *at++ = ':';
    at = std::to_chars(at, buf + sizeof buf, groups[i], 16).ptr;
    ++i;
  }
  if (mapped && at[-1] != ':') *at++ = ':';
  out.append(buf, at);
  if (mapped) text::append(out, Ipv4Addr{{ip[12], ip[13], ip[14], ip[15]}});
}

}  // namespace

// Accepts "[v6]:port", with an optional zone, and "a.b.c.d:port". A text that opens with a bracket
// is never retried as IPv4.
std::optional<SocketAddr> parse_socket_addr(std::string_view text) {
  SocketAddr addr;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The size test comes before the index, so "[::1]" without a port is refused without reading
    // past the end.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    std::string host(text.substr(1, close - 1));  // inet_pton needs a terminated string
    // A link-local address may carry a zone: "%" and one or more characters other than "]".
    if (const std::size_t percent = host.find('%'); percent != std::string::npos) {
      // The zone is copied before the host is cut: "fe80::1%eth0" leaves "eth0" here and "fe80::1"
      // for inet_pton, which takes no zone.
      addr.zone = host.substr(percent + 1);
      if (addr.zone.empty()) return std::nullopt;
      host.resize(percent);
    }
    in6_addr raw{};
    if (inet_pton(AF_INET6, host.c_str(), &raw) != 1) return std::nullopt;
    const auto port = parse_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    addr.is_v6 = true;
    for (std::size_t i = 0; i < 16; ++i) addr.ip[i] = raw.s6_addr[i];
    addr.port = *port;
    return addr;
  }
  // An IPv6 address without brackets, such as "::1:80", is split at its last colon and then fails
  // in parse_ipv4.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto ip = parse_ipv4(text.substr(0, colon));
  const auto port = parse_port(text.substr(colon + 1));
  if (!ip || !port) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) addr.ip[i] = ip->octets[i];
  addr.port = *port;
  return addr;
}

std::string to_string(const SocketAddr& addr) {
  std::string out;
  text::append(out, addr);
  return out;
}

// Writes the form parse_socket_addr reads; the brackets keep the colons of an IPv6 address apart
// from the one before the port.
void text::append(std::string& out, const SocketAddr& addr) {
  if (addr.is_v6) {
    out += '[';
    append_ipv6(out, addr.ip);
    if (!addr.zone.empty()) {
      out += '%';
      out += addr.zone;
    }
    out += ']';
  } else {
    append(out, Ipv4Addr{{addr.ip[0], addr.ip[1], addr.ip[2], addr.ip[3]}});
  }
  // The colon and at most five digits, as in ":65535", fit with room to spare.
  char buf[8];
  buf[0] = ':';
  out.append(buf, std::to_chars(buf + 1, buf + sizeof buf, addr.port).ptr);
}

}  // namespace kova
