/*
 * Simulates the agent's local endpoints in memory, answering a parsed request with a reply and
 * touching no real network. A request goes through handle, which takes the lock, brings the
 * simulated lifecycle up to date, and lets route_locked pick an injected failure, an error or an
 * endpoint. Endpoints either return a finished reply or a function that builds a large one once
 * the lock is released. Sign-in by key and by e-mail code both end in enroll_locked, so they start
 * the same lifecycle. Throughout, enrollment_ is empty exactly when the state is NeedsLogin, and
 * code that changes one has to keep the other in step.
 */
#include "agent.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "records/escape.hpp"
#include "records/json_reader.hpp"
#include "records/text.hpp"
#include "simulation.hpp"

namespace kova::mock {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kVersion = "0.0.0-mock";
constexpr std::string_view kDefaultControlUrl = "https://control.kovalix.test";
constexpr std::string_view kDemoAuthKey = "demo";
// Measured between requests, not by a timer: settle_locked compares it with the clock when the
// next request comes in.
constexpr auto kStartingTime = 1s;
constexpr auto kChallengeLifetime = 600s;
// The fifth wrong code is still answered 401. From the sixth attempt on the challenge answers 429,
// even to the right code.
constexpr int kMaxWrongCodes = 5;
// Bounds memory when sign-ins are started and never finished; email_start_locked drops an old
// challenge to make room for a new one.
constexpr std::size_t kMaxChallenges = 64;
constexpr std::size_t kKeptRequests = 100;

struct Route {
  std::string_view path;
  std::string_view methods;  // as in an Allow header
};

// A path needs both an entry here, for the 404 and 405 answers, and a branch in route_locked. The
// last branch there is unconditional, so an entry without its own branch would be answered as
// /mock/requests.
constexpr std::array kRoutes = {
    Route{"/local/status", "GET"},
    Route{"/local/info", "GET"},
    Route{"/local/logs", "GET"},
    Route{"/local/prefs", "GET, PUT"},
    Route{"/local/login", "POST"},
    Route{"/local/login/email/start", "POST"},
    Route{"/local/login/email/verify", "POST"},
    Route{"/local/logout", "POST"},
    Route{"/mock/state", "POST"},
    Route{"/mock/hang", "POST"},
    Route{"/mock/fail", "POST"},
    Route{"/mock/peers", "POST"},
    Route{"/mock/requests", "GET, DELETE"},
};

// Compares whole names, split at ", ", so a method that is only part of a listed one does not
// match. With "GET, PUT" and PUT, the first pass compares "GET", the second starts at offset 5 and
// compares "PUT". The separator must be exactly a comma and one space.
bool allows(std::string_view methods, std::string_view method) {
  while (!methods.empty()) {
    auto comma = methods.find(", ");
    if (methods.substr(0, comma) == method) return true;
    methods = comma == std::string_view::npos ? std::string_view{} : methods.substr(comma + 2);
  }
  return false;
}

Reply bad_body(const std::string& message) {
  return error_reply(400, message);
}

Reply ok_reply() {
  return json_reply(200, "{\"ok\":true}");
}

std::string machine_arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

// Wall-clock time, for values shown to clients. Durations and expiries use the steady Clock
// instead, so setting the system time does not shift them.
std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A host name counts only when it has something in it; the companion sends null otherwise.
std::optional<std::string> usable_hostname(std::optional<std::string> hostname) {
  if (hostname && hostname->empty()) return std::nullopt;
  return hostname;
}

// Asks only for something on both sides of the first '@': "a@b" passes, "@b" and "a@" do not.
bool plausible_email(std::string_view email) {
  auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < email.size();
}

// A control request's body: one object read by the agent link's JSON reader, members as given.
template <std::size_t N, class OnMember>
std::expected<void, std::string> read_body(std::string_view body, const json::Members<N>& members,
                                           OnMember on_member) {
  return json::read_document(
      body, [&](json::sj::object& object) -> std::expected<void, std::string> {
        // for_each_member yields a value only on failure, so its sense is turned round here to fit
        // the expected that read_document wants.
        if (auto failure = json::for_each_member(object, members, on_member)) {
          return std::unexpected(std::move(*failure));
        }
        return {};
      });
}

}  // namespace

