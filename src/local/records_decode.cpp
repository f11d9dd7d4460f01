// Strict decoders for the agent's replies, on simdjson's on-demand API. Every member of every
// object is visited: a per-record mask of seen members rejects duplicates and reports missing
// required members, unknown members are read (so that they must be valid JSON) and dropped, and
// the document must end after its one value.
#include <simdjson.h>

#include <array>
#include <cstdint>
#include <limits>

#include "local/records.hpp"

namespace kova {

namespace {

namespace sj = simdjson::ondemand;
// The error is a bare message without a position. read_array and for_each_member put the index or
// member name in front of it on its way up.
template <class T>
using Decoded = std::expected<T, std::string>;
using Failure = std::optional<std::string>;  // nullopt: success

// Unknown members are walked recursively; their nesting is bounded well below the parser's own
// limit on open levels (1024), past which simdjson's checked builds abort.
constexpr int kMaxSkipDepth = 128;

std::string describe(simdjson::error_code code) {
  switch (code) {
    case simdjson::INCORRECT_TYPE:
      return "unexpected value type";
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "number out of range";
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8";
    default:
      return simdjson::error_message(code);
  }
}

// The result is never nullopt, so callers dereference it without a check. Only a wrong type names
// what was wanted; other codes keep their general description.
Failure expected_type(simdjson::error_code code, std::string_view what) {
  if (code == simdjson::INCORRECT_TYPE) return "expected " + std::string(what);
  return describe(code);
}

// The view points into memory owned by the parser, so it is good for comparing and parsing at once
// but not for storing in a record.
Decoded<std::string_view> read_string_view(sj::value& v) {
  std::string_view s;
  if (auto code = v.get_string().get(s)) return std::unexpected(*expected_type(code, "a string"));
  return s;
}

// Copies the text, because the parser behind the view is a local of decode_document and is gone
// before the caller sees the record.
Decoded<std::string> read_text(sj::value& v) {
  auto s = read_string_view(v);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string(*s);
}

Decoded<bool> read_bool(sj::value& v) {
  bool b = false;
  if (auto code = v.get_bool().get(b)) return std::unexpected(*expected_type(code, "a boolean"));
  return b;
}

// Unsigned integers only: get_uint64 refuses signs, fractions and exponents.
template <class U>
Decoded<U> read_uint(sj::value& v) {
  std::uint64_t n = 0;
  if (auto code = v.get_uint64().get(n)) {
    // Both codes stand for a value that is no plain unsigned integer, such as "5", -1 or 1.5, and
    // share one message.
    if (code == simdjson::INCORRECT_TYPE || code == simdjson::NUMBER_ERROR) {
      return std::unexpected("expected an unsigned integer");
    }
    return std::unexpected(describe(code));
  }
  // Has to come before the cast: 65536 read as a 16-bit value would otherwise wrap to 0. For a
  // 64-bit U the test cannot fail.
  if (n > std::numeric_limits<U>::max()) return std::unexpected("number out of range");
  return static_cast<U>(n);
}

Decoded<Ipv4Addr> read_ipv4(sj::value& v) {
  auto s = read_string_view(v);
  if (!s) return std::unexpected(std::move(s.error()));
  auto ip = parse_ipv4(*s);
  if (!ip) return std::unexpected("invalid IPv4 address");
  return *ip;
}

Decoded<SocketAddr> read_socket_addr(sj::value& v) {
  auto s = read_string_view(v);
  if (!s) return std::unexpected(std::move(s.error()));
  auto addr = parse_socket_addr(*s);
  if (!addr) return std::unexpected("invalid socket address");
  return *addr;
}

Decoded<NodeKey> read_node_key(sj::value& v) {
  auto s = read_string_view(v);
  if (!s) return std::unexpected(std::move(s.error()));
  return NodeKey::parse(*s);
}

Decoded<AgentState> read_agent_state(sj::value& v) {
  auto s = read_string_view(v);
  if (!s) return std::unexpected(std::move(s.error()));
  // Matches against to_string, so the spellings live in one place. A new state needs an entry in
  // this list as well as a case there, or replies that carry it are refused.
  for (const auto state :
       {AgentState::NeedsLogin, AgentState::Starting, AgentState::Running, AgentState::Stopped}) {
    if (*s == to_string(state)) return state;
  }
  return std::unexpected("unknown agent state");
}

// A value that is not null is left unconsumed, which is what lets assign_optional go on to read
// the same value.
Decoded<bool> read_is_null(sj::value& v) {
  bool null = false;
  if (auto code = v.is_null().get(null)) return std::unexpected(describe(code));
  return null;
}

// Reads a value nobody asked for, so that it has to be well-formed JSON all the same.
Failure skip_value(sj::value v, int depth = 0) {
  // The unknown member's own value is depth 0, so a value at depth 128 is still read and one at
  // depth 129 fails.
  if (depth > kMaxSkipDepth) return "nesting too deep";
  sj::json_type type;
  // type() judges by the first character and consumes nothing, so each case below still has to
  // read the value to find out whether it is well formed.
  if (auto code = v.type().get(type)) return describe(code);
  switch (type) {
    case sj::json_type::array: {
      sj::array array;
      if (auto code = v.get_array().get(array)) return describe(code);
      // On-demand parsing is lazy: an element's errors come up only when it is visited, so the
      // walk goes down into each one rather than stepping over it.
      for (auto element : array) {
        sj::value item;
        if (auto code = std::move(element).get(item)) return describe(code);
        if (auto failure = skip_value(item, depth + 1)) return failure;
      }
      return std::nullopt;
    }
    case sj::json_type::object: {
      sj::object object;
      if (auto code = v.get_object().get(object)) return describe(code);
      for (auto member : object) {
        sj::field field;
        std::string_view key;
        if (auto code = std::move(member).get(field)) return describe(code);
        // The key itself is not used; unescaping it is what brings a bad escape to light.
        if (auto code = field.unescaped_key().get(key)) return describe(code);
        if (auto failure = skip_value(field.value(), depth + 1)) return failure;
      }
      return std::nullopt;
    }
    case sj::json_type::number: {
      sj::number number;
      // get_number takes integers and fractions alike, so an unknown member may hold numbers that
      // read_uint would refuse.
      if (auto code = v.get_number().get(number)) return describe(code);
      return std::nullopt;
    }
    case sj::json_type::string:
      if (auto s = read_string_view(v); !s) return s.error();
      return std::nullopt;
    case sj::json_type::boolean:
      if (auto b = read_bool(v); !b) return b.error();
      return std::nullopt;
    case sj::json_type::null: {
      auto null = read_is_null(v);
      if (!null) return null.error();
      // A word that merely starts with n, such as nope, is also classed as null by its first
      // character and is caught here.
      if (!*null) return "invalid literal";
      return std::nullopt;
    }
  }
  return "unexpected value type";
}

// Joins a reader to the Failure style of the member callbacks. The target is left untouched when
// the read failed.
template <class T>
Failure assign(T& out, Decoded<T> value) {
  if (!value) return std::move(value.error());
  out = std::move(*value);
  return std::nullopt;
}

// An optional member: null and absence both leave it empty.
template <class T, class Read>
Failure assign_optional(std::optional<T>& out, sj::value& v, Read read) {
  // The null test has to come first, since a reader such as read_text would report null as a wrong
  // type.
  auto null = read_is_null(v);
  if (!null) return std::move(null.error());
  if (*null) {
    // Clears whatever the member held before, so an explicit null also overrides a default set by
    // the record.
    out.reset();
    return std::nullopt;
  }
  Decoded<T> value = read(v);
  if (!value) return std::move(value.error());
  out = std::move(*value);
  return std::nullopt;
}

// Replaces the contents of `out`, and stops at the first bad element with the earlier ones already
// stored; the decoders here then drop the whole record. Null is not taken as an empty array: it
// fails with "expected an array".
template <class T, class Read>
Failure read_array(std::vector<T>& out, sj::value& v, Read read) {
  sj::array array;
  if (auto code = v.get_array().get(array)) return expected_type(code, "an array");
  out.clear();
  std::size_t index = 0;
  for (auto element : array) {
    sj::value item;
    if (auto code = std::move(element).get(item)) return describe(code);
    Decoded<T> value = read(item);
    // A failure "key: invalid base64" in the fourth element becomes "[3]: key: invalid base64".
    // The leading bracket is what for_each_member looks for when it adds the array's name.
    if (!value) return "[" + std::to_string(index) + "]: " + value.error();
    out.push_back(std::move(*value));
    ++index;
  }
  return std::nullopt;
}

// Describes the members of one record type. N may be at most 32, because the masks here and the
// `seen` mask in for_each_member have one bit per name in 32 bits.
template <std::size_t N>
struct Members {
  // The position in this list is the index handed to the callback and the bit number in both
  // masks. Inserting or reordering names means renumbering the callback's cases and the bits()
  // lists too.
  std::array<std::string_view, N> names;
  std::uint32_t required = 0;  // bit i set: names[i] must be present
  // Bit i set: a repeated names[i] is handed to the callback again instead of failing, for
  // members whose meaning depends on another one (the path's addr and id).
  std::uint32_t repeat_ok = 0;
};

// Visits every member of `object`: named ones go to `on_member(index, value)`, unknown ones are
// skipped after checking them; duplicates and missing required members fail.
template <std::size_t N, class OnMember>
Failure for_each_member(sj::object& object, const Members<N>& members, OnMember&& on_member) {
  // Bit i is set once names[i] has been met; it serves both the duplicate test in the loop and the
  // required test after it.
  std::uint32_t seen = 0;
  for (auto member : object) {
    sj::field field;
    std::string_view key;
    if (auto code = std::move(member).get(field)) return describe(code);
    if (auto code = field.unescaped_key().get(key)) return describe(code);
    // N means "not found", as the valid indexes run from 0 to N - 1.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (members.names[i] == key) {
        index = i;
        break;
      }
    }
    if (index == N) {
      // Unknown names leave no mark in `seen`, so a repeated unknown member is accepted as long as
      // each value is valid JSON.
      if (auto failure = skip_value(field.value())) return failure;
      continue;
    }
    const std::uint32_t bit = 1u << index;
    if ((seen & bit) != 0 && (members.repeat_ok & bit) == 0) {
      return "duplicate member `" + std::string(members.names[index]) + "`";
    }
    // Set before the value is read, so a repeat_ok member counts as present even when its callback
    // stores an error for later.
    seen |= bit;
    sj::value value = field.value();
    // The callback must consume the value or return a failure. simdjson steps over an unread value
    // without validating it, so malformed JSON would slip through.
    if (Failure failure = on_member(index, value)) {
      // "peers[3]: key: invalid base64" rather than "peers: [3]: ...".
      const std::string_view separator = failure->starts_with('[') ? "" : ": ";
      return std::string(members.names[index]).append(separator).append(*failure);
    }
  }
  // Members may come in any order, so absence is known only after the closing brace. If several
  // are missing, the one listed first in `names` is reported.
  for (std::size_t i = 0; i < N; ++i) {
    if ((members.required & (1u << i)) != 0 && (seen & (1u << i)) == 0) {
      return "missing member `" + std::string(members.names[i]) + "`";
    }
  }
  return std::nullopt;
}

