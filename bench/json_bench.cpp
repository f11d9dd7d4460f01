// Status decode and snapshot encode for a 10,000-peer status, with the alternatives measured
// against them. Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <string>

#include "local/response_parser.hpp"
#include "local/status_decoder.hpp"
#include "records/records.hpp"

namespace {

using namespace kova;

// Builds a deterministic status: each value comes from the peer's index, so runs measure the same
// input. Remainders mix the cases. Peer 7 has 7 % 3 = 1, a relay path with id 7, and 7 % 4 = 3, so
// it is online with a handshake age of 7. Peer 12 is direct, tagged and offline.
LocalStatus make_status(std::size_t peers) {
  LocalStatus status;
  status.updated_at = 1700000000;
  status.state = AgentState::Running;
  status.self_node = SelfStatus{"this-desk", Ipv4Addr{{100, 64, 0, 1}}, NodeKey{}, {"tag:desk"}};
  status.listen = parse_socket_addr("[::]:41641");
  status.home_relay = 3;
  status.home_relay_transport = "udp";
  status.netmap_version = 99;
  status.control_reachable = true;
  for (std::size_t i = 0; i < peers; ++i) {
    PeerStatus peer;
    peer.name = "peer-" + std::to_string(i) + ".mesh.example";
    peer.ip = Ipv4Addr{{100, 64, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}};
    // The cast wraps modulo 256: for peer 10 the first byte is 310 - 256 = 54, and the next ones
    // count up from there.
    for (std::size_t b = 0; b < 32; ++b) peer.key.bytes[b] = static_cast<std::uint8_t>(i * 31 + b);
    if (i % 3 == 0) peer.tags = {"tag:server", "tag:prod"};
    peer.online = i % 4 != 0;
    switch (i % 3) {
      case 0:
        peer.path.kind = PathStatus::Kind::Direct;
        // The remainder keeps the last octet within 0 to 249, so the text parses and the optional
        // can be dereferenced.
        peer.path.addr = *parse_socket_addr("203.0.113." + std::to_string(i % 250) + ":41641");
        break;
      case 1:
        peer.path.kind = PathStatus::Kind::Relay;
        peer.path.id = static_cast<std::uint32_t>(i % 20);
        break;
      default:
        peer.path.kind = PathStatus::Kind::None;
    }
    // Offline peers keep this optional empty, which gives the encoders and decoders the case
    // without a value as well.
    if (peer.online) peer.last_handshake_secs = i % 120;
    peer.tx_bytes = i * 1234567;
    peer.rx_bytes = i * 7654321;
    // The decimal number is read as one hexadecimal group of the IPv6 address. The remainder caps
    // it at 9000, four digits, which is the most a group may hold. Peer 9999 gives 999 + 1, hence
    // 2001:db8::1000.
    peer.candidates = {
        *parse_socket_addr("192.0.2." + std::to_string(i % 250) + ":41641"),
        *parse_socket_addr("[2001:db8::" + std::to_string(i % 9000 + 1) + "]:41641")};
    status.peers.push_back(std::move(peer));
  }
  return status;
}

// The static is filled on the first call and shared afterwards, so the decoders and parsers that
// use it read identical bytes and callers may keep the reference.
const std::string& status_json() {
  static const std::string json = to_json(make_status(10000));
  return json;
}

// Call it after the timing loop, when the iteration count is final. The encoding benchmarks use it
// too, so their rate is also expressed in bytes of the status JSON, not in bytes of the text they
// write.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * status_json().size()));
  state.counters["json_bytes"] = static_cast<double>(status_json().size());
}

// The decoder in use: simdjson on-demand, strict.
void BM_DecodeStatus_SimdjsonOnDemand(benchmark::State& state) {
  for (auto _ : state) {
    auto status = decode_local_status(status_json());
    if (!status) state.SkipWithError(status.error().c_str());
    // Keeps the compiler from discarding a result nobody reads. The records are destroyed at the
    // end of each pass, so freeing them is part of the measured time.
    benchmark::DoNotOptimize(status);
  }
  set_bytes(state);
}
BENCHMARK(BM_DecodeStatus_SimdjsonOnDemand)->Unit(benchmark::kMillisecond);

// A reply body as the response parser leaves it: room for the padding after the bytes.
std::string reply_body() {
  std::string body;
  // Reserving first lets the assignment copy into a buffer that already has the slack. A string
  // constructed straight from the JSON could have capacity for its own bytes and no more.
  body.reserve(status_json().size() + kBodyPadding);
  body = status_json();
  return body;
}

// The same decoder as the app runs it: one kept parser, the body padded in place.
void BM_DecodeStatus_KeptDecoder(benchmark::State& state) {
  // Decoder and body live outside the loop, so their buffers carry over between passes. The same
  // body is decoded again each time, which requires its JSON text to be unchanged after a decode.
  StatusDecoder decoder;
  std::string body = reply_body();
  for (auto _ : state) {
    auto status = decoder.decode(body);
    if (!status) state.SkipWithError(status.error().c_str());
    benchmark::DoNotOptimize(status);
  }
  set_bytes(state);
}
BENCHMARK(BM_DecodeStatus_KeptDecoder)->Unit(benchmark::kMillisecond);

