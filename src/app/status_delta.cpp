#include "app/status_delta.hpp"

#include <charconv>
#include <optional>
#include <tuple>

namespace kova {
namespace {

// Every member but the counters. A member added to these records must be named here too, or a
// change of it alone would reach the page as counters only and never be shown.
auto fixed_part(const PeerStatus& p) {
  return std::tie(p.name, p.ip, p.key, p.tags, p.online, p.path, p.candidates);
}

auto fixed_part(const LocalStatus& s) {
  return std::tie(s.state, s.self_node, s.listen, s.home_relay, s.home_relay_transport,
                  s.netmap_version, s.control_reachable, s.dns, s.policy_dropped, s.filter_enabled);
}

auto fixed_part(const StatusSnapshot& s) {
  return std::tie(s.socket_path, s.agent_present, s.info, s.error);
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

}  // namespace

bool only_counters_differ(const StatusSnapshot& base, const StatusSnapshot& next) {
  if (!base.status || !next.status || fixed_part(base) != fixed_part(next)) return false;
  const LocalStatus& a = *base.status;
  const LocalStatus& b = *next.status;
  if (fixed_part(a) != fixed_part(b) || a.peers.size() != b.peers.size()) return false;
  for (std::size_t i = 0; i < a.peers.size(); ++i) {
    if (fixed_part(a.peers[i]) != fixed_part(b.peers[i])) return false;
  }
  return true;
}

std::string counters_event_json(std::uint64_t base_serial, const LocalStatus& next) {
  std::string out;
  // About 30 characters per peer for the counters of a busy peer.
  out.reserve(64 + next.peers.size() * 32);
  out += R"({"base":)";
  append_number(out, base_serial);
  out += R"(,"updated_at":)";
  append_number(out, next.updated_at);
  out += R"(,"peers":[)";
  bool first = true;
  for (const PeerStatus& peer : next.peers) {
    if (!first) out += ',';
    first = false;
    append_number(out, peer.tx_bytes);
    out += ',';
    append_number(out, peer.rx_bytes);
    out += ',';
    if (peer.last_handshake_secs) {
      append_number(out, *peer.last_handshake_secs);
    } else {
      out += "null";
    }
  }
  out += "]}";
  return out;
}

}  // namespace kova
