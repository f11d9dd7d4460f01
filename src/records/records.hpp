// The JSON records exchanged with the agent and handed on to the page. Decoding is strict
// (duplicates, ranges, required members, trailing content); encoding is compact, members in
// declaration order. Decoders return the decoder's one-line description on failure.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct Ipv4Addr {
  std::array<std::uint8_t, 4> octets{};
  friend bool operator==(const Ipv4Addr&, const Ipv4Addr&) = default;
};
// Dotted quad, four decimal numbers 0-255, no leading zeros.
std::optional<Ipv4Addr> parse_ipv4(std::string_view text);
std::string to_string(const Ipv4Addr& addr);

// "1.2.3.4:5", "[v6]:5" or "[v6%zone]:5"; written back with IPv6 in its canonical (RFC 5952)
// text form and the zone as it came.
struct SocketAddr {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> ip{};  // IPv4 uses the first four bytes.
  std::uint16_t port = 0;
  std::string zone;  // IPv6 only: the text after "%" (an interface name or number), or empty.
  friend bool operator==(const SocketAddr&, const SocketAddr&) = default;
};
std::optional<SocketAddr> parse_socket_addr(std::string_view text);
std::string to_string(const SocketAddr& addr);

// A node's 32-byte public key, "nodekey:" + padded standard base64.
struct NodeKey {
  std::array<std::uint8_t, 32> bytes{};
  // Errors: "missing `nodekey:` prefix", "invalid base64",
  // "wrong length: expected 32 bytes, got {}".
  static std::expected<NodeKey, std::string> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

enum class AgentState : std::uint8_t { NeedsLogin, Starting, Running, Stopped };
std::string_view to_string(AgentState state);  // "needs_login", "starting", ...

struct SelfStatus {
  std::string name;
  Ipv4Addr ip;
  NodeKey key;
  std::vector<std::string> tags;
  friend bool operator==(const SelfStatus&, const SelfStatus&) = default;
};

struct PathStatus {
  enum class Kind : std::uint8_t { Direct, Relay, None };
  Kind kind = Kind::None;
  SocketAddr addr;     // Direct only.
  std::uint32_t id{};  // Relay only.
  friend bool operator==(const PathStatus&, const PathStatus&) = default;
};

struct PeerStatus {
  std::string name;
  Ipv4Addr ip;
  NodeKey key;
  std::vector<std::string> tags;
  bool online = false;
  PathStatus path;
  std::optional<std::uint64_t> last_handshake_secs;
  std::uint64_t tx_bytes = 0;
  std::uint64_t rx_bytes = 0;
  std::vector<SocketAddr> candidates;
  friend bool operator==(const PeerStatus&, const PeerStatus&) = default;
};

struct LocalStatus {
  std::uint64_t updated_at = 0;
  AgentState state = AgentState::NeedsLogin;
  std::optional<SelfStatus> self_node;
  std::optional<SocketAddr> listen;
  std::optional<std::uint32_t> home_relay;
  std::optional<std::string> home_relay_transport;
  std::optional<std::uint64_t> netmap_version;
  bool control_reachable = false;
  std::vector<PeerStatus> peers;
  std::optional<std::string> dns;  // Omitted on output when absent.
  std::uint64_t policy_dropped = 0;
  bool filter_enabled = false;
  friend bool operator==(const LocalStatus&, const LocalStatus&) = default;
};

struct LocalInfo {
  std::string version;
  std::string state_dir;
  std::optional<std::string> control_url;
  bool enrolled = false;
  std::optional<std::string> node_name;
  std::optional<Ipv4Addr> node_ip;
  std::optional<NodeKey> node_key;
  bool tun = false;
  std::string os;
  std::string arch;
  friend bool operator==(const LocalInfo&, const LocalInfo&) = default;
};

struct Prefs {
  bool want_running = true;
  std::vector<std::string> stun_servers;
  std::optional<std::uint16_t> mtu;  // The three optionals are omitted on output when absent.
  std::optional<bool> accept_dns;
  std::optional<bool> filter;
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

struct EmailLoginStarted {
  std::string challenge_id;
  std::uint64_t expires_in = 0;
  friend bool operator==(const EmailLoginStarted&, const EmailLoginStarted&) = default;
};

struct LocalError {
  std::string error;
};

// What a sign-in proves itself with: an auth key (POST /local/login), or an e-mail address the
// agent sends a code to (POST /local/login/email/start).
enum class SignInSecret : std::uint8_t { AuthKey, Email };

// The member of a sign-in request that holds its secret.
constexpr std::string_view secret_member(SignInSecret secret) {
  return secret == SignInSecret::AuthKey ? "auth_key" : "email";
}

// A sign-in request: both ways send the same members but for the name of the secret.
template <SignInSecret Secret>
struct SignInRequest {
  std::string control_url;
  std::string secret;
  std::optional<std::string> hostname;
  std::optional<bool> force;  // Unset is sent as false; a decoded request always holds it.
  friend bool operator==(const SignInRequest&, const SignInRequest&) = default;
};
using LoginRequest = SignInRequest<SignInSecret::AuthKey>;
using EmailLoginStartRequest = SignInRequest<SignInSecret::Email>;

struct EmailLoginVerifyRequest {
  std::string challenge_id;
  std::string code;
  friend bool operator==(const EmailLoginVerifyRequest&, const EmailLoginVerifyRequest&) = default;
};

// Assembled by the companion from agent replies; the payload of get_status and the status event.
struct StatusSnapshot {
  std::string socket_path;
  bool agent_present = false;
  std::optional<LocalStatus> status;
  std::optional<LocalInfo> info;
  std::optional<std::string> error;
  friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;
};

// Strict decoders: exactly one JSON value, white space around it allowed.
std::expected<LocalStatus, std::string> decode_local_status(std::string_view json);
std::expected<LocalInfo, std::string> decode_local_info(std::string_view json);
std::expected<Prefs, std::string> decode_prefs(std::string_view json);
std::expected<EmailLoginStarted, std::string> decode_email_login_started(std::string_view json);
std::expected<LocalError, std::string> decode_local_error(std::string_view json);
// The sign-in request bodies, as the agent reads them (hostname and force may be absent or null).
std::expected<LoginRequest, std::string> decode_login_request(std::string_view json);
std::expected<EmailLoginStartRequest, std::string> decode_email_login_start_request(
    std::string_view json);
std::expected<EmailLoginVerifyRequest, std::string> decode_email_login_verify_request(
    std::string_view json);

// Compact encoders, members in table order.
std::string to_json(const LocalStatus& value);
std::string to_json(const LocalInfo& value);
std::string to_json(const Prefs& value);
std::string to_json(const EmailLoginStarted& value);
std::string to_json(const LoginRequest& value);
std::string to_json(const EmailLoginStartRequest& value);
std::string to_json(const EmailLoginVerifyRequest& value);
// `expected_size`: room to reserve for the text, such as the size of the last one, so that a
// large network's text is written into one buffer instead of being copied as it grows.
std::string to_json(const StatusSnapshot& value, std::size_t expected_size = 256);

}  // namespace kova
