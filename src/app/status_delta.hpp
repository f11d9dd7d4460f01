// The small event a shown page gets when a refresh moved only the counters: the status's
// `updated_at` and each peer's byte counters and handshake age change on nearly every refresh of
// a running network, while the rest of a large snapshot stays as it was. The page holds the last
// full snapshot it was sent, under the number the backend gave it, and lays these counters over
// it instead of reading the whole list again.
#pragma once

#include <cstdint>
#include <string>

#include "records/records.hpp"

namespace kova {

// The name of the counters event.
inline constexpr std::string_view kStatusCountersEvent = "status_counters";

// Whether `next` differs from `base` only in the counters: both hold a status with the same
// peers in the same order, and every other member of the snapshot, the status and each peer is
// equal. An identical snapshot counts too.
bool only_counters_differ(const StatusSnapshot& base, const StatusSnapshot& next);

// The counters event's text for `next`, laid over the full snapshot numbered `base_serial`:
// {"base":N,"updated_at":U,"peers":[tx,rx,handshake,...]}, three entries per peer in peer order,
// the handshake age null when the peer has none. Only for a `next` that holds a status.
std::string counters_event_json(std::uint64_t base_serial, const LocalStatus& next);

}  // namespace kova
