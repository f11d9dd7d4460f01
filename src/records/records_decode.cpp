// Strict decoders for the records, on the one JSON object reader: every member of every object is
// visited, duplicates and missing required members fail, unknown members are checked and
// dropped, and the document must end after its one value.
#include <cstdint>
#include <utility>

#include "records/json_reader.hpp"
#include "records/records.hpp"
#include "records/status_object.hpp"
#include "records/try.hpp"

namespace kova {

namespace {

using namespace json;  // NOLINT(google-build-using-namespace): the reader's vocabulary

Decoded<Ipv4Addr> read_ipv4(sj::value& v) {
  auto ip = parse_ipv4(KOVA_TRY(read_string_view(v)));
  if (!ip) return std::unexpected("invalid IPv4 address");
  return *ip;
}

Decoded<SocketAddr> read_socket_addr(sj::value& v) {
  auto addr = parse_socket_addr(KOVA_TRY(read_string_view(v)));
  if (!addr) return std::unexpected("invalid socket address");
  return *addr;
}

Decoded<NodeKey> read_node_key(sj::value& v) {
  return NodeKey::parse(KOVA_TRY(read_string_view(v)));
}

Decoded<AgentState> read_agent_state(sj::value& v) {
  const std::string_view s = KOVA_TRY(read_string_view(v));
  for (const auto state :
       {AgentState::NeedsLogin, AgentState::Starting, AgentState::Running, AgentState::Stopped}) {
    if (s == to_string(state)) return state;
  }
  return std::unexpected("unknown agent state");
}

// ---- records ----

Decoded<PathStatus> decode_path(sj::object& object) {
  static constexpr Members<3> kMembers{{"kind", "addr", "id"}, bits({0}), bits({1, 2})};
  PathStatus path;
  // The tag may come after the members it governs, so these are judged once it is known.
  std::optional<Decoded<SocketAddr>> addr;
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
        addr_repeated = addr.has_value();
        auto text = read_string_view(v);
        if (!text) {
          addr = std::unexpected(std::move(text.error()));
          return skip_value(v);
        }
        const auto parsed = parse_socket_addr(*text);
        addr = parsed ? Decoded<SocketAddr>(*parsed)
                      : std::unexpected(std::string("invalid socket address"));
        return std::nullopt;
      }
      default: {
        id_repeated = id.has_value();
        id = read_uint<std::uint32_t>(v);
        return *id ? std::nullopt : skip_value(v);
      }
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  switch (path.kind) {
    case PathStatus::Kind::Direct:
      if (!addr) return std::unexpected("missing member `addr`");
      if (addr_repeated) return std::unexpected("duplicate member `addr`");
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
        return assign(peer.path, read_object<PathStatus>(v, decode_path));
      case 6:
        return assign_optional(peer.last_handshake_secs, v, read_uint<std::uint64_t>);
      case 7:
        return assign(peer.tx_bytes, read_uint<std::uint64_t>(v));
      case 8:
        return assign(peer.rx_bytes, read_uint<std::uint64_t>(v));
      default:
        return read_array(peer.candidates, v, read_socket_addr);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return peer;
}

}  // namespace

Decoded<LocalStatus> json::decode_status(sj::object& object, std::size_t expected_peers) {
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
        status.peers.reserve(expected_peers);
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

namespace {

Decoded<LocalInfo> decode_info(sj::object& object) {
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
        return assign_optional(prefs.mtu, v, read_uint<std::uint16_t>);
      case 3:
        return assign_optional(prefs.accept_dns, v, read_bool);
      default:
        return assign_optional(prefs.filter, v, read_bool);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return prefs;
}

Decoded<EmailLoginStarted> decode_started(sj::object& object) {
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
  static constexpr Members<1> kMembers{{"error"}, bits({0})};
  LocalError error;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t, sj::value& v) {
    return assign(error.error, read_text(v));
  });
  if (failure) return std::unexpected(std::move(*failure));
  return error;
}

// The sign-in requests, whichever their secret.
template <SignInSecret Secret>
Decoded<SignInRequest<Secret>> decode_sign_in(sj::object& object) {
  static constexpr Members<4> kMembers{{"control_url", secret_member(Secret), "hostname", "force"},
                                       bits({0, 1})};
  SignInRequest<Secret> request;
  std::optional<bool> force;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) -> Failure {
    switch (i) {
      case 0:
        return assign(request.control_url, read_text(v));
      case 1:
        return assign(request.secret, read_text(v));
      case 2:
        return assign_optional(request.hostname, v, read_text);
      default:
        return assign_optional(force, v, read_bool);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  request.force = force.value_or(false);
  return request;
}

Decoded<EmailLoginVerifyRequest> decode_email_verify(sj::object& object) {
  static constexpr Members<2> kMembers{{"challenge_id", "code"}, bits({0, 1})};
  EmailLoginVerifyRequest request;
  Failure failure = for_each_member(object, kMembers, [&](std::size_t i, sj::value& v) {
    return assign(i == 0 ? request.challenge_id : request.code, read_text(v));
  });
  if (failure) return std::unexpected(std::move(*failure));
  return request;
}

}  // namespace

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

std::expected<LocalStatus, std::string> decode_local_status(std::string_view text) {
  return json::read_document(text, [](sj::object& object) { return decode_status(object); });
}
std::expected<LocalInfo, std::string> decode_local_info(std::string_view text) {
  return json::read_document(text, decode_info);
}
std::expected<Prefs, std::string> decode_prefs(std::string_view text) {
  return json::read_document(text, decode_prefs_object);
}
std::expected<EmailLoginStarted, std::string> decode_email_login_started(std::string_view text) {
  return json::read_document(text, decode_started);
}
std::expected<LocalError, std::string> decode_local_error(std::string_view text) {
  return json::read_document(text, decode_error);
}

std::expected<LoginRequest, std::string> decode_login_request(std::string_view text) {
  return json::read_document(text, decode_sign_in<SignInSecret::AuthKey>);
}
std::expected<EmailLoginStartRequest, std::string> decode_email_login_start_request(
    std::string_view text) {
  return json::read_document(text, decode_sign_in<SignInSecret::Email>);
}
std::expected<EmailLoginVerifyRequest, std::string> decode_email_login_verify_request(
    std::string_view text) {
  return json::read_document(text, decode_email_verify);
}

}  // namespace kova
