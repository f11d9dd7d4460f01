// Compact encoders: members in the order of the records' tables, optional members as null except
// the few the tables leave out when absent. Text that is not valid UTF-8 is written with U+FFFD
// replacements so that the output is always valid JSON.
#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/record_fields.hpp"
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

// Member I of a record's table. The field is a constant here, so that its name and rules are
// folded into the code as the hand-written encoders had them, not read from the table per peer.
template <class Record, std::size_t I>
void write_member(JsonWriter& w, const Record& record) {
  static constexpr auto kField = std::get<I>(fields::Table<Record>::fields);
  const auto& value = record.*kField.member;
  if constexpr (fields::is_optional<std::remove_cvref_t<decltype(value)>> &&
                kField.has(fields::kOmittedWhenAbsent)) {
    if (!value) return;
  }
  member(w, kField.name, value);
}

// A record with a table: its members in table order, an absent optional as null unless the
// table leaves it out.
template <fields::Tabled Record>
void write(JsonWriter& w, const Record& record) {
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_member<Record, I>(w, record), ...);
  }(std::make_index_sequence<fields::count<Record>>());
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
  return encode(value);
}
std::string to_json(const EmailLoginStarted& value) {
  return encode(value);
}

std::string to_json(const LoginRequest& value) {
  return sign_in_json(value);
}

std::string to_json(const EmailLoginStartRequest& value) {
  return sign_in_json(value);
}

std::string to_json(const EmailLoginVerifyRequest& value) {
  return encode(value);
}

std::string to_json(const StatusSnapshot& value, std::size_t expected_size) {
  JsonWriter w(expected_size);
  write(w, value);
  return w.take();
}

}  // namespace kova