// A starting state other than NeedsLogin implies a device that has already signed in, so an
// enrollment is made up for it. auto_advance_ keeps its default of false, so an agent launched as
// Starting stays there until something else changes its state.
MockAgent::MockAgent(const Options& options, std::string state_dir, std::string default_name)
    : state_dir_(std::move(state_dir)),
      default_name_(std::move(default_name)),
      code_file_(options.code_file),
      log_(synthetic_log(options.log_bytes, unix_now())),
      started_(Clock::now()),
      state_(options.state),
      peer_count_(options.peers),
      random_(std::random_device{}()) {
  for (const auto& rule : options.fail) fail_.insert_or_assign(rule.path, rule);
  if (state_ != AgentState::NeedsLogin) {
    enrollment_ = Enrollment{std::string(kDefaultControlUrl), default_name_};
    // Keeps the preference in agreement with the state: only Stopped means the network is not
    // wanted.
    prefs_.want_running = state_ != AgentState::Stopped;
  }
}

// Takes the lock on its own, apart from handle, and keeps the newest 100 requests, dropping the
// oldest one first.
void MockAgent::note_request(const Request& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (requests_.size() > kKeptRequests) requests_.pop_front();
}

bool MockAgent::hanging() const {
  std::lock_guard lock(mutex_);
  return hang_;
}

Reply MockAgent::handle(const Request& request) {
  std::optional<CodeNotice> notice;
  Routed routed;
  {
    // The lock covers settling and routing only. What follows the block runs without it, so it may
    // use just the notice, the routed value and members that are const.
    std::lock_guard lock(mutex_);
    // Must come before routing, so that the endpoint sees a Starting state that is due to have
    // become Running.
    settle_locked(Clock::now());
    routed = route_locked(request, notice);
  }
  auto reply = std::holds_alternative<Deferred>(routed) ? std::get<Deferred>(routed)()
                                                        : std::get<Reply>(std::move(routed));
  // The code reaches its file before the reply that announces the challenge is sent.
  if (notice) announce_code(*notice);
  return reply;
}

// Fills `notice` only when a new e-mail challenge was made; the caller announces it after
// unlocking.
MockAgent::Routed MockAgent::route_locked(const Request& request,
                                          std::optional<CodeNotice>& notice) {
  auto path = request.path();
  // Injected failures are looked up before the route and method checks, so a rule answers for its
  // path whatever the method is. The path has no query string, so "/local/logs?x=1" meets the rule
  // for "/local/logs".
  if (auto rule = fail_.find(path); rule != fail_.end()) {
    return error_reply(rule->second.status, rule->second.message);
  }
  const Route* route = nullptr;
  for (const auto& candidate : kRoutes) {
    if (candidate.path == path) route = &candidate;
  }
  if (route == nullptr) return error_reply(404, "not found");
  if (!allows(route->methods, request.method)) {
    auto reply = error_reply(405, "method not allowed");
    reply.allow = std::string(route->methods);
    return reply;
  }

  const auto& method = request.method;
  if (path == "/local/status") return status_locked();
  if (path == "/local/info") return json_reply(200, to_json(info_locked()));
  // Reading log_ without the lock is possible because it is const and set in the constructor.
  if (path == "/local/logs") return Deferred([this] { return text_reply(log_); });
  if (path == "/local/prefs") {
    return method == "GET" ? json_reply(200, to_json(prefs_)) : prefs_locked(request);
  }
  if (path == "/local/login") return login_locked(request);
  if (path == "/local/login/email/start") return email_start_locked(request, notice);
  if (path == "/local/login/email/verify") return email_verify_locked(request);
  if (path == "/local/logout") return logout_locked();
  if (path == "/mock/state") return control_state_locked(request);
  if (path == "/mock/hang") return control_hang_locked(request);
  if (path == "/mock/fail") return control_fail_locked(request);
  if (path == "/mock/peers") return control_peers_locked(request);
  return control_requests_locked(request);
}

// Moves Starting to Running once a second has passed, but only when auto_advance_ is set; a state
// forced through /mock/state clears that flag and so stays put.
void MockAgent::settle_locked(Clock::time_point now) {
  if (state_ == AgentState::Starting && auto_advance_ && now - starting_since_ >= kStartingTime) {
    state_ = AgentState::Running;
  }
}

