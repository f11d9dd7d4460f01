// Agent records: JSON in, record or decoder description out; record in, exact compact JSON out.
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "local/status_decoder.hpp"
#include "records/text.hpp"

namespace kova {
namespace {

// Checks the agent record decoders and encoders by comparing text. The table suites send JSON
// through a decoder with outcome(), which re-encodes a good record and otherwise returns the
// error, so one expected string covers both results. Small builders supply the fixed parts of a
// status or peer document, and a row states just the members it is about. Later tests take the key
// and address parsers, the request records and the encoder's string escaping on their own.
// Expected strings are exact, so a change in member order, defaults or error wording in the
// records shows up here.
constexpr std::string_view kZeroKey = "nodekey:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
// The text of a key whose bytes are 0, 1, 2 and so on up to 31; the NodeKey test builds that key
// and compares it with this constant. Since the bytes all differ, a swapped or dropped byte
// changes the text, which the zero key could not show.
constexpr std::string_view kCountingKey = "nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// "ok <re-encoded JSON>" or "error <description>".
template <class Decode>
std::string outcome(Decode decode, std::string_view json) {
  // Decode can be a plain function or a lambda. It has to return something that tests as a bool,
  // has a string error(), and holds a record for which to_json is overloaded.
  auto decoded = decode(json);
  if (!decoded) return "error " + decoded.error();
  // Encoding the record again makes defaults visible: a member missing from the input appears here
  // with the value the decoder gave it.
  return "ok " + to_json(*decoded);
}

// Puts the required updated_at and state in front of the caller's members. The text must hold at
// least one member and no trailing comma, because a comma precedes it and the closing brace
// follows directly. It usually brings `peers`, the third required member.
std::string status(std::string_view members) {
  return R"({"updated_at":1,"state":"running",)" + std::string(members) + "}";
}

// Starts a peer with valid name, ip and key, so an error can only come from the members passed in.
// As in status(), these must not be empty, since a comma is already written before them.
std::string peer(std::string_view members) {
  return std::string(R"({"name":"p","ip":"100.64.0.2","key":")") + std::string(kZeroKey) + R"(",)" +
         std::string(members) + "}";
}

// The members a peer needs besides name, ip and key. It leaves out tags and last_handshake_secs,
// which the decoder fills with an empty list and null, as encoded_peer() expects.
constexpr std::string_view kPeerRest =
    R"("online":true,"path":{"kind":"none"},"tx_bytes":1,"rx_bytes":2,"candidates":[])";

// The encoder's output for a peer made by peer() with the traffic values of kPeerRest. Both
// arguments are pasted in as raw JSON, so tags has to be an array such as [] and path a whole
// object.
std::string encoded_peer(std::string_view tags, std::string_view path) {
  return std::string(R"({"name":"p","ip":"100.64.0.2","key":")") + std::string(kZeroKey) +
         R"(","tags":)" + std::string(tags) + R"(,"online":true,"path":)" + std::string(path) +
         R"(,"last_handshake_secs":null,"tx_bytes":1,"rx_bytes":2,"candidates":[]})";
}

// The encoder's output for a status made by status() where just `peers` is given. Missing optional
// members are written as null, except `dns`, which is left out altogether. The digit of updated_at
// is at index 14, after the 14 characters {"updated_at": and the u64_max row replaces it there, so
// a change to the start of this text must move that index too.
std::string encoded_status(std::string_view peers) {
  return R"({"updated_at":1,"state":"running","self_node":null,"listen":null,"home_relay":null,)"
         R"("home_relay_transport":null,"netmap_version":null,"control_reachable":false,"peers":)" +
         std::string(peers) + R"(,"policy_dropped":0,"filter_enabled":false})";
}

// One table row, shared by the status, prefs and info suites. The JSON and the expected text are
// owned strings because many rows join them from the builders at run time.
struct Case {
  // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
  // must be unique within its suite.
  const char* name;
  std::string json;
  std::string expected;
};

// Passed as the last argument of each instantiation, so a failing row is reported by its name and
// not by its index.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Adds nothing to the base class; it exists to give these rows a suite of their own. Both TEST_P
// bodies below run for every row.
class LocalStatusTable : public testing::TestWithParam<Case> {};
TEST_P(LocalStatusTable, Decodes) {
  EXPECT_EQ(outcome(decode_local_status, GetParam().json), GetParam().expected);
}

// The kept decoder answers exactly as a fresh one, on its first document and on the next one
// read with the same buffers, and leaves the body as it found it.
TEST_P(LocalStatusTable, KeptDecoderDecodesAlike) {
  // Declared outside the loop, so the second round meets whatever buffers and state the first one
  // left. Rows that fail to decode go through twice as well, which shows that an error does not
  // spoil the next read.
  StatusDecoder decoder;
  for (int round = 0; round < 2; ++round) {
    // A fresh copy in each round, because the decoder is handed this string itself and not a view
    // of the row's text.
    std::string body = GetParam().json;
    // outcome() passes a string_view, which the lambda ignores in order to give the decoder the
    // captured string. The body must therefore outlive the call, and it does, being declared in
    // the same round.
    const auto decode = [&decoder, &body](std::string_view) { return decoder.decode(body); };
    EXPECT_EQ(outcome(decode, body), GetParam().expected) << "round " << round;
    // Compared after decoding, on success and on failure alike, so that bytes written into the
    // body during the read must have been undone by now.
    EXPECT_EQ(body, GetParam().json);
  }
}

// Errors carry the way to the value: `peers[0]: path: addr:` is read from the outside in. A
// missing or duplicate member is reported under the object that holds it, a bad value under its
// own name. The path rows fix that `kind` decides which members count, wherever it stands: a relay
// needs `id` and ignores a numeric `addr`, while a direct path refuses an address without a port.
// Integer rows sit on the edge, as with home_relay, where 4294967296 is one above the largest
// 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Records, LocalStatusTable,
    testing::Values(
        Case{"minimal", status(R"("peers":[])"), "ok " + encoded_status("[]")},
        Case{"white_space_around", " \n\t" + status(R"("peers":[])") + "\r\n ",
             "ok " + encoded_status("[]")},
        Case{"members_in_any_order", R"({"peers":[],"state":"running","updated_at":1})",
             "ok " + encoded_status("[]")},
        Case{"unknown_members_ignored",
             status(R"("peers":[],"future":{"a":[1,{"b":null}],"c":"d"},"x":-1.5e3)"),
             "ok " + encoded_status("[]")},
        Case{"missing_peers", R"({"updated_at":1,"state":"running"})",
             "error missing member `peers`"},
        Case{"null_peers", status(R"("peers":null)"), "error peers: expected an array"},
        Case{"state_in_capitals", R"({"updated_at":1,"state":"RUNNING","peers":[]})",
             "error state: unknown agent state"},
        Case{"state_unknown", R"({"updated_at":1,"state":"paused","peers":[]})",
             "error state: unknown agent state"},
        Case{"duplicate_member", status(R"("peers":[],"state":"stopped")"),
             "error duplicate member `state`"},
        Case{"negative_integer", R"({"updated_at":-1,"state":"running","peers":[]})",
             "error updated_at: expected an unsigned integer"},
        Case{"fraction", R"({"updated_at":1.0,"state":"running","peers":[]})",
             "error updated_at: expected an unsigned integer"},
        Case{"exponent", R"({"updated_at":1e2,"state":"running","peers":[]})",
             "error updated_at: expected an unsigned integer"},
        Case{"integer_as_string", R"({"updated_at":"1","state":"running","peers":[]})",
             "error updated_at: expected an unsigned integer"},
        Case{"u64_max", R"({"updated_at":18446744073709551615,"state":"running","peers":[]})",
             "ok " + encoded_status("[]").replace(14, 1, "18446744073709551615")},
        Case{"above_u64", R"({"updated_at":18446744073709551616,"state":"running","peers":[]})",
             "error updated_at: number out of range"},
        Case{"unknown_numbers_of_any_size",
             status(R"("peers":[],"x":100000000000000000000,"y":[-1e999999,18446744073709551616])"),
             "ok " + encoded_status("[]")},
        Case{"u32_above_range", status(R"("peers":[],"home_relay":4294967296)"),
             "error home_relay: number out of range"},
        Case{"optional_null", status(R"("peers":[],"home_relay":null,"self_node":null,"dns":null)"),
             "ok " + encoded_status("[]")},
        Case{"default_rejects_null", status(R"("peers":[],"control_reachable":null)"),
             "error control_reachable: expected a boolean"},
        Case{"trailing_content", status(R"("peers":[])") + " {}",
             "error trailing content after the JSON value"},
        Case{"trailing_brace", status(R"("peers":[])") + "}",
             "error trailing content after the JSON value"},
        Case{"not_an_object", R"([1,2])", "error expected an object"},
        Case{"empty_body", "", "error Empty: no JSON found"},
        Case{"invalid_utf8", status("\"peers\":[],\"dns\":\"\xc3\x28\""), "error invalid UTF-8"},
        Case{"lone_surrogate_escape", status(R"("peers":[],"dns":"\ud800")"),
             "error dns: Problem while parsing a string"},
        Case{"broken_unknown_member", status(R"("peers":[],"x":[1,,2])"),
             "error The JSON document has an improper structure: missing or superfluous commas, "
             "braces, missing keys, etc."},
        Case{"escaped_member_name", R"({"upd\u0061ted_at":1,"state":"running","peers":[]})",
             "ok " + encoded_status("[]")},
        Case{"peer_without_tags", status(R"("peers":[)" + peer(kPeerRest) + "]"),
             "ok " + encoded_status("[" + encoded_peer("[]", R"({"kind":"none"})") + "]")},
        Case{
            "peer_without_candidates",
            status(R"("peers":[)" +
                   peer(R"("online":true,"path":{"kind":"none"},"tx_bytes":1,"rx_bytes":2)") + "]"),
            "error peers[0]: missing member `candidates`"},
        Case{"peer_without_path",
             status(R"("peers":[)" +
                    peer(R"("online":true,"tx_bytes":1,"rx_bytes":2,"candidates":[])") + "]"),
             "error peers[0]: missing member `path`"},
        Case{"path_kind_last",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"addr":"1.2.3.4:41641","kind":"direct"},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "ok " + encoded_status(
                         "[" + encoded_peer("[]", R"({"kind":"direct","addr":"1.2.3.4:41641"})") +
                         "]")},
        Case{"relay_without_id",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"kind":"relay","addr":"x"},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "error peers[0]: path: missing member `id`"},
        Case{"none_with_extra_members",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"id":3,"kind":"none","addr":[1]},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "ok " + encoded_status("[" + encoded_peer("[]", R"({"kind":"none"})") + "]")},
        Case{"relay_ignores_bad_addr",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"addr":5,"kind":"relay","id":9},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "ok " + encoded_status("[" + encoded_peer("[]", R"({"kind":"relay","id":9})") + "]")},
        Case{"direct_with_bad_addr",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"kind":"direct","addr":"1.2.3.4"},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "error peers[0]: path: addr: invalid socket address"},
        Case{"path_without_kind",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"id":1},"tx_bytes":1,"rx_bytes":2,)"
                         R"("candidates":[])") +
                    "]"),
             "error peers[0]: path: missing member `kind`"},
        Case{"path_kind_twice",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"kind":"none","kind":"none"},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "error peers[0]: path: duplicate member `kind`"},
        Case{"path_kind_unknown",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"kind":"Direct"},)"
                         R"("tx_bytes":1,"rx_bytes":2,"candidates":[])") +
                    "]"),
             "error peers[0]: path: kind: unknown path kind"},
        Case{"candidate_not_an_address",
             status(R"("peers":[)" +
                    peer(R"("online":true,"path":{"kind":"none"},"tx_bytes":1,"rx_bytes":2,)"
                         R"("candidates":["1.2.3.4:1","nowhere"])") +
                    "]"),
             "error peers[0]: candidates[1]: invalid socket address"},
        Case{"peer_ip_as_number",
             status(R"("peers":[{"name":"p","ip":1684275202,"key":")" + std::string(kZeroKey) +
                    R"(",)" + std::string(kPeerRest) + "}]"),
             "error peers[0]: ip: expected a string"},
        Case{"peer_ip_leading_zero",
             status(R"("peers":[{"name":"p","ip":"100.064.0.2","key":")" + std::string(kZeroKey) +
                    R"(",)" + std::string(kPeerRest) + "}]"),
             "error peers[0]: ip: invalid IPv4 address"},
        Case{"peer_key_without_prefix",
             status(R"("peers":[{"name":"p","ip":"100.64.0.2","key":"AAAA",)" +
                    std::string(kPeerRest) + "}]"),
             "error peers[0]: key: missing `nodekey:` prefix"},
        Case{"self_key_too_short",
             status(R"("peers":[],"self_node":{"name":"me","ip":"100.64.0.1",)"
                    R"("key":"nodekey:AAAAAAAAAAAAAAAAAAAAAA=="})"),
             "error self_node: key: wrong length: expected 32 bytes, got 16"},
        Case{"peer_twice_the_same_member",
             status(R"("peers":[)" + peer(std::string(kPeerRest) + R"(,"rx_bytes":3)") + "]"),
             "error peers[0]: duplicate member `rx_bytes`"},
        Case{"deep_unknown_nesting",
             status(R"("peers":[],"x":)" + std::string(200, '[') + std::string(200, ']')),
             "error nesting too deep"}),
    case_name);