// The alternative: RapidJSON DOM (UTF-8 validated) walked into the same records. It checks no
// duplicates or unknown types, so it does a little less work than the strict decoder.
std::optional<PathStatus> rapid_path(const rapidjson::Value& v) {
  // A missing or mistyped kind, addr or id yields nullopt. Any kind other than direct or relay is
  // no error and returns the path with its defaults.
  PathStatus path;
  const auto kind = v.FindMember("kind");
  if (kind == v.MemberEnd() || !kind->value.IsString()) return std::nullopt;
  const std::string_view k(kind->value.GetString(), kind->value.GetStringLength());
  if (k == "direct") {
    path.kind = PathStatus::Kind::Direct;
    const auto addr = v.FindMember("addr");
    if (addr == v.MemberEnd() || !addr->value.IsString()) return std::nullopt;
    auto parsed = parse_socket_addr(addr->value.GetString());
    if (!parsed) return std::nullopt;
    path.addr = *parsed;
  } else if (k == "relay") {
    path.kind = PathStatus::Kind::Relay;
    const auto id = v.FindMember("id");
    // IsUint accepts 0 to 4294967295, so a negative or larger id is refused before it could be
    // narrowed.
    if (id == v.MemberEnd() || !id->value.IsUint()) return std::nullopt;
    path.id = id->value.GetUint();
  }
  return path;
}

// Parses the whole text into a DOM, then copies updated_at and the peers out of it. Other
// top-level members are parsed but not copied. It returns nullopt for malformed JSON or a top
// level that is not an object; absent fields keep their defaults.
std::optional<LocalStatus> rapid_decode(const std::string& json) {
  rapidjson::Document doc;
  // RapidJSON does not check the encoding of strings unless this flag is given.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  LocalStatus status;
  for (const auto& m : doc.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    if (name == "updated_at" && m.value.IsUint64()) status.updated_at = m.value.GetUint64();
    if (name == "peers" && m.value.IsArray()) {
      for (const auto& p : m.value.GetArray()) {
        PeerStatus peer;
        for (const auto& f : p.GetObject()) {
          const std::string_view n(f.name.GetString(), f.name.GetStringLength());
          const auto& v = f.value;
          if (n == "name") peer.name.assign(v.GetString(), v.GetStringLength());
          // An address or key that does not parse becomes a default value here, and a bad
          // candidate below is dropped; neither fails the decode.
          if (n == "ip") peer.ip = parse_ipv4(v.GetString()).value_or(Ipv4Addr{});
          if (n == "key") peer.key = NodeKey::parse(v.GetString()).value_or(NodeKey{});
          if (n == "tags") {
            for (const auto& t : v.GetArray())
              peer.tags.emplace_back(t.GetString(), t.GetStringLength());
          }
          if (n == "online") peer.online = v.GetBool();
          if (n == "path") peer.path = rapid_path(v).value_or(PathStatus{});
          // A null fails the type check and leaves the optional empty, which keeps "no handshake"
          // distinct from an age of 0.
          if (n == "last_handshake_secs" && v.IsUint64()) peer.last_handshake_secs = v.GetUint64();
          if (n == "tx_bytes") peer.tx_bytes = v.GetUint64();
          if (n == "rx_bytes") peer.rx_bytes = v.GetUint64();
          if (n == "candidates") {
            for (const auto& c : v.GetArray()) {
              if (auto a = parse_socket_addr(c.GetString())) peer.candidates.push_back(*a);
            }
          }
        }
        status.peers.push_back(std::move(peer));
      }
    }
  }
  return status;
}

// The document is created and destroyed inside rapid_decode, so parsing, walking and freeing the
// DOM all count towards each pass.
void BM_DecodeStatus_RapidJsonDom(benchmark::State& state) {
  for (auto _ : state) {
    auto status = rapid_decode(status_json());
    if (!status) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(status);
  }
  set_bytes(state);
}
BENCHMARK(BM_DecodeStatus_RapidJsonDom)->Unit(benchmark::kMillisecond);

