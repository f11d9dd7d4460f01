// Compact encoders: members in table order, optional members as null except the few that are
// left out when absent. Text that is not valid UTF-8 is written with U+FFFD replacements so that
// the output is always valid JSON.
#include <charconv>

#include "records/records.hpp"
#include "records/text.hpp"

namespace kova {

namespace {

// A compact JSON writer into one growing string. Commas are placed by remembering whether the
// current object or array already has an element.
class JsonWriter {
 public:
  explicit JsonWriter(std::size_t expected_size = 256) { out_.reserve(expected_size); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name) {
    separate();
    // Member names are our own plain ASCII words: nothing in them needs an escape.
    out_ += '"';
    out_ += name;
    out_ += "\":";
    after_key_ = true;
  }
  void text(std::string_view value) {
    separate();
    text::append_json_string(out_, value);
  }
  void boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
  }
  void number(std::uint64_t value) {
    separate();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  }
  void null() {
    separate();
    out_ += "null";
  }

  std::string take() { return std::move(out_); }

 private:
  void open(char bracket) {
    separate();
    out_ += bracket;
    has_element_ = false;
  }
  void close(char bracket) {
    out_ += bracket;
    has_element_ = true;
  }
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (has_element_) {
      out_ += ',';
    }
    has_element_ = true;
  }
  std::string out_;
  bool has_element_ = false;  // the open container already holds an element
  bool after_key_ = false;    // the next value belongs to the key just written
};

void write(JsonWriter& w, std::string_view value) {
  w.text(value);
}
void write(JsonWriter& w, const std::string& value) {
  w.text(value);
}
void write(JsonWriter& w, bool value) {
  w.boolean(value);
}
void write(JsonWriter& w, std::uint64_t value) {
  w.number(value);
}
void write(JsonWriter& w, std::uint32_t value) {
  w.number(value);
}
void write(JsonWriter& w, std::uint16_t value) {
  w.number(value);
}
void write(JsonWriter& w, const Ipv4Addr& value) {
  w.text(to_string(value));
}
void write(JsonWriter& w, const SocketAddr& value) {
  w.text(to_string(value));
}
void write(JsonWriter& w, const NodeKey& value) {
  w.text(value.to_string());
}
void write(JsonWriter& w, AgentState value) {
  w.text(to_string(value));
}

template <class T>
void write(JsonWriter& w, const std::vector<T>& values) {
  w.begin_array();
  for (const auto& value : values) write(w, value);
  w.end_array();
}

template <class T>
void write(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void member(JsonWriter& w, std::string_view name, const T& value) {
  w.key(name);
  write(w, value);
}

// For the members that are left out rather than written as null.
template <class T>
void member_if_present(JsonWriter& w, std::string_view name, const std::optional<T>& value) {
  if (value) member(w, name, *value);
}

void write(JsonWriter& w, const SelfStatus& self) {
  w.begin_object();
  member(w, "name", self.name);
  member(w, "ip", self.ip);
  member(w, "key", self.key);
  member(w, "tags", self.tags);
  w.end_object();
}

void write(JsonWriter& w, const PathStatus& path) {
  w.begin_object();
  switch (path.kind) {
    case PathStatus::Kind::Direct:
      member(w, "kind", std::string_view("direct"));
      member(w, "addr", path.addr);
      break;
    case PathStatus::Kind::Relay:
      member(w, "kind", std::string_view("relay"));
      member(w, "id", path.id);
      break;
    case PathStatus::Kind::None:
      member(w, "kind", std::string_view("none"));
      break;
  }
  w.end_object();
}

void write(JsonWriter& w, const PeerStatus& peer) {
  w.begin_object();
  member(w, "name", peer.name);
  member(w, "ip", peer.ip);
  member(w, "key", peer.key);
  member(w, "tags", peer.tags);
  member(w, "online", peer.online);
  member(w, "path", peer.path);
  member(w, "last_handshake_secs", peer.last_handshake_secs);
  member(w, "tx_bytes", peer.tx_bytes);
  member(w, "rx_bytes", peer.rx_bytes);
  member(w, "candidates", peer.candidates);
  w.end_object();
}

void write(JsonWriter& w, const LocalStatus& status) {
  w.begin_object();
  member(w, "updated_at", status.updated_at);
  member(w, "state", status.state);
  member(w, "self_node", status.self_node);
  member(w, "listen", status.listen);
  member(w, "home_relay", status.home_relay);
  member(w, "home_relay_transport", status.home_relay_transport);
  member(w, "netmap_version", status.netmap_version);
  member(w, "control_reachable", status.control_reachable);
  member(w, "peers", status.peers);
  member_if_present(w, "dns", status.dns);
  member(w, "policy_dropped", status.policy_dropped);
  member(w, "filter_enabled", status.filter_enabled);
  w.end_object();
}

void write(JsonWriter& w, const LocalInfo& info) {
  w.begin_object();
  member(w, "version", info.version);
  member(w, "state_dir", info.state_dir);
  member(w, "control_url", info.control_url);
  member(w, "enrolled", info.enrolled);
  member(w, "node_name", info.node_name);
  member(w, "node_ip", info.node_ip);
  member(w, "node_key", info.node_key);
  member(w, "tun", info.tun);
  member(w, "os", info.os);
  member(w, "arch", info.arch);
  w.end_object();
}

// The sign-in requests, whichever their secret.
template <SignInSecret Secret>
std::string sign_in_json(const SignInRequest<Secret>& value) {
  JsonWriter w;
  w.begin_object();
  member(w, "control_url", value.control_url);
  member(w, secret_member(Secret), value.secret);
  member(w, "hostname", value.hostname);
  member(w, "force", value.force.value_or(false));
  w.end_object();
  return w.take();
}

template <class T>
std::string encode(const T& value) {
  JsonWriter w;
  write(w, value);
  return w.take();
}

}  // namespace

std::string to_json(const LocalStatus& value) {
  return encode(value);
}
std::string to_json(const LocalInfo& value) {
  return encode(value);
}

std::string to_json(const Prefs& value) {
  JsonWriter w;
  w.begin_object();
  member(w, "want_running", value.want_running);
  member(w, "stun_servers", value.stun_servers);
  member_if_present(w, "mtu", value.mtu);
  member_if_present(w, "accept_dns", value.accept_dns);
  member_if_present(w, "filter", value.filter);
  w.end_object();
  return w.take();
}

std::string to_json(const EmailLoginStarted& value) {
  JsonWriter w;
  w.begin_object();
  member(w, "challenge_id", value.challenge_id);
  member(w, "expires_in", value.expires_in);
  w.end_object();
  return w.take();
}

std::string to_json(const LoginRequest& value) {
  return sign_in_json(value);
}

std::string to_json(const EmailLoginStartRequest& value) {
  return sign_in_json(value);
}

std::string to_json(const EmailLoginVerifyRequest& value) {
  JsonWriter w;
  w.begin_object();
  member(w, "challenge_id", value.challenge_id);
  member(w, "code", value.code);
  w.end_object();
  return w.take();
}

std::string to_json(const StatusSnapshot& value, std::size_t expected_size) {
  JsonWriter w(expected_size);
  w.begin_object();
  member(w, "socket_path", value.socket_path);
  member(w, "agent_present", value.agent_present);
  member(w, "status", value.status);
  member(w, "info", value.info);
  member(w, "error", value.error);
  w.end_object();
  return w.take();
}

}  // namespace kova
