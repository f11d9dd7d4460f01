// The mock agent's sign-in and lifecycle, walked through the companion's own agent client.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "local/agent_api.hpp"
#include "mock-agent/mock_agent_process.hpp"
#include "records/text.hpp"

namespace kova {
namespace {

using namespace mock_testing;

// Gives the error's text, or "success", so that the tests can compare status and message in one
// string and can print the reason when a step they depend on fails.
template <class T>
std::string error_text(const std::expected<T, AgentError>& result) {
  return result ? "success" : result.error().text();
}

// A failed status call reads as NeedsLogin. Tests that poll for Running therefore just try again
// after a failure.
AgentState state_of(const MockAgentProcess& agent) {
  auto status = run_to_completion(agent::get_status(agent.client()));
  return status ? status->state : AgentState::NeedsLogin;
}

// For an e-mail sign-in the secret field carries the address. The control URL differs from the one
// in key_login(), so a test that uses both can tell which sign-in the agent holds.
EmailLoginStartRequest email_start(bool force = false) {
  return {.control_url = "https://control.example.test",
          .secret = "mira@example.test",
          .hostname = "mira-laptop",
          .force = force};
}

// Here the secret field carries the key itself, and no host name is proposed.
LoginRequest key_login(std::string key, bool force = false) {
  return {.control_url = "https://keys.example.test",
          .secret = std::move(key),
          .hostname = std::nullopt,
          .force = force};
}

// Follows one challenge through its whole life: started, refused with a wrong code, accepted with
// the right one, and then unknown when used a second time.
TEST(MockAgentSignIn, EmailCodeSignsInAndTheNetworkComesUp) {
  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  ASSERT_EQ(state_of(agent), AgentState::NeedsLogin);

  auto started = run_to_completion(agent::login_email_start(agent.client(), email_start()));
  ASSERT_TRUE(started) << error_text(started);
  EXPECT_EQ(started->expires_in, 600u);
  // The code does not come back in the reply to the start request; it is read from the file that
  // the agent writes in place of sending mail.
  auto code = agent.wait_for_code();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_NE(agent.output().find("sign-in code for mira@example.test: " + code), std::string::npos);

  // Chosen to differ from the real code whatever that is: a code of 000000 gives 111111, and any
  // other gives 000000.
  std::string wrong = code == "000000" ? "111111" : "000000";
  // One wrong code must not use up the challenge, since the same challenge is accepted with the
  // right code just below.
  auto refused =
      run_to_completion(agent::login_email_verify(agent.client(), {started->challenge_id, wrong}));
  EXPECT_EQ(error_text(refused), "agent returned HTTP 401: invalid code");

  // Kept in a variable because it is needed three times: to sign in, to find its bytes among the
  // recorded requests, and to repeat the sign-in.
  const EmailLoginVerifyRequest verify{started->challenge_id, code};
  auto info = run_to_completion(agent::login_email_verify(agent.client(), verify));
  ASSERT_TRUE(info) << error_text(info);
  EXPECT_TRUE(info->enrolled);
  EXPECT_EQ(info->control_url, "https://control.example.test");
  EXPECT_EQ(info->node_name, "mira-laptop");
  EXPECT_TRUE(info->node_key.has_value());
  EXPECT_EQ(info->version, "0.0.0-mock");

  auto status = run_to_completion(agent::get_status(agent.client()));
  ASSERT_TRUE(status) << error_text(status);
  // Sign-in leads to Starting first and to Running a little later, so this has to be read straight
  // after the verification. The three peers are what the agent simulates when --peers is not
  // given.
  EXPECT_EQ(status->state, AgentState::Starting);
  ASSERT_TRUE(status->self_node.has_value());
  EXPECT_EQ(status->self_node->name, "mira-laptop");
  EXPECT_EQ(status->peers.size(), 3u);
  EXPECT_TRUE(eventually([&] { return state_of(agent) == AgentState::Running; }, 3000ms));

  // The agent keeps each request as it arrived, byte for byte.
  auto kept = raw_exchange(agent.socket_path(), http_request("GET", "/mock/requests"));
  // The same record is serialised again and searched for in its json_string() form, so the match
  // holds only if the client sent exactly these bytes.
  EXPECT_NE(body_of(kept).find(json_string(to_json(verify))), std::string::npos) << kept;

  // A used challenge is gone.
  auto again = run_to_completion(agent::login_email_verify(agent.client(), verify));
  EXPECT_EQ(error_text(again), "agent returned HTTP 400: unknown challenge");
}

// The limit is on attempts for one challenge: five wrong codes each get 401, and the sixth attempt
// gets 429 although its code is correct.
TEST(MockAgentSignIn, FiveWrongCodesLockTheChallenge) {
  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  auto started = run_to_completion(agent::login_email_start(agent.client(), email_start()));
  ASSERT_TRUE(started) << error_text(started);
  auto code = agent.wait_for_code();
  std::string wrong = code == "999999" ? "888888" : "999999";
  // The fifth wrong code must still be answered with 401, so the lock shows only on the attempt
  // after it.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    auto refused = run_to_completion(
        agent::login_email_verify(agent.client(), {started->challenge_id, wrong}));
    EXPECT_EQ(error_text(refused), "agent returned HTTP 401: invalid code") << attempt;
  }
  auto locked =
      run_to_completion(agent::login_email_verify(agent.client(), {started->challenge_id, code}));
  EXPECT_EQ(error_text(locked), "agent returned HTTP 429: too many attempts");
  // The correct code sent to a locked challenge must not have signed the device in.
  EXPECT_EQ(state_of(agent), AgentState::NeedsLogin);
}