// Reads a nested object, with the record's decoder passed in. decode_document does the same step
// for the outermost one, where it starts from a document instead of a value.
template <class T, class DecodeObject>
Decoded<T> read_object(sj::value& v, DecodeObject decode_object) {
  sj::object object;
  if (auto code = v.get_object().get(object)) {
    return std::unexpected(*expected_type(code, "an object"));
  }
  return decode_object(object);
}

// For example bits({0, 1, 8}) is 1 + 2 + 256 = 259. An index must be below 32, or the shift is
// undefined.
constexpr std::uint32_t bits(std::initializer_list<int> indexes) {
  std::uint32_t mask = 0;
  for (const int i : indexes) mask |= 1u << i;
  return mask;
}

// ---- records ----

Decoded<PathStatus> decode_path(sj::object& object) {
  // Only kind is required here and addr and id may repeat, because whether they are needed, or
  // even looked at, depends on the kind. The switch after the loop makes up for both checks.
  static constexpr Members<3> kMembers{{"kind", "addr", "id"}, bits({0}), bits({1, 2})};
  PathStatus path;
  // The tag may come after the members it governs, so these are judged once it is known.
  std::optional<Decoded<SocketAddr>> addr;
  // Like addr, this has three states: empty when the member was absent, an error when its value
  // was unusable, and otherwise the number.
  std::optional<Decoded<std::uint32_t>> id;
  bool addr_repeated = false, id_repeated = false;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0: {
        auto kind = read_string_view(v);
        if (!kind) return kind.error();
        if (*kind == "direct") {
          path.kind = PathStatus::Kind::Direct;
        } else if (*kind == "relay") {
          path.kind = PathStatus::Kind::Relay;
        } else if (*kind == "none") {
          path.kind = PathStatus::Kind::None;
        } else {
          return "unknown path kind";
        }
        return std::nullopt;
      }
      // A failed read leaves the value unconsumed; it is then checked as plain JSON.
      case 1: {
        // Taken before addr is overwritten below. From the second occurrence on addr already has a
        // value, even if that value is an error, so the flag stays set.
        addr_repeated = addr.has_value();
        auto text = read_string_view(v);
        if (!text) {
          addr = std::unexpected(std::move(text.error()));
          // A wrong type is only remembered, while malformed JSON fails at once. So
          // {"kind":"none","addr":5} decodes, but the same object with kind direct fails with
          // "addr: expected a string".
          return skip_value(v);
        }
        const auto parsed = parse_socket_addr(*text);
        addr = parsed ? Decoded<SocketAddr>(*parsed)
                      : std::unexpected(std::string("invalid socket address"));
        return std::nullopt;
      }
      default: {
        id_repeated = id.has_value();
        std::uint64_t n = 0;
        if (v.get_uint64().get(n) != simdjson::SUCCESS) {
          id = std::unexpected(std::string("expected an unsigned integer"));
          return skip_value(v);
        }
        // 4294967295 is the largest id that fits. 4294967296 is stored as an error, which counts
        // only if the kind turns out to be relay.
        id = n <= UINT32_MAX ? Decoded<std::uint32_t>(static_cast<std::uint32_t>(n))
                             : std::unexpected(std::string("number out of range"));
        return std::nullopt;
      }
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  // Looks only at the member that belongs to the kind: a relay path with a repeated or invalid
  // addr still decodes, and the addr is dropped.
  switch (path.kind) {
    case PathStatus::Kind::Direct:
      if (!addr) return std::unexpected("missing member `addr`");
      if (addr_repeated) return std::unexpected("duplicate member `addr`");
      // The "addr: " prefix is added by hand, since the callback reported success and
      // for_each_member therefore added none.
      if (!*addr) return std::unexpected("addr: " + addr->error());
      path.addr = **addr;
      break;
    case PathStatus::Kind::Relay:
      if (!id) return std::unexpected("missing member `id`");
      if (id_repeated) return std::unexpected("duplicate member `id`");
      if (!*id) return std::unexpected("id: " + id->error());
      path.id = **id;
      break;
    case PathStatus::Kind::None:
      break;
  }
  return path;
}

