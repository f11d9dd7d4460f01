// Strict decoders for the records, on the one JSON object reader, driven by the records' tables
// (the path, whose members depend on its kind, and the auth-key and e-mail sign-in requests are
// read by hand): every member of every object is visited, duplicates and missing required members
// fail, unknown members are checked and dropped, and the document must end after its one value.
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/json_reader.hpp"
#include "records/record_fields.hpp"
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

// ---- records with a table ----

template <class T>
Decoded<T> read_as(sj::value& v);

// The reader's member list of a record: its table's names, the required ones marked.
template <fields::Tabled Record>
constexpr auto members_of() {
  Members<fields::count<Record>> members{};
  fields::for_each_field<Record>([&](const auto& field, std::size_t index) {
    members.names[index] = field.name;
    if (field.has(fields::kRequired)) members.required |= 1u << index;
  });
  return members;
}

template <fields::Tabled Record>
inline constexpr auto kMembersOf = members_of<Record>();

// A null or absent optional stays empty; a list is read whole, in order.
template <class T>
Failure read_member(T& out, sj::value& v) {
  if constexpr (fields::is_optional<T>) {
    return assign_optional(out, v, read_as<typename T::value_type>);
  } else if constexpr (fields::is_vector<T>) {
    return read_array(out, v, read_as<typename T::value_type>);
  } else {
    return assign(out, read_as<T>(v));
  }
}

// The member at `index` of the table, chosen among the compile-time indexes and its outcome
// returned as it is, so that each member's reader is inlined as a switch would have it.
template <class Record, std::size_t I = 0>
Failure read_field(Record& record, std::size_t index, sj::value& v) {
  if constexpr (I < fields::count<Record>) {
    if (index == I)
      return read_member(record.*std::get<I>(fields::Table<Record>::fields).member, v);
    return read_field<Record, I + 1>(record, index, v);
  } else {
    return std::nullopt;  // Unreachable: the reader hands over only the table's indexes.
  }
}

template <fields::Tabled Record>
Failure decode_into(sj::object& object, Record& record) {
  return for_each_member(object, kMembersOf<Record>, [&](std::size_t index, sj::value& v) {
    return read_field(record, index, v);
  });
}

template <fields::Tabled Record>
Decoded<Record> decode_record(sj::object& object) {
  Record record;
  if (Failure failure = decode_into(object, record)) return std::unexpected(std::move(*failure));
  return record;
}

// How a value is read follows from its type.
template <class T>
Decoded<T> read_as(sj::value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {  // before the unsigned numbers: bool is one
    return read_bool(v);
  } else if constexpr (std::is_unsigned_v<T>) {
    return read_uint<T>(v);
  } else if constexpr (std::is_same_v<T, Ipv4Addr>) {
    return read_ipv4(v);
  } else if constexpr (std::is_same_v<T, SocketAddr>) {
    return read_socket_addr(v);
  } else if constexpr (std::is_same_v<T, NodeKey>) {
    return read_node_key(v);
  } else if constexpr (std::is_same_v<T, AgentState>) {
    return read_agent_state(v);
  } else if constexpr (std::is_same_v<T, PathStatus>) {
    return read_object<PathStatus>(v, decode_path);
  } else {
    return read_object<T>(v, decode_record<T>);
  }
}

}  // namespace

Decoded<LocalStatus> json::decode_status(sj::object& object, std::size_t expected_peers) {
  LocalStatus status;
  status.peers.reserve(expected_peers);
  if (Failure failure = decode_into(object, status)) return std::unexpected(std::move(*failure));
  return status;
}

namespace {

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
  return json::read_document(text, decode_record<LocalInfo>);
}
std::expected<Prefs, std::string> decode_prefs(std::string_view text) {
  return json::read_document(text, decode_record<Prefs>);
}
std::expected<EmailLoginStarted, std::string> decode_email_login_started(std::string_view text) {
  return json::read_document(text, decode_record<EmailLoginStarted>);
}
std::expected<LocalError, std::string> decode_local_error(std::string_view text) {
  return json::read_document(text, decode_record<LocalError>);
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
  return json::read_document(text, decode_record<EmailLoginVerifyRequest>);
}

}  // namespace kova
