/*
 * Turns the command line into an Options value, or into a one-line error at the first argument
 * that does not fit. parse_options makes a single pass, with small lambdas that fetch an option's
 * value from after its equals sign or from the next argument. Text is converted by parse_number,
 * parse_agent_state and parse_fail_rule, which hold no state. Whether the required socket path was
 * given is checked only after the pass, since options may come in any order.
 */
#include "options.hpp"

#include <charconv>

namespace kova::mock {
namespace {

// The limits and defaults are typed out in this text, so a change to kMaxPeers, kMaxLogBytes or
// the initial values in Options must be repeated here; 67108864 is 64 * 1024 * 1024.
constexpr std::string_view kUsage =
    R"(kovalix-mock-agent: a stand-in for the kovalix agent, for trying the companion out and
for its tests. It serves the agent's HTTP/1.1 endpoints on a Unix socket.

Usage: kovalix-mock-agent --socket PATH [options]

Options:
  --socket PATH         socket to listen on (required); a stale socket file there is removed,
                        a live one or a file of another kind is left alone and is an error
  --state STATE         initial state: needs_login (default), starting, running or stopped;
                        any state but needs_login starts enrolled (a "starting" given here stays
                        until something changes it)
  --peers N             number of simulated peers, 0 to 100000 (default 3)
  --code-file PATH      where each new e-mail sign-in code is written (it is also printed on
                        standard error)
  --log-bytes N         size of the synthetic agent log in bytes, up to 67108864 (default 4096)
  --delay MS            delay every /local/ reply by MS milliseconds
  --fail PATH=STATUS[:MESSAGE]
                        the endpoint PATH (under /local/) answers with STATUS (200 to 599) and
                        {"error": MESSAGE} (default "injected failure"); repeatable
  --chunked             send /local/ replies with Transfer-Encoding: chunked
  --close-early         send half of each /local/ reply, then close the connection
  --garbage             answer /local/ requests with bytes that are not HTTP
  -h, --help            show this text

Sign-in: the key "demo" signs in; the e-mail flow sends a six-digit code to --code-file and
standard error, and locks the challenge after 5 wrong codes. A signed-in device moves from
starting to running after about a second, or to stopped when want_running is false.

Test controls (same socket; never delayed or failed):
  POST /mock/state  {"state": "running"}      force a state; needs_login signs the device out,
                                              any other state signs it in
  POST /mock/hang   {"enabled": true|false}   while enabled every /local/ request is accepted
                                              and left without an answer; those still open are
                                              answered once it is switched off
  POST /mock/fail   {"path": "/local/status", "status": 500, "message": "boom"}
                                              make an endpoint fail; "status": 0 clears it
  POST /mock/peers  {"count": N}              change the number of simulated peers
  GET  /mock/requests                         the last 100 /local/ requests as received, a JSON
                                              array of {"method", "path", "body"}
  DELETE /mock/requests                       forget them

SIGTERM and SIGINT remove the socket file and exit with status 0.
)";

// Accepts text only if the number fills it completely: "12x" stops at the x, so end falls short
// and the result is nullopt. from_chars skips no blanks and takes no plus sign, and it refuses a
// minus for unsigned types. A value too large for Int comes back as an error code, not wrapped.
template <class Int>
std::optional<Int> parse_number(std::string_view text) {
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view usage() {
  return kUsage;
}

bool is_agent_path(std::string_view path) {
  // The closing slash is part of the test, so "/local" and "/localhost" are not agent paths. The
  // server relies on this answer to decide which requests are recorded, held back and subject to
  // its faults.
  return path.starts_with("/local/");
}

std::optional<AgentState> parse_agent_state(std::string_view text) {
  for (auto state :
       {AgentState::NeedsLogin, AgentState::Starting, AgentState::Running, AgentState::Stopped}) {
    // The accepted spellings come from to_string, so input and printed names cannot drift apart. A
    // new state must be added to the list above before it can be parsed.
    if (to_string(state) == text) return state;
  }
  return std::nullopt;
}

// Splits at the first equals sign, then at the first colon after it. "/local/status=503:db:down"
// gives the path /local/status, the status 503 and the message "db:down", so a message may hold
// further colons.
std::expected<FailRule, std::string> parse_fail_rule(std::string_view text) {
  auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    return std::unexpected("--fail takes PATH=STATUS[:MESSAGE], got \"" + std::string(text) + "\"");
  }
  FailRule rule{.path = std::string(text.substr(0, equals)), .message = "injected failure"};
  if (!is_agent_path(rule.path)) {
    return std::unexpected("--fail path must begin with /local/, got \"" + rule.path + "\"");
  }
  auto rest = text.substr(equals + 1);
  auto colon = rest.find(':');
  // Without a colon, find returns npos and substr(0, npos) yields all of rest, so "=503" needs no
  // separate case.
  auto status = parse_number<int>(rest.substr(0, colon));
  if (!status || *status < 200 || *status > 599) {
    return std::unexpected("--fail status must be a number from 200 to 599, got \"" +
                           std::string(rest.substr(0, colon)) + "\"");
  }
  rule.status = *status;
  // A colon with nothing after it sets an empty message; the default stays only when the colon is
  // left out.
  if (colon != std::string_view::npos) rule.message = std::string(rest.substr(colon + 1));
  return rule;
}

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inline_value;
    // Only the first equals sign splits, so --fail=/local/status=500 becomes --fail with the value
    // /local/status=500. Short options are not split, which leaves "-h=1" to be refused as
    // unknown.
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      inline_value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    auto flag = [&]() -> std::expected<bool, std::string> {
      if (inline_value) return std::unexpected(std::string(arg) + " takes no value");
      return true;
    };
    // Taking the next argument moves i, so an option must call this at most once. That argument is
    // used as it stands, even if it starts with dashes: in "--socket --peers" the socket path
    // becomes "--peers".
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return std::unexpected(std::string(arg) + " needs a value");
      return args[++i];
    };
    // Calls value() itself, so a branch uses either one or the other. The upper bound is
    // inclusive, and an empty value such as "--peers=" is refused by parse_number.
    auto number = [&](std::size_t max) -> std::expected<std::size_t, std::string> {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      auto parsed = parse_number<std::size_t>(*text);
      if (!parsed || *parsed > max) {
        return std::unexpected(std::string(arg) + " takes a number from 0 to " +
                               std::to_string(max) + ", got \"" + std::string(*text) + "\"");
      }
      return *parsed;
    };

    if (arg == "--help" || arg == "-h") {
      auto ok = flag();
      if (!ok) return std::unexpected(ok.error());
      // Parsing goes on after this, so a bad argument later in the line is still an error instead
      // of the help text.
      options.help = true;
    } else if (arg == "--socket") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      options.socket_path = std::string(*text);
    } else if (arg == "--state") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      auto state = parse_agent_state(*text);
      if (!state) {
        return std::unexpected("--state takes needs_login, starting, running or stopped, got \"" +
                               std::string(*text) + "\"");
      }
      options.state = *state;
    } else if (arg == "--peers") {
      auto count = number(kMaxPeers);
      if (!count) return std::unexpected(count.error());
      options.peers = *count;
    } else if (arg == "--code-file") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      options.code_file = std::string(*text);
    } else if (arg == "--delay") {
      // The ceiling is one hour in milliseconds.
      auto ms = number(3'600'000);
      if (!ms) return std::unexpected(ms.error());
      options.delay = std::chrono::milliseconds(*ms);
    } else if (arg == "--fail") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      auto rule = parse_fail_rule(*text);
      if (!rule) return std::unexpected(rule.error());
      // Rules add up in the order given, whereas a repeated --socket, --state or --peers replaces
      // the earlier value.
      options.fail.push_back(std::move(*rule));
    } else if (arg == "--log-bytes") {
      auto bytes = number(kMaxLogBytes);
      if (!bytes) return std::unexpected(bytes.error());
      options.log_bytes = *bytes;
    } else if (arg == "--chunked" || arg == "--close-early" || arg == "--garbage") {
      auto ok = flag();
      if (!ok) return std::unexpected(ok.error());
      // The enclosing condition admits just three names, so the last alternative can only be
      // --garbage.
      bool& target = arg == "--chunked"       ? options.chunked
                     : arg == "--close-early" ? options.close_early
                                              : options.garbage;
      target = true;
    } else {
      // Quotes args[i] and not arg, so the message shows the argument as typed, with any "=value"
      // part. No value was fetched on this path, so i still points at it.
      return std::unexpected("unknown option \"" + std::string(args[i]) + "\"");
    }
  }
  // An empty path covers both a missing --socket and "--socket=". A request for help is let
  // through without one.
  if (!options.help && options.socket_path.empty()) {
    return std::unexpected(std::string("--socket PATH is required"));
  }
  return options;
}

}  // namespace kova::mock