Decoded<SelfStatus> decode_self(sj::object& object) {
  // tags is the one member that may be absent; the list then stays as SelfStatus initialises it.
  static constexpr Members<4> kMembers{{"name", "ip", "key", "tags"}, bits({0, 1, 2})};
  SelfStatus self;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(self.name, read_text(v));
      case 1:
        return assign(self.ip, read_ipv4(v));
      case 2:
        return assign(self.key, read_node_key(v));
      default:
        return read_array(self.tags, v, read_text);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return self;
}

Decoded<PeerStatus> decode_peer(sj::object& object) {
  // Indexes 3 and 6, tags and last_handshake_secs, are left out of the required mask, so a peer
  // without them still decodes.
  static constexpr Members<10> kMembers{
      {"name", "ip", "key", "tags", "online", "path", "last_handshake_secs", "tx_bytes", "rx_bytes",
       "candidates"},
      bits({0, 1, 2, 4, 5, 7, 8, 9})};
  PeerStatus peer;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(peer.name, read_text(v));
      case 1:
        return assign(peer.ip, read_ipv4(v));
      case 2:
        return assign(peer.key, read_node_key(v));
      case 3:
        return read_array(peer.tags, v, read_text);
      case 4:
        return assign(peer.online, read_bool(v));
      case 5:
        // Prefixes pile up level by level: a bad address in the fourth peer of a status ends as
        // "peers[3]: path: addr: invalid socket address".
        return assign(peer.path, read_object<PathStatus>(v, decode_path));
      case 6:
        return assign_optional(peer.last_handshake_secs, v, read_uint<std::uint64_t>);
      case 7:
        return assign(peer.tx_bytes, read_uint<std::uint64_t>(v));
      case 8:
        return assign(peer.rx_bytes, read_uint<std::uint64_t>(v));
      // Takes index 9 today. A name appended to kMembers without a case of its own would land here
      // and be read as candidates.
      default:
        return read_array(peer.candidates, v, read_socket_addr);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return peer;
}