void MockAgent::start_network_locked(bool auto_advance) {
  // The preference outlives a sign-out, so signing in with want_running false ends in Stopped and
  // not in Starting.
  if (!prefs_.want_running) {
    state_ = AgentState::Stopped;
    return;
  }
  state_ = AgentState::Starting;
  auto_advance_ = auto_advance;
  starting_since_ = Clock::now();
}

// Replaces any earlier enrollment, so callers check for one and for the force flag first. The new
// enrollment counts as a new network map, hence the version step.
void MockAgent::enroll_locked(std::string control_url, std::optional<std::string> hostname) {
  enrollment_ = Enrollment{std::move(control_url), hostname.value_or(default_name_)};
  ++netmap_version_;
  start_network_locked(true);
}

// Leaves the preferences, open challenges and failure rules as they are; only the enrollment and
// the lifecycle are reset.
void MockAgent::sign_out_locked() {
  enrollment_.reset();
  state_ = AgentState::NeedsLogin;
  auto_advance_ = false;
}

LocalInfo MockAgent::info_locked() const {
  LocalInfo info{
      .version = std::string(kVersion),
      .state_dir = state_dir_,
      .enrolled = enrollment_.has_value(),
      .tun = false,
      .os = "linux",
      .arch = machine_arch(),
  };
  if (enrollment_) {
    auto self = simulated_self(enrollment_->node_name);
    info.control_url = enrollment_->control_url;
    info.node_name = self.name;
    info.node_ip = self.ip;
    info.node_key = self.key;
  }
  return info;
}

// Copies what the reply needs while the lock is held and leaves building the peer list, which
// grows with the peer count, to the returned function. That function must not read mutable
// members, as it runs after the lock is released.
MockAgent::Deferred MockAgent::status_locked() {
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_);
  LocalStatus status{
      .updated_at = unix_now(),
      .state = state_,
      .home_relay = 1,
      .home_relay_transport = "udp",
      .netmap_version = netmap_version_,
      .control_reachable = true,
      .filter_enabled = prefs_.filter.value_or(false),
  };
  // Without an enrollment the status has no own node, no listen address and no peers, whatever
  // count was set.
  std::size_t peers = 0;
  if (enrollment_) {
    status.self_node = simulated_self(enrollment_->node_name);
    status.listen = parse_socket_addr("0.0.0.0:41641");
    peers = peer_count_;
  }
  // The lambda is mutable because it fills in the peers of its own copy of the status.
  return [status = std::move(status), peers, elapsed]() mutable {
    status.peers = simulated_peers(peers, static_cast<std::uint64_t>(elapsed.count()));
    return json_reply(200, to_json(status));
  };
}

// The decoded preferences replace the old ones whole. When not enrolled they are only stored and
// take effect at the next sign-in.
Reply MockAgent::prefs_locked(const Request& request) {
  auto prefs = decode_prefs(request.body);
  if (!prefs) return bad_body("invalid prefs: " + prefs.error());
  prefs_ = std::move(*prefs);
  if (enrollment_) {
    if (!prefs_.want_running) {
      // Only a stopped agent is started again. One that is Starting or Running keeps its state, so
      // an unrelated preference change does not restart the lifecycle.
      state_ = AgentState::Stopped;
    } else if (state_ == AgentState::Stopped) {
      start_network_locked(true);
    }
  }
  return json_reply(200, to_json(prefs_));
}

Reply MockAgent::login_locked(const Request& request) {
  auto body = decode_login_request(request.body);
  if (!body) return bad_body(body.error());

  // Checked before the key, so an enrolled device without force gets 409 even when the key is
  // wrong.
  if (enrollment_ && !body->force.value_or(false)) {
    return error_reply(409, "device already enrolled");
  }
  if (body->secret != kDemoAuthKey) return error_reply(401, "invalid auth key");
  enroll_locked(std::move(body->control_url), usable_hostname(std::move(body->hostname)));
  return json_reply(200, to_json(info_locked()));
}