TEST(MockAgentSignIn, KeySignInAndSigningInAgain) {
  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  // A refused key leaves the device unenrolled; otherwise the unforced sign-in that follows would
  // get 409.
  EXPECT_EQ(error_text(run_to_completion(agent::login(agent.client(), key_login("nope")))),
            "agent returned HTTP 401: invalid auth key");

  auto info = run_to_completion(agent::login(agent.client(), key_login("demo")));
  ASSERT_TRUE(info) << error_text(info);
  EXPECT_TRUE(info->enrolled);
  EXPECT_EQ(info->control_url, "https://keys.example.test");
  // The agent may already have moved from Starting to Running, so the check only rules out
  // NeedsLogin.
  EXPECT_NE(state_of(agent), AgentState::NeedsLogin);

  // An enrolled device signs in again only when forced.
  EXPECT_EQ(error_text(run_to_completion(agent::login(agent.client(), key_login("demo")))),
            "agent returned HTTP 409: device already enrolled");
  EXPECT_EQ(error_text(run_to_completion(agent::login_email_start(agent.client(), email_start()))),
            "agent returned HTTP 409: device already enrolled");
  auto forced = run_to_completion(agent::login_email_start(agent.client(), email_start(true)));
  ASSERT_TRUE(forced) << error_text(forced);
  // wait_for_code() returns as soon as the file holds six bytes, whichever challenge they belong
  // to. The forced start is the one e-mail start accepted in this test, so the code read belongs
  // to it.
  auto reenrolled = run_to_completion(
      agent::login_email_verify(agent.client(), {forced->challenge_id, agent.wait_for_code()}));
  ASSERT_TRUE(reenrolled) << error_text(reenrolled);
  // The device was enrolled at keys.example.test before, so this URL shows that the forced sign-in
  // replaced the old enrolment.
  EXPECT_EQ(reenrolled->control_url, "https://control.example.test");
}

TEST(MockAgentSignIn, PreferencesRoundTripAndDriveTheState) {
  MockAgentProcess agent({"--state", "running"});
  ASSERT_TRUE(agent.ready());
  auto initial = run_to_completion(agent::get_prefs(agent.client()));
  ASSERT_TRUE(initial) << error_text(initial);
  EXPECT_EQ(*initial, Prefs{});

  // Turning want_running off is what stops the agent; the other fields are there to show that a
  // whole record survives being stored and read back.
  const Prefs paused{.want_running = false,
                     .stun_servers = {"stun.example.test:3478"},
                     .mtu = 1280,
                     .accept_dns = false};
  auto stored = run_to_completion(agent::set_prefs(agent.client(), paused));
  ASSERT_TRUE(stored) << error_text(stored);
  EXPECT_EQ(*stored, paused);
  // Reads the record back with a separate request, since the reply to the update could merely echo
  // it. A failed read is compared as a default record.
  EXPECT_EQ(run_to_completion(agent::get_prefs(agent.client())).value_or(Prefs{}), paused);
  EXPECT_EQ(state_of(agent), AgentState::Stopped);

  // Only want_running changes from the stored record, so the restart can be put down to that field
  // alone.
  auto resumed = paused;
  resumed.want_running = true;
  ASSERT_TRUE(run_to_completion(agent::set_prefs(agent.client(), resumed)));
  EXPECT_EQ(state_of(agent), AgentState::Starting);
  EXPECT_TRUE(eventually([&] { return state_of(agent) == AgentState::Running; }, 3000ms));

  // Strict decoding of the body: a bad record changes nothing.
  auto refused =
      raw_exchange(agent.socket_path(), http_request("PUT", "/local/prefs", R"({"mtu":70000})"));
  // The body is written by hand, so it is not bound to what the client would encode from a Prefs
  // record. An MTU of 70000 is refused, and the read below must still give the record stored
  // before.
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused;
  EXPECT_EQ(run_to_completion(agent::get_prefs(agent.client())).value_or(Prefs{}), resumed);
}