Decoded<LocalStatus> decode_status(sj::object& object) {
  // Only updated_at, state and peers must be present. Of the rest, those read through
  // assign_optional may also be null, whereas control_reachable, policy_dropped and filter_enabled
  // may be absent but fail on null.
  static constexpr Members<12> kMembers{
      {"updated_at", "state", "self_node", "listen", "home_relay", "home_relay_transport",
       "netmap_version", "control_reachable", "peers", "dns", "policy_dropped", "filter_enabled"},
      bits({0, 1, 8})};
  LocalStatus status;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(status.updated_at, read_uint<std::uint64_t>(v));
      case 1:
        return assign(status.state, read_agent_state(v));
      case 2:
        // assign_optional calls its reader with the value alone, so the lambda supplies the record
        // type and decode_self. Null never reaches it.
        return assign_optional(status.self_node, v, [](sj::value& x) {
          return read_object<SelfStatus>(x, decode_self);
        });
      case 3:
        return assign_optional(status.listen, v, read_socket_addr);
      case 4:
        return assign_optional(status.home_relay, v, read_uint<std::uint32_t>);
      case 5:
        return assign_optional(status.home_relay_transport, v, read_text);
      case 6:
        return assign_optional(status.netmap_version, v, read_uint<std::uint64_t>);
      case 7:
        return assign(status.control_reachable, read_bool(v));
      case 8:
        // One undecodable peer fails the whole status; no partial peer list is returned.
        return read_array(status.peers, v,
                          [](sj::value& x) { return read_object<PeerStatus>(x, decode_peer); });
      case 9:
        return assign_optional(status.dns, v, read_text);
      case 10:
        return assign(status.policy_dropped, read_uint<std::uint64_t>(v));
      default:
        return assign(status.filter_enabled, read_bool(v));
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return status;
}

