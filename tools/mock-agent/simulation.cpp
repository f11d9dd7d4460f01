/*
 * Builds made-up peers, keys and log text by arithmetic on an index, a seed and a time, with no
 * random source or stored state, so equal arguments give equal results. simulated_peers drives the
 * helpers above it: the remainders of a peer's index pick its name, tags, online state and path,
 * and elapsed time is then added to figures derived from that index. synthetic_key and the traffic
 * counters both draw on splitmix64, whose state belongs to the caller.
 */
#include "simulation.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace kova::mock {
namespace {

// Names chosen to exercise the companion: underscores (menu mnemonics), mixed case, and markup
// that must be shown as text.
constexpr std::array<std::string_view, 10> kPeerNames = {
    "db_server_1",     "Office-Desktop", "<img src=x onerror=alert(1)>",
    "build-runner-02", "nas_backup",     "Kitchen-Tablet",
    "ci_worker_7",     "Laptop-Mira",    "edge-gw",
    "Test_VM",
};

// The log text in synthetic_log spells this port out, so change both together.
constexpr std::uint16_t kWirePort = 41641;

// Advances `state` in place, so repeated calls on one variable yield successive words of a
// sequence fixed by its starting value.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Past the table the index becomes part of the name, which keeps names distinct: 10 gives
// "Node-00010", 11 gives "node_00011".
std::string peer_name(std::size_t i) {
  if (i < kPeerNames.size()) return std::string(kPeerNames[i]);
  char name[32];
  std::snprintf(name, sizeof name, i % 2 == 0 ? "Node-%05zu" : "node_%05zu", i);
  return name;
}

Ipv4Addr mesh_ip(std::size_t i) {
  // 100.64.0.0/10; .0.0 and .0.1 are skipped, .0.1 being this device.
  auto n = static_cast<std::uint32_t>(i + 2);
  return Ipv4Addr{{100, static_cast<std::uint8_t>(64 + (n >> 16)),
                   static_cast<std::uint8_t>((n >> 8) & 0xff),
                   static_cast<std::uint8_t>(n & 0xff)}};
}

SocketAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  SocketAddr addr;
  addr.ip[0] = a;
  addr.ip[1] = b;
  addr.ip[2] = c;
  addr.ip[3] = d;
  addr.port = kWirePort;
  return addr;
}

SocketAddr lan_addr(std::size_t i) {
  return v4(192, 168, static_cast<std::uint8_t>(1 + (i / 240) % 200),
            static_cast<std::uint8_t>(10 + i % 240));
}

SocketAddr v6_addr(std::size_t i) {
  // 2001:db8::<i>, a documentation prefix.
  SocketAddr addr{.is_v6 = true};
  addr.ip[0] = 0x20;
  addr.ip[1] = 0x01;
  addr.ip[2] = 0x0d;
  addr.ip[3] = 0xb8;
  addr.ip[14] = static_cast<std::uint8_t>((i >> 8) & 0xff);
  // Forces an odd last byte. peer_path passes only odd indexes, which this leaves unchanged; an
  // even one would share the address of its successor.
  addr.ip[15] = static_cast<std::uint8_t>((i & 0xff) | 1);
  addr.port = kWirePort;
  return addr;
}

PathStatus peer_path(std::size_t i, bool online) {
  // Must precede the relay test: peer 4 also satisfies i % 3 == 1, and this is what makes it
  // online yet without a path.
  if (!online || i % 9 == 4) return PathStatus{.kind = PathStatus::Kind::None};
  if (i % 3 == 1) {
    return PathStatus{.kind = PathStatus::Kind::Relay, .id = static_cast<std::uint32_t>(1 + i % 5)};
  }
  return PathStatus{.kind = PathStatus::Kind::Direct,
                    .addr = i % 6 == 3 ? v6_addr(i) : lan_addr(i)};
}

}  // namespace