// Every member given: decoded and encoded again, the text is unchanged.
TEST(LocalStatus, FullStatusRoundTrips) {
  // The text has to be in the encoder's own form, or the round trip fails: its member order, no
  // white space, addresses in canonical text. Peer b spells out a null last_handshake_secs because
  // the encoder writes it, and its relay id 4294967295 is the largest 32-bit value.
  const std::string json =
      std::string(R"({"updated_at":1700000000,"state":"running","self_node":{"name":"me",)") +
      R"("ip":"100.64.0.1","key":")" + std::string(kCountingKey) +
      R"(","tags":["tag:desk"]},"listen":"[fe80::1%eth0]:41641","home_relay":7,)"
      R"("home_relay_transport":"udp","netmap_version":42,"control_reachable":true,"peers":[)"
      R"({"name":"a","ip":"100.64.0.2","key":")" +
      std::string(kZeroKey) +
      R"(","tags":[],"online":true,"path":{"kind":"direct","addr":"[2001:db8::1]:5"},)"
      R"("last_handshake_secs":3,"tx_bytes":10,"rx_bytes":20,"candidates":["192.0.2.1:41641",)"
      R"("[::ffff:192.0.2.1]:1","[fe80::2%2]:41641"]},{"name":"b","ip":"100.64.0.3","key":")" +
      std::string(kZeroKey) +
      R"(","tags":["x","y"],"online":false,"path":{"kind":"relay","id":4294967295},)"
      R"("last_handshake_secs":null,"tx_bytes":0,"rx_bytes":0,"candidates":[]}],)"
      R"("dns":"magic","policy_dropped":5,"filter_enabled":true})";
  EXPECT_EQ(outcome(decode_local_status, json), "ok " + json);
}