Decoded<LocalInfo> decode_info(sj::object& object) {
  // control_url, node_name, node_ip and node_key are the members that may be null or absent.
  // `enrolled` is not checked against them, so an enrolled reply without a node name still
  // decodes.
  static constexpr Members<10> kMembers{{"version", "state_dir", "control_url", "enrolled",
                                         "node_name", "node_ip", "node_key", "tun", "os", "arch"},
                                        bits({0, 1, 3, 7, 8, 9})};
  LocalInfo info;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(info.version, read_text(v));
      case 1:
        return assign(info.state_dir, read_text(v));
      case 2:
        return assign_optional(info.control_url, v, read_text);
      case 3:
        return assign(info.enrolled, read_bool(v));
      case 4:
        return assign_optional(info.node_name, v, read_text);
      case 5:
        return assign_optional(info.node_ip, v, read_ipv4);
      case 6:
        return assign_optional(info.node_key, v, read_node_key);
      case 7:
        return assign(info.tun, read_bool(v));
      case 8:
        return assign(info.os, read_text(v));
      default:
        return assign(info.arch, read_text(v));
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return info;
}

Decoded<Prefs> decode_prefs_object(sj::object& object) {
  // Nothing is required, so {} gives a Prefs with its initial values.
  static constexpr Members<5> kMembers{
      {"want_running", "stun_servers", "mtu", "accept_dns", "filter"}, 0};
  Prefs prefs;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(prefs.want_running, read_bool(v));
      case 1:
        return read_array(prefs.stun_servers, v, read_text);
      case 2:
        // The 16-bit reader sets the upper limit: 70000 fails with "mtu: number out of range". No
        // lower limit is applied, so 0 passes.
        return assign_optional(prefs.mtu, v, read_uint<std::uint16_t>);
      case 3:
        // Three outcomes are kept apart: true, false, and empty for null or absence.
        return assign_optional(prefs.accept_dns, v, read_bool);
      default:
        return assign_optional(prefs.filter, v, read_bool);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return prefs;
}

