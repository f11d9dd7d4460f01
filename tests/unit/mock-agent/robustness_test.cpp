// The mock agent under bad input, injected faults, hanging requests and termination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <random>

#include "local/agent_api.hpp"
#include "mock-agent/mock_agent_process.hpp"

namespace kova {
namespace {

using namespace mock_testing;

// Turns a result into one string, so a single comparison covers both outcomes and a mismatch
// prints the actual error. A success reads as "success", which matches none of the error texts
// expected here.
template <class T>
std::string error_text(const std::expected<T, AgentError>& result) {
  return result ? "success" : result.error().text();
}

// Without a line end, find() gives npos and substr() returns the whole reply. An empty answer
// therefore stays empty, and "connect failed" from raw_exchange() shows up in full in the failed
// expectation.
std::string status_line(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

// One process takes all the cases in turn, so each case also checks that the ones before it left
// the agent serving. The closing status call and the exit status of 0 confirm the same after the
// last one.
TEST(MockAgentRobustness, BadRequestsAreRefusedAndServingGoesOn) {
  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  struct Case {
    std::string name;
    std::string bytes;
    std::string status_line;
  };
  // The filler header never ends: there is no line end and no blank line after its 70,000 bytes.
  // The agent has to refuse it without ever seeing a complete head.
  const std::string huge_head =
      "GET /local/status HTTP/1.1\r\nX-Filler: " + std::string(70'000, 'a');
  // The garbage row gives its length, 17, because the bytes contain a null; built from the bare
  // literal, the string would stop after three bytes. The "body too large" row declares 2,000,000
  // bytes but sends one, so the 413 has to come from the declared length. The "truncated body" row
  // declares 10 and sends 2, and the end of the sending side tells the agent that no more will
  // come.
  const Case cases[] = {
      {"garbage", std::string("\x16\x03\x01\x00\xff garbage\r\n\r\n", 17),
       "HTTP/1.1 400 Bad Request"},
      {"garbage without a line end", "\x01\x02\x03", "HTTP/1.1 400 Bad Request"},
      {"head too large", huge_head, "HTTP/1.1 400 Bad Request"},
      {"body too large", "POST /local/login HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n{",
       "HTTP/1.1 413 Content Too Large"},
      {"bad Content-Length", "POST /local/login HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunked request",
       "POST /local/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"truncated body", "POST /local/login HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request"},
      {"not JSON", http_request("POST", "/local/login", "{control_url"),
       "HTTP/1.1 400 Bad Request"},
      {"not an object", http_request("POST", "/local/login", "[1]"), "HTTP/1.1 400 Bad Request"},
      {"trailing content",
       http_request("POST", "/local/login/email/verify", R"({"challenge_id":"x","code":"1"} {})"),
       "HTTP/1.1 400 Bad Request"},
      {"member twice",
       http_request("POST", "/local/login/email/verify",
                    R"({"challenge_id":"x","challenge_id":"y","code":"1"})"),
       "HTTP/1.1 400 Bad Request"},
      {"missing member",
       http_request("POST", "/local/login", R"({"control_url":"u","hostname":null})"),
       "HTTP/1.1 400 Bad Request"},
      {"wrong type",
       http_request("POST", "/local/login", R"({"control_url":"u","auth_key":"demo","force":1})"),
       "HTTP/1.1 400 Bad Request"},
      {"bad e-mail",
       http_request("POST", "/local/login/email/start", R"({"control_url":"u","email":"nobody"})"),
       "HTTP/1.1 400 Bad Request"},
      {"unknown path", http_request("GET", "/local/nothing"), "HTTP/1.1 404 Not Found"},
      {"wrong method", http_request("DELETE", "/local/status"), "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const auto& c : cases) {
    auto reply = raw_exchange(agent.socket_path(), c.bytes);
    EXPECT_EQ(status_line(reply), c.status_line) << c.name;
    // The line ends on both sides make this match a whole header line, not part of another
    // header's value.
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
    auto error = decode_local_error(body_of(reply));
    // A refusal must also carry a body that the companion's own decoder accepts, with a message in
    // it. A correct status line over an empty or foreign body fails here.
    EXPECT_TRUE(error && !error->error.empty()) << c.name << ": " << reply;
  }
  EXPECT_EQ(body_of(raw_exchange(agent.socket_path(), http_request("GET", "/local/nothing"))),
            R"({"error":"not found"})");
  EXPECT_TRUE(run_to_completion(agent::get_status(agent.client())));
  EXPECT_EQ(agent.terminate(), 0);
}

// Starts from three valid requests and damages them at random. What matters is that the agent
// survives and sends nothing but HTTP, so no particular status is expected.
TEST(MockAgentRobustness, MangledRequestsNeverBringItDown) {
  MockAgentProcess agent({"--state", "running"});
  ASSERT_TRUE(agent.ready());
  const std::string seeds[] = {
      http_request("POST", "/local/login",
                   R"({"control_url":"u","auth_key":"demo","hostname":"h","force":true})"),
      http_request("PUT", "/local/prefs", R"({"want_running":true,"stun_servers":["a:1"]})"),
      http_request("POST", "/mock/fail", R"({"path":"/local/info","status":0})"),
  };
  // The seed is fixed and the standard defines this generator's sequence, so every run sends the
  // same 300 requests and a failing round can be repeated.
  std::mt19937 random(20261217);
  for (int round = 0; round < 300; ++round) {
    // The seed changes with round % 3 and the number of edits, one to four, with round % 4.
    // Together they repeat every 12 rounds, so 300 rounds give each pairing 25 times. Round 5, for
    // example, takes the third seed and makes two edits.
    auto bytes = seeds[round % std::size(seeds)];
    // Flip, drop or cut a few bytes anywhere, head and body alike.
    for (int edit = 0; edit < 1 + round % 4; ++edit) {
      // The position is a remainder by the size, so bytes must not be empty here.
      auto at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          bytes.erase(at, 1);
          break;
        default:
          bytes.resize(at);
          break;
      }
      // Erasing the last byte or cutting at position 0 leaves nothing, and the next edit would
      // then divide by zero. A bare line end keeps the string usable.
      if (bytes.empty()) bytes = "\r\n";
    }
    auto reply = raw_exchange(agent.socket_path(), bytes);
    // An empty reply is accepted, as the damage may leave nothing that gets an answer. An agent
    // that has died is still noticed in the same round: raw_exchange() then returns "connect
    // failed", which fits neither condition.
    EXPECT_TRUE(reply.empty() || reply.starts_with("HTTP/1.1 ")) << reply;
  }
  EXPECT_TRUE(run_to_completion(agent::get_status(agent.client())));
  EXPECT_EQ(agent.terminate(), 0);
}

TEST(MockAgentRobustness, AHangingRequestHoldsUpNoOther) {
  MockAgentProcess agent({"--state", "running"});
  ASSERT_TRUE(agent.ready());
  // Switches hanging on or off through the agent's control path. That path has to answer while
  // hanging is on, or the test could not switch it off again.
  auto hang = [&](bool enabled) {
    auto body = std::string(R"({"enabled":)") + (enabled ? "true" : "false") + "}";
    return status_line(raw_exchange(agent.socket_path(), http_request("POST", "/mock/hang", body)));
  };
  ASSERT_EQ(hang(true), "HTTP/1.1 200 OK");

  // The short limit of 200 ms lets the client give up quickly, since no answer will come while
  // hanging is on.
  EXPECT_EQ(error_text(run_to_completion(agent::get_status(agent.client(200ms)))),
            "timed out talking to the agent");
  // The connection the client gave up on does not stay held.
  EXPECT_TRUE(eventually([&] {
    return agent.output().find("client left before GET /local/status was answered") !=
           std::string::npos;
  }));
  // Declared after the agent, so it is destroyed first. If an assertion leaves the test early, the
  // destructors of these futures wait for their threads, which still use the agent. The receive
  // limit of 5 s in connect_to() ends that wait.
  std::vector<std::future<std::string>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return raw_exchange(agent.socket_path(), http_request("GET", "/local/info"));
    }));
  }
  // The controls still answer while the agent's endpoints hang, and see the hanging requests.
  EXPECT_TRUE(eventually([&] {
    // Counts the recorded requests by their path, searching on from one past each match. Hanging
    // may be switched off only after all four have arrived; a later one would be answered normally
    // and show nothing about release.
    auto kept = body_of(raw_exchange(agent.socket_path(), http_request("GET", "/mock/requests")));
    std::size_t count = 0;
    for (auto at = kept.find("/local/info"); at != std::string::npos;
         at = kept.find("/local/info", at + 1)) {
      ++count;
    }
    return count == 4;
  }));
  ASSERT_EQ(hang(false), "HTTP/1.1 200 OK");
  // The held requests are answered once hanging ends, not dropped.
  for (auto& reply : waiting) EXPECT_EQ(status_line(reply.get()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(run_to_completion(agent::get_status(agent.client())));
}

TEST(MockAgentRobustness, StalledClientsHoldUpNoOther) {
  // The log is 16 MiB, meant to be far more than the socket buffers take when nobody reads.
  MockAgentProcess agent({"--log-bytes", "16777216"});
  ASSERT_TRUE(agent.ready());
  // One sends half a request head and then nothing; others ask for a large reply and never read
  // it, so that the agent's side of their sockets fills up.
  int half_request = connect_to(agent.socket_path());
  ASSERT_GE(half_request, 0);
  // The text stops inside the Host line, so the agent keeps waiting for the rest of the head.
  const std::string_view head_start = "GET /local/status HTTP/1.1\r\nHost: x";
  ASSERT_EQ(::send(half_request, head_start.data(), head_start.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(head_start.size()));
  // These descriptors stay open until after terminate(). Closing them earlier would end the stall,
  // and the exit check would no longer cover it.
  std::vector<int> not_reading;
  for (int i = 0; i < 3; ++i) {
    int fd = connect_to(agent.socket_path());
    ASSERT_GE(fd, 0);
    auto request = http_request("GET", "/local/logs");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    not_reading.push_back(fd);
  }
  // An agent held up by them would never answer: the deadline only has to outlast a slow
  // sanitizer build on a busy machine.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(run_to_completion(agent::get_status(agent.client(10000ms))));
    EXPECT_EQ(status_line(raw_exchange(agent.socket_path(), http_request("GET", "/local/info"))),
              "HTTP/1.1 200 OK");
  }
  // Termination does not wait on them either.
  EXPECT_EQ(agent.terminate(), 0);
  ::close(half_request);
  for (int fd : not_reading) ::close(fd);
}

// A failure is given as path=status, with an optional message after a colon. Without one the agent
// answers "injected failure", as the 503 shows.
TEST(MockAgentRobustness, InjectedFailuresReachTheClientAsAgentErrors) {
  MockAgentProcess agent({"--fail", "/local/status=500:boom", "--fail", "/local/info=503"});
  ASSERT_TRUE(agent.ready());
  EXPECT_EQ(error_text(run_to_completion(agent::get_status(agent.client()))),
            "agent returned HTTP 500: boom");
  EXPECT_EQ(error_text(run_to_completion(agent::get_info(agent.client()))),
            "agent returned HTTP 503: injected failure");

  auto control = [&](std::string_view body) {
    return status_line(raw_exchange(agent.socket_path(), http_request("POST", "/mock/fail", body)));
  };
  // Status 0 lifts the failure set on the command line, so the next status call succeeds.
  EXPECT_EQ(control(R"({"path":"/local/status","status":0})"), "HTTP/1.1 200 OK");
  EXPECT_TRUE(run_to_completion(agent::get_status(agent.client())));
  EXPECT_EQ(control(R"({"path":"/local/prefs","status":429,"message":"slow down"})"),
            "HTTP/1.1 200 OK");
  EXPECT_EQ(error_text(run_to_completion(agent::get_prefs(agent.client()))),
            "agent returned HTTP 429: slow down");
  // The controls themselves cannot be failed.
  EXPECT_EQ(control(R"({"path":"/mock/fail","status":500})"), "HTTP/1.1 400 Bad Request");
}

// Each fault is chosen on the command line, so each case needs its own process. MockAgentProcess
// only connects to see whether the agent is ready and sends no request, so a fault in the replies
// cannot spoil the startup check.
TEST(MockAgentRobustness, WireFaultsAsTheClientSeesThem) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // the error text's beginning, or "success"
  };
  const Case cases[] = {
      {{"--chunked", "--peers", "400"}, "success"},
      {{"--close-early"}, "malformed HTTP response from the agent: body truncated"},
      {{"--close-early", "--chunked"}, "malformed HTTP response from the agent: "},
      {{"--garbage"}, "malformed HTTP response from the agent: unexpected status line"},
      {{"--delay", "300"}, "timed out talking to the agent"},
  };
  for (const auto& c : cases) {
    MockAgentProcess agent(c.args);
    ASSERT_TRUE(agent.ready()) << c.args.front();
    // The limit of 200 ms lies below the 300 ms of the delay case, which must therefore time out,
    // while the other cases have to finish within it.
    auto status = run_to_completion(agent::get_status(agent.client(200ms)));
    EXPECT_TRUE(error_text(status).starts_with(c.expected))
        << c.args.front() << ": " << error_text(status);
    // The controls are never disturbed.
    EXPECT_EQ(status_line(raw_exchange(agent.socket_path(), http_request("GET", "/mock/requests"))),
              "HTTP/1.1 200 OK");
  }
  // The same delay with a limit of 3 s succeeds, so the earlier timeout came from the client's
  // limit and not from a reply that never arrives.
  MockAgentProcess delayed({"--delay", "300"});
  ASSERT_TRUE(delayed.ready());
  EXPECT_TRUE(run_to_completion(agent::get_status(delayed.client(3000ms))));
}

TEST(MockAgentRobustness, TerminationRemovesTheSocketEvenWithRequestsHanging) {
  MockAgentProcess agent;
  ASSERT_TRUE(agent.ready());
  raw_exchange(agent.socket_path(), http_request("POST", "/mock/hang", R"({"enabled":true})"));
  auto hanging = std::async(std::launch::async, [&] {
    return raw_exchange(agent.socket_path(), http_request("GET", "/local/status"));
  });
  // SIGTERM must wait until the request is on record. Sent sooner, it could stop the agent before
  // the thread connects, and the result would be "connect failed" instead of an empty reply.
  EXPECT_TRUE(eventually([&] {
    return body_of(raw_exchange(agent.socket_path(), http_request("GET", "/mock/requests")))
               .find("/local/status") != std::string::npos;
  }));
  EXPECT_EQ(agent.terminate(), 0);
  EXPECT_EQ(hanging.get(), "");  // closed without an answer
  struct stat gone {};
  // The temporary directory lives as long as the agent object, so a missing file here is the work
  // of the exiting process and not of the directory's cleanup.
  EXPECT_NE(::stat(agent.socket_path().c_str(), &gone), 0);
}

TEST(MockAgentRobustness, StartupChecksTheSocketPath) {
  TempDir dir;
  // A socket file that nobody listens on any more is replaced.
  auto stale = dir.file("stale.sock");
  {
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen()
    // is never called, connecting to the file is refused, just as after a crash.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, stale.data(), stale.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // Started directly, because MockAgentProcess picks its own socket path. The test therefore has
  // to send SIGTERM and collect the process itself.
  auto pid = spawn_agent({"--socket", stale}, dir.file("output"));
  ASSERT_TRUE(pid);
  // The file exists from the start, so only a successful connection shows that the agent has taken
  // it over. The second agent must not start before that, or it too could find a stale file.
  EXPECT_TRUE(eventually([&] {
    int fd = connect_to(stale);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }));
  // A live one is not taken over.
  auto second = run_to_exit({"--socket", stale});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_NE(second.output.find("already listening"), std::string::npos) << second.output;
  ::kill(*pid, SIGTERM);
  EXPECT_EQ(wait_exit(*pid, 5000ms), 0);

  // Nor is a file of another kind.
  auto plain = dir.file("notes.txt");
  std::ofstream(plain) << "keep me";
  auto refused = run_to_exit({"--socket", plain});
  EXPECT_EQ(refused.exit_status, 1);
  // The unchanged content shows that the refusal came before anything touched the file.
  EXPECT_EQ(read_file(plain), "keep me");
}

TEST(MockAgentRobustness, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string output;
  };
  // Exit status 2 stands for a bad command line and 1 for a socket path that cannot be used. The
  // rows with a bad option still pass a socket, so that a missing one is not the error reported.
  // The 120 characters of the last row exceed the 108 bytes that Linux allows for such a path.
  const Case cases[] = {
      {{"--help"}, 0, "POST /mock/hang"},
      {{}, 2, "--socket PATH is required"},
      {{"--socket", "/tmp/x.sock", "--bogus"}, 2, "unknown option \"--bogus\""},
      {{"--socket", "/tmp/x.sock", "--state", "Running"}, 2, "--state takes"},
      {{"--socket", "/tmp/x.sock", "--peers", "-1"}, 2, "--peers takes a number"},
      {{"--socket", "/tmp/x.sock", "--fail", "/local/status=abc"}, 2, "--fail status"},
      {{"--socket", "/tmp/x.sock", "--fail", "/mock/hang=500"}, 2, "must begin with /local/"},
      {{"--socket", std::string(120, 'a')}, 1, "socket path must be"},
  };
  for (const auto& c : cases) {
    // An agent that accepts a bad command line and starts serving is killed after 5 s and gives
    // -1, so the case fails instead of blocking the run.
    auto finished = run_to_exit(c.args);
    EXPECT_EQ(finished.exit_status, c.exit_status) << c.output;
    EXPECT_NE(finished.output.find(c.output), std::string::npos) << finished.output;
  }
}

}  // namespace
}  // namespace kova