// A separate suite because the decoder is named in the test body; rows of another record type
// cannot share it.
class PrefsTable : public testing::TestWithParam<Case> {};
TEST_P(PrefsTable, Decodes) {
  EXPECT_EQ(outcome(decode_prefs, GetParam().json), GetParam().expected);
}
// Null is judged member by member: for `mtu` it means absent, while want_running and stun_servers
// refuse it even though both have defaults (true and an empty list). Unset mtu, accept_dns and
// filter are left out of the output, unlike the nulls of a status. The row `all` gives its members
// in another order to show that the output order is fixed.
INSTANTIATE_TEST_SUITE_P(
    Records, PrefsTable,
    testing::Values(
        Case{"empty", "{}", R"(ok {"want_running":true,"stun_servers":[]})"},
        Case{
            "all",
            R"({"filter":true,"accept_dns":false,"mtu":1280,"stun_servers":["a:1"],"want_running":false})",
            R"(ok {"want_running":false,"stun_servers":["a:1"],"mtu":1280,"accept_dns":false,"filter":true})"},
        Case{"mtu_above_u16", R"({"mtu":70000})", "error mtu: number out of range"},
        Case{"mtu_u16_max", R"({"mtu":65535})",
             R"(ok {"want_running":true,"stun_servers":[],"mtu":65535})"},
        Case{"mtu_null", R"({"mtu":null})", R"(ok {"want_running":true,"stun_servers":[]})"},
        Case{"want_running_null", R"({"want_running":null})",
             "error want_running: expected a boolean"},
        Case{"stun_servers_null", R"({"stun_servers":null})",
             "error stun_servers: expected an array"},
        Case{"stun_server_not_text", R"({"stun_servers":["a:1",2]})",
             "error stun_servers[1]: expected a string"},
        Case{"twice", R"({"mtu":1,"mtu":1})", "error duplicate member `mtu`"}),
    case_name);