NodeKey synthetic_key(std::uint64_t seed) {
  NodeKey key;
  std::uint64_t state = seed;
  // Each word fills eight bytes, lowest first, so the key length must be a multiple of 8 or the
  // inner loop writes past the end.
  for (std::size_t at = 0; at < key.bytes.size(); at += 8) {
    auto word = splitmix64(state);
    for (std::size_t b = 0; b < 8; ++b)
      key.bytes[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return key;
}

std::vector<PeerStatus> simulated_peers(std::size_t count, std::uint64_t elapsed_secs) {
  std::vector<PeerStatus> peers;
  peers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    PeerStatus peer;
    peer.name = peer_name(i);
    peer.ip = mesh_ip(i);
    // The large base keeps peer seeds away from seed 1, which simulated_self uses for this device.
    peer.key = synthetic_key(0x6b6f7661'0000'0000ULL + i + 1);
    if (i % 3 == 0) peer.tags = {"tag:server"};
    // Replaces the tags set above instead of adding to them: peer 6 meets both conditions and ends
    // with only these two.
    if (i % 5 == 1) peer.tags = {"tag:ci", "tag:linux"};
    peer.online = i % 3 != 2;
    peer.path = peer_path(i, peer.online);

    // Restarted from the index on every call, so the base counters never jump between snapshots.
    // The first draw is for sent bytes and the second for received; swapping them changes both.
    std::uint64_t seed = i;
    auto base_tx = splitmix64(seed) % 50'000'000;
    auto base_rx = splitmix64(seed) % 80'000'000;
    if (peer.online) {
      // Cycles through 1 to 115 as if handshakes were renewed: peer 1 starts at 8, reaches 115
      // after 107 seconds and drops to 1 a second later.
      peer.last_handshake_secs = 1 + (i * 7 + elapsed_secs) % 115;
      peer.tx_bytes = base_tx + (1 + i % 7) * 2048 * elapsed_secs;
      peer.rx_bytes = base_rx + (1 + i % 5) * 4096 * elapsed_secs;
      peer.candidates = {v4(203, 0, 113, static_cast<std::uint8_t>(1 + i % 250)), lan_addr(i)};
    } else {
      // Offline ages only grow: peer 5 starts at 21600 seconds. Even-numbered offline peers, such
      // as 2, keep the field's default.
      if (i % 2 == 1) peer.last_handshake_secs = 3600 * (1 + i % 24) + elapsed_secs;
      peer.tx_bytes = base_tx;
      peer.rx_bytes = base_rx;
      if (i % 4 == 1) peer.candidates = {v4(198, 51, 100, static_cast<std::uint8_t>(1 + i % 250))};
    }
    peers.push_back(std::move(peer));
  }
  return peers;
}

SelfStatus simulated_self(std::string name) {
  return SelfStatus{.name = std::move(name),
                    .ip = Ipv4Addr{{100, 64, 0, 1}},
                    .key = synthetic_key(1),
                    .tags = {}};
}

std::string utc_stamp(std::uint64_t unix_secs) {
  auto time = static_cast<std::time_t>(unix_secs);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string synthetic_log(std::size_t bytes, std::uint64_t start_unix_secs) {
  // A few lines carry markup, non-ASCII text and one invalid UTF-8 sequence, which a viewer of
  // the log must show as text.
  static constexpr std::array<std::string_view, 12> kMessages = {
      "info  agent: starting, state directory ready",
      "info  control: connected, network map version 1",
      "debug wire: listening on 0.0.0.0:41641",
      "info  relay: home relay 1 selected (latency 18ms)",
      "debug netcheck: udp=true ipv6=false mapping-varies=false",
      "warn  peer db_server_1: handshake retry after timeout",
      "info  dns: resolved caf\xc3\xa9.kovalix.test",
      "debug relay: unexpected bytes from relay 2: \xff\xfe",
      "info  filter: rule <b>allow-all</b> applied",
      "debug wire: sent keepalive to 3 peers",
      "info  control: network map unchanged",
      "debug netcheck: preferred relay 1",
  };
  std::string log;
  // The loop may overshoot by up to one line; the spare room avoids a reallocation for it.
  log.reserve(bytes + 128);
  for (std::size_t line = 0; log.size() < bytes; ++line) {
    log += utc_stamp(start_unix_secs + line);
    log += ' ';
    log += kMessages[line % kMessages.size()];
    log += '\n';
  }
  // Exactly the size asked for, still ending with a line break.
  log.resize(bytes);
  // The cut can fall anywhere in a line, even within a multibyte character, so the last byte is
  // overwritten. With zero bytes requested the log is empty and back() must not be called.
  if (!log.empty()) log.back() = '\n';
  return log;
}

}  // namespace kova::mock
