// The simulated network: peers with stable names, keys and addresses whose counters move with
// time, this device's own entry, and the agent's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace kova::mock {

// A key that is the same on every run for the same seed.
NodeKey synthetic_key(std::uint64_t seed);

// Peer i is always the same device; `elapsed_secs` (time since the agent started) moves the
// byte counters and handshake ages of the peers that are online.
std::vector<PeerStatus> simulated_peers(std::size_t count, std::uint64_t elapsed_secs);

SelfStatus simulated_self(std::string name);

// Log lines of exactly `bytes` bytes in all, stamped from `start_unix_secs`.
std::string synthetic_log(std::size_t bytes, std::uint64_t start_unix_secs);

// "2026-01-02T03:04:05Z"
std::string utc_stamp(std::uint64_t unix_secs);

}  // namespace kova::mock