// Takes its rows through decode_local_info, again with a suite of its own.
class InfoTable : public testing::TestWithParam<Case> {};
TEST_P(InfoTable, Decodes) {
  EXPECT_EQ(outcome(decode_local_info, GetParam().json), GetParam().expected);
}
// Holds just the required members. It is a std::string so that the bad_node_key row can cut off
// the closing brace and append one more member; it must therefore keep ending in a single brace.
const std::string kInfoMinimal =
    R"({"version":"1.2.3","state_dir":"/var/lib/kovalix","enrolled":false,"tun":true,"os":"linux","arch":"x86_64"})";
// In the row `minimal` the four missing members control_url, node_name, node_ip and node_key come
// back as null, each in its fixed place. The row bad_node_key has the prefix with nothing after
// it, which is valid base64 for zero bytes and so fails on the length.
INSTANTIATE_TEST_SUITE_P(
    Records, InfoTable,
    testing::Values(
        Case{
            "minimal", kInfoMinimal,
            R"(ok {"version":"1.2.3","state_dir":"/var/lib/kovalix","control_url":null,"enrolled":false,)"
            R"("node_name":null,"node_ip":null,"node_key":null,"tun":true,"os":"linux","arch":"x86_64"})"},
        Case{
            "full",
            R"({"version":"1","state_dir":"/s","control_url":"https://c","enrolled":true,"node_name":"n",)"
            R"("node_ip":"100.64.0.1","node_key":")" +
                std::string(kCountingKey) + R"(","tun":false,"os":"linux","arch":"aarch64"})",
            R"(ok {"version":"1","state_dir":"/s","control_url":"https://c","enrolled":true,"node_name":"n",)"
            R"("node_ip":"100.64.0.1","node_key":")" +
                std::string(kCountingKey) + R"(","tun":false,"os":"linux","arch":"aarch64"})"},
        Case{"missing_tun",
             R"({"version":"1","state_dir":"/s","enrolled":true,"os":"linux","arch":"x"})",
             "error missing member `tun`"},
        Case{"bad_node_key",
             kInfoMinimal.substr(0, kInfoMinimal.size() - 1) + R"(,"node_key":"nodekey:")" + "}",
             "error node_key: wrong length: expected 32 bytes, got 0"}),
    case_name);

