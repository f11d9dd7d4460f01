/*
 * Checks the choice between sending a whole status snapshot to the page and sending only its
 * moving counters. The helpers build a fully populated snapshot; the first test copies it, applies
 * one change and asks only_counters_differ() whether the pair still qualifies for the short form.
 * The second test pins the text of that short form. The two belong together: whatever the
 * comparison lets through as a counter must be carried by the event, or the page would keep an old
 * value.
 */
#include "app/status_delta.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kova {
namespace {

// The last octet also goes into the key, so peers made with different octets differ in address and
// key as well as name. Each counter starts with a distinct value, 5, 100 or 200, so swapped fields
// show up in the JSON.
PeerStatus peer(const std::string& name, std::uint8_t octet) {
  PeerStatus p;
  p.name = name;
  p.ip = Ipv4Addr{{100, 64, 0, octet}};
  p.key.bytes[0] = octet;
  p.tags = {"tag:server"};
  p.online = true;
  p.path.kind = PathStatus::Kind::Relay;
  p.path.id = 7;
  p.last_handshake_secs = 5;
  p.tx_bytes = 100;
  p.rx_bytes = 200;
  p.candidates = {*parse_socket_addr("203.0.113.1:41641")};
  return p;
}

StatusSnapshot running(std::vector<PeerStatus> peers) {
  StatusSnapshot s;
  s.socket_path = "/run/kovalix/agent.sock";
  s.agent_present = true;
  s.status.emplace();
  s.status->updated_at = 1000;
  s.status->state = AgentState::Running;
  s.status->home_relay = 1;
  s.status->netmap_version = 4;
  s.status->control_reachable = true;
  s.status->peers = std::move(peers);
  s.info.emplace();
  s.info->version = "1.2.3";
  return s;
}

TEST(StatusDelta, OnlyCountersDifferWhenNothingButTheCountersMoved) {
  const StatusSnapshot base = running({peer("db", 2), peer("web", 3)});
  using Change = std::function<void(StatusSnapshot&)>;
  struct Case {
    const char* what;
    Change change;
    bool counters_only;
  };
  // Returns a reference into the snapshot, so the changes below edit the copy under test. It needs
  // a status with at least one peer.
  const auto first = [](StatusSnapshot& s) -> PeerStatus& { return s.status->peers[0]; };
  // The counters are `updated_at` and, for each peer, the bytes sent, the bytes received and the
  // handshake age, including an age that disappears. A new field that is not sent as a counter
  // belongs here with false. Reordering the peers must also give false, because the short event
  // names no peer and relies on position alone.
  const Case cases[] = {
      {"identical", [](StatusSnapshot&) {}, true},
      {"updated_at", [](StatusSnapshot& s) { s.status->updated_at = 1002; }, true},
      {"every counter",
       [&](StatusSnapshot& s) {
         s.status->updated_at = 1002;
         for (PeerStatus& p : s.status->peers) {
           p.tx_bytes += 4096;
           p.rx_bytes += 1;
           p.last_handshake_secs = 7;
         }
       },
       true},
      {"handshake age gone", [&](StatusSnapshot& s) { first(s).last_handshake_secs.reset(); },
       true},
      // Anything else the page shows or reads goes whole.
      {"peer name", [&](StatusSnapshot& s) { first(s).name = "db2"; }, false},
      {"peer address", [&](StatusSnapshot& s) { first(s).ip.octets[3] = 9; }, false},
      {"peer key", [&](StatusSnapshot& s) { first(s).key.bytes[1] = 1; }, false},
      {"peer tags", [&](StatusSnapshot& s) { first(s).tags.clear(); }, false},
      {"peer online", [&](StatusSnapshot& s) { first(s).online = false; }, false},
      {"peer path", [&](StatusSnapshot& s) { first(s).path.id = 8; }, false},
      {"peer candidates", [&](StatusSnapshot& s) { first(s).candidates.clear(); }, false},
      {"peer added", [](StatusSnapshot& s) { s.status->peers.push_back(peer("ci", 4)); }, false},
      {"peer removed", [](StatusSnapshot& s) { s.status->peers.pop_back(); }, false},
      {"peers reordered",
       [](StatusSnapshot& s) { std::swap(s.status->peers[0], s.status->peers[1]); }, false},
      {"state", [](StatusSnapshot& s) { s.status->state = AgentState::Stopped; }, false},
      {"self node", [](StatusSnapshot& s) { s.status->self_node.emplace(); }, false},
      {"listen", [](StatusSnapshot& s) { s.status->listen = parse_socket_addr("0.0.0.0:1"); },
       false},
      {"home relay", [](StatusSnapshot& s) { s.status->home_relay = 2; }, false},
      {"home relay transport", [](StatusSnapshot& s) { s.status->home_relay_transport = "tcp"; },
       false},
      {"netmap version", [](StatusSnapshot& s) { s.status->netmap_version = 5; }, false},
      {"control reachable", [](StatusSnapshot& s) { s.status->control_reachable = false; }, false},
      {"dns", [](StatusSnapshot& s) { s.status->dns = "ok"; }, false},
      {"policy dropped", [](StatusSnapshot& s) { s.status->policy_dropped = 1; }, false},
      {"filter enabled", [](StatusSnapshot& s) { s.status->filter_enabled = true; }, false},
      {"socket path", [](StatusSnapshot& s) { s.socket_path += "2"; }, false},
      {"agent present", [](StatusSnapshot& s) { s.agent_present = false; }, false},
      {"info", [](StatusSnapshot& s) { s.info->version = "1.2.4"; }, false},
      {"info gone", [](StatusSnapshot& s) { s.info.reset(); }, false},
      {"error", [](StatusSnapshot& s) { s.error = "boom"; }, false},
      {"status gone", [](StatusSnapshot& s) { s.status.reset(); }, false},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh copy of the base, so its change is the only difference between
    // the two snapshots.
    StatusSnapshot next = base;
    c.change(next);
    EXPECT_EQ(only_counters_differ(base, next), c.counters_only) << c.what;
  }
  // Without a status on either side there are no counters to send.
  StatusSnapshot error_only = base;
  // The two arguments are the same object, so this false comes from the missing status and not
  // from any difference.
  error_only.status.reset();
  EXPECT_FALSE(only_counters_differ(error_only, error_only));
}

// The array is flat, in the order sent, received, handshake age: "db" gives 100,200,5. Entry i of
// the peer list therefore starts at index 3 * i, and a missing age must be written as null, since
// leaving it out would shift every later peer.
TEST(StatusDelta, CountersEventListsThreeNumbersPerPeerInPeerOrder) {
  StatusSnapshot s = running({peer("db", 2), peer("web", 3), peer("ci", 4)});
  s.status->updated_at = 1'765'000'000;
  s.status->peers[1].last_handshake_secs.reset();
  // The largest unsigned 64-bit value, which must be printed digit by digit: a detour through a
  // double or a signed integer would change it.
  s.status->peers[2].tx_bytes = 18'446'744'073'709'551'615ULL;
  s.status->peers[2].rx_bytes = 0;
  EXPECT_EQ(counters_event_json(12, *s.status),
            R"({"base":12,"updated_at":1765000000,"peers":[100,200,5,100,200,null,)"
            R"(18446744073709551615,0,5]})");
  // A status without peers still yields an event, with an empty array, so `updated_at` can move on
  // its own.
  EXPECT_EQ(counters_event_json(1, *running({}).status),
            R"({"base":1,"updated_at":1000,"peers":[]})");
}

}  // namespace
}  // namespace kova