TEST(MockAgentSignIn, LogoutForgetsTheDevice) {
  // Starts with five peers and an enrolled device, so that the empty values after the logout show
  // a real change.
  MockAgentProcess agent({"--state", "running", "--peers", "5"});
  ASSERT_TRUE(agent.ready());
  ASSERT_TRUE(run_to_completion(agent::logout(agent.client())));
  auto status = run_to_completion(agent::get_status(agent.client()));
  ASSERT_TRUE(status) << error_text(status);
  EXPECT_EQ(status->state, AgentState::NeedsLogin);
  EXPECT_FALSE(status->self_node.has_value());
  EXPECT_TRUE(status->peers.empty());
  // Status and info are separate endpoints, and the logout has to clear the enrolment in both.
  auto info = run_to_completion(agent::get_info(agent.client()));
  ASSERT_TRUE(info) << error_text(info);
  EXPECT_FALSE(info->enrolled);
  EXPECT_FALSE(info->control_url.has_value());
  EXPECT_FALSE(info->node_name.has_value());
}

TEST(MockAgentSignIn, InitialAndForcedStates) {
  struct Case {
    std::string state;
    AgentState expected;
    bool enrolled;
  };
  // The same table serves twice: for agents started in each state, and for one running agent moved
  // through all four.
  const Case cases[] = {{"needs_login", AgentState::NeedsLogin, false},
                        {"starting", AgentState::Starting, true},
                        {"running", AgentState::Running, true},
                        {"stopped", AgentState::Stopped, true}};
  for (const auto& c : cases) {
    MockAgentProcess agent({"--state", c.state});
    ASSERT_TRUE(agent.ready()) << c.state;
    EXPECT_EQ(state_of(agent), c.expected) << c.state;
    auto info = run_to_completion(agent::get_info(agent.client()));
    // A failed info call counts as not enrolled, so it fails the three enrolled cases.
    EXPECT_EQ(info && info->enrolled, c.enrolled) << c.state;
  }

  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  for (const auto& c : cases) {
    // The raw literal ends with the opening quote of the value, and the last piece closes it:
    // "running" gives {"state":"running"}.
    auto reply = raw_exchange(agent.socket_path(), http_request("POST", "/mock/state",
                                                                R"({"state":")" + c.state + "\"}"));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    // The state is read right after it is set, because Starting turns into Running by itself after
    // a while.
    EXPECT_EQ(state_of(agent), c.expected) << c.state;
  }
}

TEST(MockAgentSignIn, SimulatedPeersAreVariedAndMove) {
  MockAgentProcess agent({"--state", "running", "--peers", "12"});
  ASSERT_TRUE(agent.ready());
  auto status = run_to_completion(agent::get_status(agent.client()));
  ASSERT_TRUE(status) << error_text(status);
  ASSERT_EQ(status->peers.size(), 12u);

  // Sets keep distinct values only, so their sizes measure variety: 12 names without a repeat,
  // three kinds of path, and both online and offline peers.
  std::set<std::string> names;
  std::set<PathStatus::Kind> kinds;
  std::set<bool> online;
  for (const auto& peer : status->peers) {
    names.insert(peer.name);
    kinds.insert(peer.path.kind);
    online.insert(peer.online);
  }
  EXPECT_EQ(names.size(), 12u);
  EXPECT_TRUE(names.contains("db_server_1"));
  // A name that looks like markup has to arrive unchanged, as plain data; any escaping is left to
  // whoever displays it.
  EXPECT_TRUE(names.contains("<img src=x onerror=alert(1)>"));
  EXPECT_EQ(kinds.size(), 3u);
  EXPECT_EQ(online.size(), 2u);

  // Refers into the first snapshot, which stays untouched while the polling below fetches new ones
  // into its own variable. The peer has to be online for its traffic to be expected to grow.
  const auto& first = status->peers.front();
  ASSERT_TRUE(first.online);
  EXPECT_TRUE(eventually(
      [&] {
        auto later = run_to_completion(agent::get_status(agent.client()));
        return later && later->peers.front().tx_bytes > first.tx_bytes;
      },
      3000ms));

  // The number of peers can also be changed while the agent runs, down to none.
  auto reply =
      raw_exchange(agent.socket_path(), http_request("POST", "/mock/peers", R"({"count":0})"));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
  auto emptied = run_to_completion(agent::get_status(agent.client()));
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->peers.empty());
}

TEST(MockAgentSignIn, LogsArePlainTextOfTheRequestedSize) {
  MockAgentProcess agent({"--log-bytes", "20000"});
  ASSERT_TRUE(agent.ready());
  auto reply = raw_exchange(agent.socket_path(), http_request("GET", "/local/logs"));
  EXPECT_NE(reply.find("Content-Type: text/plain"), std::string::npos);
  // Counted on the raw reply, so the size is exactly what the agent sent after the head.
  EXPECT_EQ(body_of(reply).size(), 20000u);
  // Fetches the same log through the client, which has to hand over plain text although the other
  // replies it reads are JSON.
  auto logs = run_to_completion(agent::get_logs(agent.client()));
  ASSERT_TRUE(logs) << error_text(logs);
  EXPECT_NE(logs->find(" info  agent: starting"), std::string::npos);
}

}  // namespace
}  // namespace kova