// Here expires_in may be missing and then counts as 0, but a null is refused; challenge_id has no
// default.
TEST(EmailLoginStarted, Decodes) {
  EXPECT_EQ(outcome(decode_email_login_started, R"({"challenge_id":"abc"})"),
            R"(ok {"challenge_id":"abc","expires_in":0})");
  // Also covers members in another order and an unknown member, both accepted without a trace in
  // the output.
  EXPECT_EQ(outcome(decode_email_login_started, R"({"expires_in":600,"challenge_id":"abc","x":1})"),
            R"(ok {"challenge_id":"abc","expires_in":600})");
  EXPECT_EQ(outcome(decode_email_login_started, R"({"expires_in":600})"),
            "error missing member `challenge_id`");
  EXPECT_EQ(outcome(decode_email_login_started, R"({"challenge_id":"a","expires_in":null})"),
            "error expires_in: expected an unsigned integer");
}

TEST(LocalError, Decodes) {
  // value() throws if decoding failed, so a refusal fails the test here and no empty result is
  // read. The unknown `code` is skipped.
  EXPECT_EQ(decode_local_error(R"({"code":7,"error":"nope"})").value().error, "nope");
  // A null is not taken as an empty message: the decoder wants a string.
  EXPECT_FALSE(decode_local_error(R"({"error":null})"));
  EXPECT_FALSE(decode_local_error("nope"));
}