Reply MockAgent::email_start_locked(const Request& request, std::optional<CodeNotice>& notice) {
  auto body = decode_email_login_start_request(request.body);
  if (!body) return bad_body(body.error());
  if (!plausible_email(body->secret)) return bad_body("invalid email address");

  const bool force = body->force.value_or(false);
  if (enrollment_ && !force) return error_reply(409, "device already enrolled");

  auto now = Clock::now();
  // Expired challenges go first, so that a live one is evicted only when 64 are really open. All
  // have the same lifetime, so the earliest expiry marks the oldest.
  std::erase_if(challenges_, [&](const auto& entry) { return entry.second.expires <= now; });
  if (challenges_.size() >= kMaxChallenges) {
    auto oldest = std::ranges::min_element(challenges_, [](const auto& a, const auto& b) {
      return a.second.expires < b.second.expires;
    });
    challenges_.erase(oldest);
  }
  char id[40];
  // The 64-bit number is padded to 16 hex digits: with "ch_" and the terminator it takes 20 of the
  // 40 bytes.
  std::snprintf(id, sizeof id, "ch_%016llx", static_cast<unsigned long long>(random_()));
  char code[8];
  // Zero-padded to six digits, so 42 becomes "000042"; the comparison in email_verify_locked is
  // between strings, and leading zeros count.
  std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(random_() % 1'000'000));
  challenges_.insert_or_assign(id, Challenge{.code = code,
                                             .control_url = std::move(body->control_url),
                                             .hostname = usable_hostname(std::move(body->hostname)),
                                             .force = force,
                                             .expires = now + kChallengeLifetime});
  notice = CodeNotice{std::move(body->secret), code};
  EmailLoginStarted started{.challenge_id = id,
                            .expires_in = static_cast<std::uint64_t>(kChallengeLifetime.count())};
  return json_reply(200, to_json(started));
}

// A challenge is used up by success, by expiry or by finding the device already enrolled. A wrong
// code leaves it in place with one more attempt counted.
Reply MockAgent::email_verify_locked(const Request& request) {
  auto body = decode_email_login_verify_request(request.body);
  if (!body) return bad_body(body.error());

  auto found = challenges_.find(body->challenge_id);
  if (found == challenges_.end()) return bad_body("unknown challenge");
  auto& challenge = found->second;
  if (challenge.expires <= Clock::now()) {
    challenges_.erase(found);
    return error_reply(401, "code expired");
  }
  // Tested before the code is compared. The spent challenge is kept, so it goes on answering 429
  // until it expires or is evicted.
  if (challenge.wrong_attempts >= kMaxWrongCodes) return error_reply(429, "too many attempts");
  if (body->code != challenge.code) {
    ++challenge.wrong_attempts;
    return error_reply(401, "invalid code");
  }
  if (enrollment_ && !challenge.force) {
    // Signed in some other way since this challenge began.
    challenges_.erase(found);
    return error_reply(409, "device already enrolled");
  }
  // `challenge` refers into the map entry, so its values are moved out before the entry is erased.
  auto control_url = std::move(challenge.control_url);
  auto hostname = std::move(challenge.hostname);
  challenges_.erase(found);
  enroll_locked(std::move(control_url), std::move(hostname));
  return json_reply(200, to_json(info_locked()));
}

Reply MockAgent::logout_locked() {
  sign_out_locked();
  return json_reply(200, "{}");
}

Reply MockAgent::control_state_locked(const Request& request) {
  static constexpr json::Members<1> kMembers{{"state"}, json::bits({0})};
  std::string text;
  auto read = read_body(request.body, kMembers, [&](std::size_t, json::sj::value& v) {
    return json::assign(text, json::read_text(v));
  });
  if (!read) return bad_body(read.error());
  auto state = parse_agent_state(text);
  if (!state) return bad_body("unknown state \"" + text + "\"");
  if (*state == AgentState::NeedsLogin) {
    sign_out_locked();
    return ok_reply();
  }
  // The other states need an enrollment; an existing one is kept, with its name and control URL.
  if (!enrollment_) enrollment_ = Enrollment{std::string(kDefaultControlUrl), default_name_};
  // A forced state stays as given ("starting" does not move on by itself), and the preference
  // follows it so that the next preference change starts from what the page shows.
  state_ = *state;
  prefs_.want_running = state_ != AgentState::Stopped;
  auto_advance_ = false;
  return ok_reply();
}

