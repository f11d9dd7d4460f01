// Each record's members, named once: the JSON name, the member and its rules. The decoders, the
// encoders and the page's counters event are all driven by these tables, so a member added to a
// record is added here once (a record whose table misses a member does not compile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/records.hpp"

namespace kova::fields {

// A member's rules, as bits.
enum Rule : std::uint8_t {
  kPlain = 0,
  kRequired = 1 << 0,  // decoding fails without it
  // An absent optional is left out of the output instead of written as null.
  kOmittedWhenAbsent = 1 << 1,
  // Moves on nearly every refresh of a running network: a change of such members alone reaches a
  // shown page as the small counters event.
  kCounter = 1 << 2,
};

// How a member is read and written follows from its type: text, bool, unsigned numbers of its
// width, addresses, keys, agent states, another record, a list or an optional of those.
template <class Record, class T>
struct Field {
  std::string_view name;
  T Record::*member;
  std::uint8_t rules;
  [[nodiscard]] constexpr bool has(Rule rule) const { return (rules & rule) != 0; }
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member,
                                 std::uint8_t rules = kPlain) {
  return {name, member, rules};
}

// The table of a record, specialised below: `fields`, a tuple of its members in output order.
// PathStatus, whose members depend on its kind, and the auth-key and e-mail sign-in requests,
// whose secret's name depends on the way in and whose `force` reads null as false, have none and
// are coded by hand.
template <class Record>
struct Table;

template <class Record>
concept Tabled = requires { Table<Record>::fields; };

// The number of members in Record's table.
template <Tabled Record>
inline constexpr std::size_t count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Table<Record>::fields)>>;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// Calls fn(field, index) for each field of Record's table, in order; stops at the first call
// that returns false (a void fn never stops).
template <Tabled Record, class Fn>
constexpr bool for_each_field(Fn&& fn) {
  return std::apply(
      [&](const auto&... each) {
        std::size_t index = 0;
        return ([&] {
          if constexpr (std::is_void_v<decltype(fn(each, index))>) {
            fn(each, index++);
            return true;
          } else {
            return static_cast<bool>(fn(each, index++));
          }
        }() && ...);
      },
      Table<Record>::fields);
}

template <>
struct Table<SelfStatus> {
  static constexpr std::tuple fields{
      field("name", &SelfStatus::name, kRequired),
      field("ip", &SelfStatus::ip, kRequired),
      field("key", &SelfStatus::key, kRequired),
      field("tags", &SelfStatus::tags),
  };
};

template <>
struct Table<PeerStatus> {
  static constexpr std::tuple fields{
      field("name", &PeerStatus::name, kRequired),
      field("ip", &PeerStatus::ip, kRequired),
      field("key", &PeerStatus::key, kRequired),
      field("tags", &PeerStatus::tags),
      field("online", &PeerStatus::online, kRequired),
      field("path", &PeerStatus::path, kRequired),
      field("last_handshake_secs", &PeerStatus::last_handshake_secs, kCounter),
      field("tx_bytes", &PeerStatus::tx_bytes, kRequired | kCounter),
      field("rx_bytes", &PeerStatus::rx_bytes, kRequired | kCounter),
      field("candidates", &PeerStatus::candidates, kRequired),
  };
};

template <>
struct Table<LocalStatus> {
  static constexpr std::tuple fields{
      field("updated_at", &LocalStatus::updated_at, kRequired | kCounter),
      field("state", &LocalStatus::state, kRequired),
      field("self_node", &LocalStatus::self_node),
      field("listen", &LocalStatus::listen),
      field("home_relay", &LocalStatus::home_relay),
      field("home_relay_transport", &LocalStatus::home_relay_transport),
      field("netmap_version", &LocalStatus::netmap_version),
      field("control_reachable", &LocalStatus::control_reachable),
      field("peers", &LocalStatus::peers, kRequired),
      field("dns", &LocalStatus::dns, kOmittedWhenAbsent),
      field("policy_dropped", &LocalStatus::policy_dropped),
      field("filter_enabled", &LocalStatus::filter_enabled),
  };
};

template <>
struct Table<LocalInfo> {
  static constexpr std::tuple fields{
      field("version", &LocalInfo::version, kRequired),
      field("state_dir", &LocalInfo::state_dir, kRequired),
      field("control_url", &LocalInfo::control_url),
      field("enrolled", &LocalInfo::enrolled, kRequired),
      field("node_name", &LocalInfo::node_name),
      field("node_ip", &LocalInfo::node_ip),
      field("node_key", &LocalInfo::node_key),
      field("tun", &LocalInfo::tun, kRequired),
      field("os", &LocalInfo::os, kRequired),
      field("arch", &LocalInfo::arch, kRequired),
  };
};

template <>
struct Table<Prefs> {
  static constexpr std::tuple fields{
      field("want_running", &Prefs::want_running),
      field("stun_servers", &Prefs::stun_servers),
      field("mtu", &Prefs::mtu, kOmittedWhenAbsent),
      field("accept_dns", &Prefs::accept_dns, kOmittedWhenAbsent),
      field("filter", &Prefs::filter, kOmittedWhenAbsent),
  };
};

template <>
struct Table<EmailLoginStarted> {
  static constexpr std::tuple fields{
      field("challenge_id", &EmailLoginStarted::challenge_id, kRequired),
      field("expires_in", &EmailLoginStarted::expires_in),
  };
};

template <>
struct Table<LocalError> {
  static constexpr std::tuple fields{
      field("error", &LocalError::error, kRequired),
  };
};

template <>
struct Table<EmailLoginVerifyRequest> {
  static constexpr std::tuple fields{
      field("challenge_id", &EmailLoginVerifyRequest::challenge_id, kRequired),
      field("code", &EmailLoginVerifyRequest::code, kRequired),
  };
};

// Assembled by the companion: written, never read.
template <>
struct Table<StatusSnapshot> {
  static constexpr std::tuple fields{
      field("socket_path", &StatusSnapshot::socket_path),
      field("agent_present", &StatusSnapshot::agent_present),
      field("status", &StatusSnapshot::status),
      field("info", &StatusSnapshot::info),
      field("error", &StatusSnapshot::error),
  };
};

namespace detail {

// Converts to any member type: how many of them brace-initialise a record is its member count.
struct AnyMember {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor): only ever unevaluated
};

template <class Record, class... Members>
constexpr std::size_t member_count() {
  if constexpr (requires { Record{Members{}..., AnyMember{}}; }) {
    return member_count<Record, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

}  // namespace detail

// Every record with a table names each of its members there.
template <Tabled Record>
inline constexpr bool names_every_member = count<Record> == detail::member_count<Record>();

static_assert(names_every_member<SelfStatus> && names_every_member<PeerStatus> &&
              names_every_member<LocalStatus> && names_every_member<LocalInfo> &&
              names_every_member<Prefs> && names_every_member<EmailLoginStarted> &&
              names_every_member<LocalError> && names_every_member<EmailLoginVerifyRequest> &&
              names_every_member<StatusSnapshot>);

}  // namespace kova::fields