// The prefix is checked first and is case sensitive, then the base64, then the length: a malformed
// text that is also too short is reported as invalid base64.
TEST(NodeKey, Parse) {
  struct KeyCase {
    std::string text;
    std::string expected;  // canonical text, or the error
  };
  // A key of 32 bytes is ten groups of three and two bytes left over, so its base64 has 44
  // characters with one `=` at the end. The last three characters carry 18 bits for 16 bits of
  // data, and the two spare bits must be zero: the final `8` is 60, binary 111100, and passes,
  // while `9` is 61, binary 111101, and is refused. Without this rule several texts would name the
  // same key.
  const KeyCase cases[] = {
      {std::string(kCountingKey), std::string(kCountingKey)},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "missing `nodekey:` prefix"},
      {"NODEKEY:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "missing `nodekey:` prefix"},
      {"Nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "missing `nodekey:` prefix"},
      {"", "missing `nodekey:` prefix"},
      {"nodekey:", "wrong length: expected 32 bytes, got 0"},
      {"nodekey:AAAAAAAAAAAAAAAAAAAAAA==", "wrong length: expected 32 bytes, got 16"},
      {"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gIQ==",
       "wrong length: expected 32 bytes, got 34"},
      {"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "invalid base64"},   // no padding
      {"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", "invalid base64"},  // bits left
      {"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8==", "invalid base64"},
      {"nodekey:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdH-8=", "invalid base64"},  // URL alphabet
      {"nodekey: AECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "invalid base64"},
      {"nodekey:AAEC=wQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "invalid base64"},
      {"nodekey:AAAAAAAAAAAAAAAAAAAAAA=A", "invalid base64"},
  };
  for (const auto& c : cases) {
    const auto key = NodeKey::parse(c.text);
    EXPECT_EQ(key ? key->to_string() : key.error(), c.expected) << c.text;
  }
  NodeKey counting;
  // Sets every one of the 32 bytes before the key is printed, so nothing depends on what the
  // declaration left in them.
  for (std::size_t i = 0; i < 32; ++i) counting.bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(counting.to_string(), kCountingKey);
  // The braces value-initialize the key, which makes a default key print as 32 zero bytes.
  EXPECT_EQ(NodeKey{}.to_string(), kZeroKey);
}

// Exactly four decimal parts from 0 to 255, with no sign, space, port or leading zero. A lone 0 is
// fine, but 00 and 01 are not.
TEST(Ipv4Addr, Parse) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1.2.3.4", true},     {"0.0.0.0", true},    {"255.255.255.255", true},
      {"100.64.0.10", true}, {"01.2.3.4", false},  {"1.2.3.00", false},
      {"256.1.1.1", false},  {"1.2.3", false},     {"1.2.3.4.5", false},
      {"1..2.3", false},     {"1.2.3.4 ", false},  {" 1.2.3.4", false},
      {"+1.2.3.4", false},   {"1.2.3.-4", false},  {"", false},
      {"1.2.3.1000", false}, {"0x1.2.3.4", false}, {"1.2.3.4:80", false},
  };
  for (const auto& [text, valid] : cases) {
    const auto ip = parse_ipv4(text);
    EXPECT_EQ(ip.has_value(), valid) << text;
    if (ip) {
      // With leading zeros refused, an address has just one accepted spelling, so printing it must
      // give back the input itself.
      EXPECT_EQ(to_string(*ip), text);
    }
  }
}

// Parsing is looser than printing: several spellings are read and one is written. Port 0080
// becomes 80, though a leading zero inside the IPv4 part is still refused.
TEST(SocketAddr, ParseAndCanonicalText) {
  // An empty second string means the text must be refused; no accepted address prints as nothing,
  // so the two cannot be confused. For zero runs, 2001:db8:0:1:0:0:0:1 has one of length one and
  // one of length three, and the longer becomes `::`. The zone starts after the first percent
  // sign, so `a%b` is a zone, and it must not be empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.2.3.4:80", "1.2.3.4:80"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"1.2.3.4:65535", "1.2.3.4:65535"},
      {"1.2.3.4:0080", "1.2.3.4:80"},
      {"[::1]:41641", "[::1]:41641"},
      {"[::]:1", "[::]:1"},
      {"[2001:DB8:0:0:0:0:0:1]:5", "[2001:db8::1]:5"},
      {"[2001:0db8::0001]:5", "[2001:db8::1]:5"},
      {"[2001:db8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1"},  // first of equal runs
      {"[2001:db8:0:1:0:0:0:1]:1", "[2001:db8:0:1::1]:1"},    // the longest run
      {"[1:0:1:0:1:0:1:0]:1", "[1:0:1:0:1:0:1:0]:1"},         // single zeros stay
      {"[::ffff:192.0.2.1]:7", "[::ffff:192.0.2.1]:7"},
      {"[::ffff:c000:0201]:7", "[::ffff:192.0.2.1]:7"},
      {"[::192.0.2.1]:7", "[::c000:201]:7"},  // the deprecated compatible form is plain hex
      {"[64:ff9b::192.0.2.33]:1", "[64:ff9b::c000:221]:1"},
      {"[fe80:0:0:0:1:0:0:0]:1", "[fe80::1:0:0:0]:1"},  // equal runs: the first
      {"1.2.3.4:65536", ""},
      {"1.2.3.4:", ""},
      {"1.2.3.4:+1", ""},
      {"1.2.3.4", ""},
      {"01.2.3.4:1", ""},
      {"::1:80", ""},
      {"[::1]", ""},
      {"[::1]:", ""},
      {"[::1]80", ""},
      {"[fe80::1%eth0]:41641", "[fe80::1%eth0]:41641"},  // zones are kept as they came
      {"[FE80:0::1%2]:41641", "[fe80::1%2]:41641"},
      {"[fe80::1%eth0.100:x]:1", "[fe80::1%eth0.100:x]:1"},
      {"[fe80::1%]:1", ""},
      {"[fe80::1%eth0]]:1", ""},
      {"[%eth0]:1", ""},
      {"[fe80::1%a%b]:1", "[fe80::1%a%b]:1"},
      {"[1.2.3.4]:1", ""},
      {"[::1]:1:2", ""},
      {"host:80", ""},
  };
  for (const auto& [text, canonical] : cases) {
    const auto addr = parse_socket_addr(text);
    EXPECT_EQ(addr ? to_string(*addr) : "", canonical) << text;
  }
}

// The agent's side of the sign-in requests (the mock agent reads them): what the companion
// encodes decodes back, hostname and force may be absent or null, the rest is strict.
TEST(RequestRecords, DecodeWhatIsEncoded) {
  const LoginRequest login{"https://c", "key-1", "desk", true};
  // An expected equals a plain record only if it holds a value and the values match, so a decoding
  // error fails the comparison as well.
  EXPECT_EQ(decode_login_request(to_json(login)), login);
  // Takes the other branch of the optional members: the missing hostname is encoded as null and
  // has to come back as missing, not as an empty string.
  const EmailLoginStartRequest start{"https://c", "a@b.c", std::nullopt, false};
  EXPECT_EQ(decode_email_login_start_request(to_json(start)), start);
  const EmailLoginVerifyRequest verify{"ch", "123456"};
  EXPECT_EQ(decode_email_login_verify_request(to_json(verify)), verify);

  // The unknown member is 2^64, one more than 64 bits hold, and must not disturb the read. The
  // parentheses around the expected record are needed because the macro would split its arguments
  // at the commas inside the braces.
  EXPECT_EQ(decode_login_request(R"({"control_url":"u","auth_key":"k","x":18446744073709551616})"),
            (LoginRequest{"u", "k", std::nullopt, false}));
  EXPECT_EQ(decode_login_request(R"({"control_url":"u","auth_key":"k","force":null})"),
            (LoginRequest{"u", "k", std::nullopt, false}));
  // Hides the outer Case within this test. Views are enough here, since the rows below are string
  // literals.
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // Each element names its type, so that the braced list can be deduced as a list of Case; the
  // list lives until the loop ends.
  for (const auto& [json, error] : {
           Case{R"({"control_url":"u"})", "missing member `auth_key`"},
           Case{R"({"control_url":"u","auth_key":"k","auth_key":"j"})",
                "duplicate member `auth_key`"},
           Case{R"({"control_url":"u","auth_key":"k","force":1})", "force: expected a boolean"},
           Case{R"({"control_url":"u","auth_key":"k","hostname":[]})",
                "hostname: expected a string"},
           Case{R"(["u"])", "expected an object"},
       }) {
    // Comparing with std::unexpected is true only if decoding failed with exactly this text, so an
    // accepted request fails too.
    EXPECT_EQ(decode_login_request(json), std::unexpected(std::string(error))) << json;
  }
  EXPECT_EQ(decode_email_login_verify_request(R"({"challenge_id":"c"})"),
            std::unexpected(std::string("missing member `code`")));
}

TEST(Encoding, RequestRecords) {
  // A missing hostname is written as null and a false force is still written, so the agent
  // receives the same four members whatever the user chose.
  EXPECT_EQ(to_json(LoginRequest{"https://c", "key-1", std::nullopt, false}),
            R"({"control_url":"https://c","auth_key":"key-1","hostname":null,"force":false})");
  EXPECT_EQ(to_json(LoginRequest{"https://c", "k", "desk", true}),
            R"({"control_url":"https://c","auth_key":"k","hostname":"desk","force":true})");
  EXPECT_EQ(to_json(EmailLoginStartRequest{"https://c", "a@b.c", "desk", false}),
            R"({"control_url":"https://c","email":"a@b.c","hostname":"desk","force":false})");
  EXPECT_EQ(to_json(EmailLoginVerifyRequest{"ch", "123456"}),
            R"({"challenge_id":"ch","code":"123456"})");
}

TEST(Encoding, StatusSnapshot) {
  // Without an agent, status and info are null and the error is filled in; the five members are
  // written in any case.
  StatusSnapshot absent{"/run/k.sock", false, std::nullopt, std::nullopt,
                        "agent socket not found at /run/k.sock"};
  EXPECT_EQ(to_json(absent),
            R"({"socket_path":"/run/k.sock","agent_present":false,"status":null,"info":null,)"
            R"("error":"agent socket not found at /run/k.sock"})");
  StatusSnapshot present{"/s", true, LocalStatus{}, std::nullopt, std::nullopt};
  // These two values match the ones fixed in encoded_status(); the rest of the status keeps its
  // defaults, which must agree with that text.
  present.status->updated_at = 1;
  present.status->state = AgentState::Running;
  EXPECT_EQ(to_json(present), R"({"socket_path":"/s","agent_present":true,"status":)" +
                                  encoded_status("[]") + R"(,"info":null,"error":null})");
}

TEST(Encoding, TextIsAlwaysValidJson) {
  EXPECT_EQ(json_string("plain"), R"("plain")");
  EXPECT_EQ(json_string("q\"b\\s/\n\t\x01"), R"("q\"b\\s/\n\t\u0001")");
  // The length is given because a view made from the literal alone would end before the zero byte.
  // The four bytes are n, u, l and the zero.
  EXPECT_EQ(json_string(std::string_view("nul\0", 4)), R"("nul\u0000")");
  // The literal is split after \xff because `bad` consists of hex digits and would otherwise be
  // read as part of the escape. The lone byte and the cut-off three-byte sequence at the end each
  // become one U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(json_string("\xff"
                        "bad \xe2\x82"),
            "\"\xEF\xBF\xBD"
            "bad \xEF\xBF\xBD\"");
  EXPECT_EQ(json_string("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"");
  LocalInfo info;
  info.version = "bad\xff";
  // Shows that a record's members get the same repair as json_string(). Checking the start is
  // enough, because version is the first member written.
  EXPECT_TRUE(to_json(info).starts_with("{\"version\":\"bad\xEF\xBF\xBD\","));
}

}  // namespace
}  // namespace kova