// Parsing alone, for scale: simdjson's DOM (runtime-dispatched SIMD) and RapidJSON's DOM.
void BM_ParseOnly_SimdjsonDom(benchmark::State& state) {
  simdjson::dom::parser parser;
  // simdjson reads past the end of its input, so it needs padding there. The padded copy is made
  // once, outside the measured loop.
  const simdjson::padded_string padded(status_json());
  for (auto _ : state) {
    // The element refers to memory owned by the parser and is valid until the next parse.
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(state);
}
BENCHMARK(BM_ParseOnly_SimdjsonDom)->Unit(benchmark::kMillisecond);

// A new document per pass means its allocations are timed too, whereas the simdjson parser above
// is kept between passes.
void BM_ParseOnly_RapidJsonDom(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(status_json().data(), status_json().size());
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(state);
}
BENCHMARK(BM_ParseOnly_RapidJsonDom)->Unit(benchmark::kMillisecond);

// Encoding the snapshot handed to the page with the project's own compact writer.
void BM_EncodeSnapshot_CompactWriter(benchmark::State& state) {
  // The snapshot is built once before the loop; a pass covers encoding, allocating the text and
  // freeing it.
  const StatusSnapshot snapshot{"/var/lib/kovalix/kovalix.sock", true, make_status(10000),
                                std::nullopt, std::nullopt};
  for (auto _ : state) {
    auto json = to_json(snapshot);
    benchmark::DoNotOptimize(json);
  }
  set_bytes(state);
}
BENCHMARK(BM_EncodeSnapshot_CompactWriter)->Unit(benchmark::kMillisecond);

// The alternative: RapidJSON's Writer producing the same text.
using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passing the length avoids relying on a terminating NUL, which a string_view need not have.
void rapid_text(RapidWriter& w, std::string_view text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The writer places commas and colons itself, but relies on each key being followed by exactly one
// value and each start by its matching end.
void rapid_peer(RapidWriter& w, const PeerStatus& peer) {
  w.StartObject();
  w.Key("name");
  rapid_text(w, peer.name);
  w.Key("ip");
  rapid_text(w, to_string(peer.ip));
  w.Key("key");
  rapid_text(w, peer.key.to_string());
  w.Key("tags");
  w.StartArray();
  for (const auto& tag : peer.tags) rapid_text(w, tag);
  w.EndArray();
  w.Key("online");
  w.Bool(peer.online);
  w.Key("path");
  w.StartObject();
  w.Key("kind");
  // The kind decides which further member follows: peer 7 gives {"kind":"relay","id":7}, while a
  // peer without a path gets the kind alone.
  switch (peer.path.kind) {
    case PathStatus::Kind::Direct:
      w.String("direct");
      w.Key("addr");
      rapid_text(w, to_string(peer.path.addr));
      break;
    case PathStatus::Kind::Relay:
      w.String("relay");
      w.Key("id");
      w.Uint(peer.path.id);
      break;
    case PathStatus::Kind::None:
      w.String("none");
  }
  w.EndObject();
  w.Key("last_handshake_secs");
  if (peer.last_handshake_secs) {
    w.Uint64(*peer.last_handshake_secs);
  } else {
    // The key is already written, so an empty optional must still produce a value.
    w.Null();
  }
  w.Key("tx_bytes");
  w.Uint64(peer.tx_bytes);
  w.Key("rx_bytes");
  w.Uint64(peer.rx_bytes);
  w.Key("candidates");
  w.StartArray();
  for (const auto& c : peer.candidates) rapid_text(w, to_string(c));
  w.EndArray();
  w.EndObject();
}

void BM_EncodeSnapshot_RapidJsonWriter(benchmark::State& state) {
  const LocalStatus status = make_status(10000);
  for (auto _ : state) {
    // A fresh buffer each pass puts its growth inside the measurement.
    rapidjson::StringBuffer buffer;
    RapidWriter w(buffer);
    w.StartObject();
    w.Key("socket_path");
    w.String("/var/lib/kovalix/kovalix.sock");
    w.Key("agent_present");
    w.Bool(true);
    w.Key("status");
    w.StartObject();
    w.Key("updated_at");
    w.Uint64(status.updated_at);
    w.Key("peers");
    w.StartArray();
    for (const auto& peer : status.peers) rapid_peer(w, peer);
    w.EndArray();
    w.EndObject();
    w.Key("info");
    w.Null();
    w.Key("error");
    w.Null();
    w.EndObject();
    // Copies the text into a string that outlives the buffer; this copy is timed as well.
    std::string json(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(json);
  }
  set_bytes(state);
}
BENCHMARK(BM_EncodeSnapshot_RapidJsonWriter)->Unit(benchmark::kMillisecond);

// The budgeted path: the status reply decoded and the snapshot encoded for the page.
void BM_DecodeStatusEncodeSnapshot(benchmark::State& state) {
  // Kept across passes like the body, so the loop measures repeated refreshes with a warm decoder.
  StatusDecoder decoder;
  std::string body = reply_body();
  for (auto _ : state) {
    auto status = decoder.decode(body);
    // Moving the status hands over the peer list without copying 10,000 records. The moved-from
    // result is not read again, and the next pass decodes a new one.
    const StatusSnapshot snapshot{"/var/lib/kovalix/kovalix.sock", true, std::move(*status),
                                  std::nullopt, std::nullopt};
    auto json = to_json(snapshot);
    benchmark::DoNotOptimize(json);
  }
  set_bytes(state);
}
BENCHMARK(BM_DecodeStatusEncodeSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks registered by the BENCHMARK lines during static
// initialisation.
BENCHMARK_MAIN();