Reply MockAgent::control_hang_locked(const Request& request) {
  static constexpr json::Members<1> kMembers{{"enabled"}, json::bits({0})};
  bool enabled = false;
  auto read = read_body(request.body, kMembers, [&](std::size_t, json::sj::value& v) {
    return json::assign(enabled, json::read_bool(v));
  });
  if (!read) return bad_body(read.error());
  hang_ = enabled;
  return ok_reply();
}

// Sets, replaces or clears the rule for one path. The callback's index is the member's place in
// the name list: 0 is the path, 1 the status, anything else the message.
Reply MockAgent::control_fail_locked(const Request& request) {
  static constexpr json::Members<3> kMembers{{"path", "status", "message"}, json::bits({0, 1})};
  std::string path;
  std::uint64_t status = 0;
  std::optional<std::string> message;
  auto read = read_body(request.body, kMembers, [&](std::size_t i, json::sj::value& v) {
    if (i == 0) return json::assign(path, json::read_text(v));
    if (i == 1) return json::assign(status, json::read_uint(v, 599));
    return json::assign_optional(message, v, json::read_text);
  });
  if (!read) return bad_body(read.error());
  if (!is_agent_path(path)) return bad_body("path must begin with /local/");
  // Status 0 removes the rule, and does no harm when there is none. With the reader's upper limit
  // of 599, the next check leaves 200 to 599 for real rules.
  if (status == 0) {
    fail_.erase(path);
    return ok_reply();
  }
  if (status < 200) return bad_body("status must be 0 or from 200 to 599");
  fail_.insert_or_assign(path, FailRule{.path = path,
                                        .status = static_cast<int>(status),
                                        .message = message.value_or("injected failure")});
  return ok_reply();
}

Reply MockAgent::control_peers_locked(const Request& request) {
  static constexpr json::Members<1> kMembers{{"count"}, json::bits({0})};
  std::uint64_t count = 0;
  auto read = read_body(request.body, kMembers, [&](std::size_t, json::sj::value& v) {
    return json::assign(count, json::read_uint(v, kMaxPeers));
  });
  if (!read) return bad_body(read.error());
  peer_count_ = static_cast<std::size_t>(count);
  // A changed peer count is a changed network map, so clients that watch the version see it move.
  ++netmap_version_;
  return ok_reply();
}

Reply MockAgent::control_requests_locked(const Request& request) {
  if (request.method == "DELETE") {
    requests_.clear();
    return ok_reply();
  }
  std::string out = "[";
  for (const auto& kept : requests_) {
    // The opening bracket makes the size 1, so a comma is written only from the second entry on.
    if (out.size() > 1) out += ',';
    out += "{\"method\":" + json_string(kept.method) + ",\"path\":" + json_string(kept.target) +
           ",\"body\":" + json_string(kept.body) + "}";
  }
  out += ']';
  return json_reply(200, std::move(out));
}

// Runs without the lock, using only the notice and the const code_file_. The code goes to standard
// error first, so it is shown there even when no file is set or writing one fails.
void MockAgent::announce_code(const CodeNotice& notice) const {
  // The address comes from a request: its control characters are not let onto the terminal.
  const std::string email =
      text::escape(notice.email, text::Unsafe::AsciiControls, text::Shown::Question);
  std::fprintf(stderr, "kovalix-mock-agent: sign-in code for %s: %s\n", email.c_str(),
               notice.code.c_str());
  if (!code_file_) return;
  // Written beside the target and renamed over it, so a reader never sees half a code.
  auto temporary = *code_file_ + ".tmp";
  {
    // The inner block closes the stream before the rename. Testing it after flush also catches an
    // earlier failure to open or write.
    std::ofstream out(temporary, std::ios::trunc);
    out << notice.code << '\n';
    if (!out.flush()) {
      std::fprintf(stderr, "kovalix-mock-agent: cannot write code file %s\n", temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), code_file_->c_str()) != 0) {
    std::fprintf(stderr, "kovalix-mock-agent: cannot write code file %s\n", code_file_->c_str());
  }
}

}  // namespace kova::mock
