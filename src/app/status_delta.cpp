#include "app/status_delta.hpp"

#include <algorithm>
#include <charconv>

#include "records/record_fields.hpp"

namespace kova {
namespace {

// Equal in every member but the counters, member by member through the records' own tables (a
// member added to a record is compared as soon as it is in its table, which it must be).
template <class T>
bool same_but_counters(const T& a, const T& b) {
  if constexpr (fields::Tabled<T>) {
    return fields::for_each_field<T>([&](const auto& field, std::size_t) {
      return field.has(fields::kCounter) || same_but_counters(a.*field.member, b.*field.member);
    });
  } else if constexpr (fields::is_optional<T>) {
    return a.has_value() == b.has_value() && (!a || same_but_counters(*a, *b));
  } else if constexpr (fields::is_vector<T>) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return same_but_counters(x, y); });
  } else {
    return a == b;
  }
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

}  // namespace

bool only_counters_differ(const StatusSnapshot& base, const StatusSnapshot& next) {
  return base.status && next.status && same_but_counters(base, next);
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