Decoded<EmailLoginStarted> decode_started(sj::object& object) {
  // expires_in may be left out and then keeps its initial value, but as it is read through assign,
  // an explicit null fails.
  static constexpr Members<2> kMembers{{"challenge_id", "expires_in"}, bits({0})};
  EmailLoginStarted started;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    if (i == 0) return assign(started.challenge_id, read_text(v));
    return assign(started.expires_in, read_uint<std::uint64_t>(v));
  });
  if (failure) return std::unexpected(std::move(*failure));
  return started;
}

Decoded<LocalError> decode_error(sj::object& object) {
  // An object without a string `error` fails to decode. check_status relies on that failure to
  // fall back to the reply's body as plain text.
  static constexpr Members<1> kMembers{{"error"}, bits({0})};
  LocalError error;
  // With a single named member the index can only be 0, so the callback ignores it.
  Failure failure = for_each_member(object, kMembers, [&](std::size_t, sj::value& v) {
    return assign(error.error, read_text(v));
  });
  if (failure) return std::unexpected(std::move(*failure));
  return error;
}

// Exactly one JSON object, white space around it allowed.
template <class T>
Decoded<T> decode_document(std::string_view json, Decoded<T> (*decode_object)(sj::object&)) {
  // The document refers to both the parser and the padded text, so they are declared first and
  // outlive it. Each call has its own parser, and no state is shared between calls.
  sj::parser parser;
  // simdjson may read a few bytes past the end of its input, so the text is copied into a buffer
  // with that padding.
  const simdjson::padded_string padded(json);
  sj::document document;
  // This step indexes the text and checks its encoding; most errors of structure or value come up
  // later, while the decoder visits the members.
  if (auto code = parser.iterate(padded).get(document)) return std::unexpected(describe(code));
  sj::object object;
  if (auto code = document.get_object().get(object)) {
    return std::unexpected(*expected_type(code, "an object"));
  }
  // On success for_each_member has run through to the closing brace, so the position tested next
  // is just behind the object. With {"error":"x"} 1 it is the 1, and the reply is refused.
  Decoded<T> value = decode_object(object);
  // Past the last token the document reports OUT_OF_BOUNDS; anything else is a further value.
  if (value && document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return std::unexpected("trailing content after the JSON value");
  }
  return value;
}

}  // namespace

// These spellings are also what read_agent_state accepts, so changing one changes which replies
// decode.
std::string_view to_string(AgentState state) {
  switch (state) {
    case AgentState::NeedsLogin:
      return "needs_login";
    case AgentState::Starting:
      return "starting";
    case AgentState::Running:
      return "running";
    case AgentState::Stopped:
      return "stopped";
  }
  return "needs_login";  // Unreachable: the enum is closed.
}

// `json` has to stay valid only during the call, as decode_document works on its own copy. The
// error text names the path to the offending member where there is one.
std::expected<LocalStatus, std::string> decode_local_status(std::string_view json) {
  return decode_document(json, decode_status);
}
std::expected<LocalInfo, std::string> decode_local_info(std::string_view json) {
  return decode_document(json, decode_info);
}
std::expected<Prefs, std::string> decode_prefs(std::string_view json) {
  return decode_document(json, decode_prefs_object);
}
std::expected<EmailLoginStarted, std::string> decode_email_login_started(std::string_view json) {
  return decode_document(json, decode_started);
}
// check_status tries this on the body of a reply outside 2xx, which need not be JSON at all, so
// failure is an ordinary outcome here.
std::expected<LocalError, std::string> decode_local_error(std::string_view json) {
  return decode_document(json, decode_error);
}

}  // namespace kova
