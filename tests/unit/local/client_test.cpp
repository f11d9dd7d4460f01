// The client against real Unix sockets served by byte-scripted agents.
#include "local/client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "local/agent_api.hpp"
#include "local/response_parser.hpp"
#include "local/status_decoder.hpp"
#include "support/run.hpp"
#include "support/scripted_agent.hpp"
#include "support/temp_dir.hpp"
#include "support/unix_socket.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAgent;
using testing::TempDir;
using Outcome = std::expected<AgentResponse, AgentError>;

Outcome request(const std::string& path, std::string_view method, std::string_view target,
                std::optional<std::string_view> body = std::nullopt,
                std::chrono::nanoseconds timeout = 2s) {
  const AgentClient client{path, timeout};
  return testing::run_to_completion(client.request(method, target, body));
}

std::string text_of(const Outcome& outcome) {
  if (outcome) return "HTTP " + std::to_string(outcome->status) + " body=" + outcome->body;
  return outcome.error().text();
}

// The address of a Unix socket path, for connecting by hand.
struct UnixAddress {
  sockaddr_un addr{};
  [[nodiscard]] const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&addr); }
  [[nodiscard]] socklen_t size() const { return sizeof addr; }
};
UnixAddress unix_address(const std::string& path) {
  UnixAddress out;
  out.addr.sun_family = AF_UNIX;
  std::memcpy(out.addr.sun_path, path.data(), path.size());
  return out;
}

constexpr std::string_view kCommonHead =
    "Host: kovalix\r\n"
    "Connection: close\r\n"
    "Accept: application/json, text/plain\r\n"
    "User-Agent: kovalix-desktop/0.1.0\r\n";

TEST(AgentClient, SendsTheFixedRequestHead) {
  struct Case {
    std::string_view method, target;
    std::optional<std::string_view> body;
    std::string expected;
  };
  const Case cases[] = {
      {"GET", "/local/status", std::nullopt,
       "GET /local/status HTTP/1.1\r\n" + std::string(kCommonHead) + "\r\n"},
      {"POST", "/local/logout", std::nullopt,
       "POST /local/logout HTTP/1.1\r\n" + std::string(kCommonHead) + "Content-Length: 0\r\n\r\n"},
      {"PUT", "/local/prefs", R"({"want_running":true})",
       "PUT /local/prefs HTTP/1.1\r\n" + std::string(kCommonHead) +
           "Content-Type: application/json\r\nContent-Length: 21\r\n\r\n"
           R"({"want_running":true})"},
      {"POST", "/local/login", "",
       "POST /local/login HTTP/1.1\r\n" + std::string(kCommonHead) +
           "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedAgent server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(text_of(request(server.path(), c.method, c.target, c.body)), "HTTP 200 body=ok");
    EXPECT_EQ(server.requests().at(0).raw, c.expected);
  }
}

TEST(AgentClient, FramesRepliesArrivingInPieces) {
  struct Case {
    std::vector<std::string> reply;
    std::string expected;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\nContent-", "Length: 5\r", "\n\r\nhel", "lo"}, "HTTP 200 body=hello"},
      {{"HTTP/1.0 200 OK\r\n\r\n", "to the ", "end"}, "HTTP 200 body=to the end"},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r", "\nhel", "lo\r\n0\r\n\r\n"},
       "HTTP 200 body=hello"},
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, "HTTP 404 body="},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"},
       "malformed HTTP response from the agent: body truncated: expected 10 bytes, got 4"},
      {{"HTTP/1.1 200 OK\r\n"},
       "malformed HTTP response from the agent: connection closed before response headers"},
      {{}, "malformed HTTP response from the agent: connection closed before response headers"},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
       "malformed HTTP response from the agent: truncated chunk size"},
  };
  for (const auto& c : cases) {
    ScriptedAgent server(c.reply);
    EXPECT_EQ(text_of(request(server.path(), "GET", "/local/status")), c.expected);
  }
}

TEST(AgentClient, LargeBodyReadToTheEnd) {
  const std::string body(1 << 20, 'z');
  ScriptedAgent server({"HTTP/1.1 200 OK\r\n\r\n", body});
  const Outcome outcome = request(server.path(), "GET", "/local/logs");
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(outcome->body, body);
}

// The head's limit holds however the agent's writes cut the head: the client reads up to 64 KiB
// at a time, so one write of a long head reaches it in reads that hold the terminator past it.
TEST(AgentClient, HeadLimitHoldsForAnyArrival) {
  const auto reply_with_head = [](std::size_t size) {
    std::string head = "HTTP/1.1 200 OK\r\nX-Fill: ";
    head.append(size - head.size() - 4, 'a');
    return head + "\r\n\r\nok";
  };
  const auto pieces = [](const std::string& bytes, std::size_t size) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < bytes.size(); i += size) out.push_back(bytes.substr(i, size));
    return out;
  };
  const std::string too_large =
      "malformed HTTP response from the agent: response headers too large";
  struct Case {
    const char* arrival;
    std::vector<std::string> reply;
    std::string expected;
  };
  const Case cases[] = {
      {"100 KB head in one write", {reply_with_head(100000)}, too_large},
      {"100 KB head in 8 KiB writes", pieces(reply_with_head(100000), 8192), too_large},
      {"64 KiB head in one write", {reply_with_head(65536)}, "HTTP 200 body=ok"},
      {"64 KiB head in 8 KiB writes", pieces(reply_with_head(65536), 8192), "HTTP 200 body=ok"},
  };
  for (const auto& c : cases) {
    ScriptedAgent server(c.reply);
    EXPECT_EQ(text_of(request(server.path(), "GET", "/local/status")), c.expected) << c.arrival;
  }
}

// Larger than the socket buffer, so the write has to wait for the agent to read.
TEST(AgentClient, LargeRequestBodyIsWrittenWhole) {
  const std::string body(4 << 20, 'b');
  ScriptedAgent server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  EXPECT_EQ(text_of(request(server.path(), "PUT", "/local/prefs", body)), "HTTP 200 body=");
  const std::string sent = server.requests().at(0).raw;
  EXPECT_TRUE(sent.ends_with("Content-Length: 4194304\r\n\r\n" + body));
}

TEST(AgentClient, AbsentRefusedOrForbiddenSocketMeansNoAgent) {
  TempDir dir;
  const std::string absent = dir.file("absent.sock");
  EXPECT_EQ(text_of(request(absent, "GET", "/local/status")),
            "agent socket not found at " + absent);
  EXPECT_EQ(request(absent, "GET", "/").error().kind, AgentErrorKind::SocketNotFound);

  // A socket file that nobody listens on refuses the connection.
  const std::string refused = dir.file("refused.sock");
  const int fd = testing::listen_at(refused, /*listen=*/false);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(text_of(request(refused, "GET", "/local/status")),
            "agent socket not found at " + refused);
  ::close(fd);

  // The socket's directory is missing altogether.
  EXPECT_EQ(request(dir.file("none/agent.sock"), "GET", "/").error().kind,
            AgentErrorKind::SocketNotFound);
}

TEST(AgentClient, SocketTheUserMayNotOpenMeansNoAgent) {
  // A listening socket is enough: the connect fails before anyone would accept. No server
  // thread, so that the child below starts from a single-threaded process.
  TempDir dir;
  const std::string path = dir.file("agent.sock");
  const int listener = testing::listen_at(path);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(text_of(request(path, "GET", "/")), "agent socket not found at " + path);
    ::close(listener);
    return;
  }
  // Root ignores file modes, so the check runs in a child that gives up root first.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const Outcome outcome = request(path, "GET", "/");
    const bool ok = !outcome && outcome.error().kind == AgentErrorKind::SocketNotFound &&
                    outcome.error().text() == "agent socket not found at " + path;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(listener);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AgentClient, UnusablePathsAreIoErrors) {
  const std::string long_path = "/tmp/" + std::string(103, 'p');  // 108 bytes
  ASSERT_EQ(long_path.size(), 108u);
  const Outcome too_long = request(long_path, "GET", "/local/status");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, AgentErrorKind::Io);
  EXPECT_EQ(too_long.error().text(), "i/o error talking to the agent: File name too long");

  const Outcome nul = request(std::string("/tmp/a\0b", 8), "GET", "/local/status");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, AgentErrorKind::Io);

  // 107 bytes still fit: the socket is merely absent.
  EXPECT_EQ(request(long_path.substr(0, 107), "GET", "/").error().kind,
            AgentErrorKind::SocketNotFound);

  // Something that is not a socket at all.
  TempDir dir;
  const std::string plain = dir.file("plain");
  std::FILE* file = std::fopen(plain.c_str(), "w");
  std::fclose(file);
  EXPECT_EQ(request(plain, "GET", "/").error().kind, AgentErrorKind::SocketNotFound);
}

// A busy agent whose queue of connections not yet accepted is full refuses a non-blocking
// connect with EAGAIN: the client tries again until there is room, within the deadline.
TEST(AgentClient, FullListenQueueIsWaitedOutWithinTheDeadline) {
  TempDir dir;
  const std::string path = dir.file("agent.sock");
  const int listener = testing::listen_at(path, /*listen=*/false);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const UnixAddress address = unix_address(path);
  std::vector<int> queued;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, address.data(), address.size()) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      ::close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 64u);
  }

  // Nobody makes room: the deadline ends it as a timeout, not as an i/o error.
  EXPECT_EQ(text_of(request(path, "GET", "/local/status", std::nullopt, 300ms)),
            "timed out talking to the agent");

  // The agent takes the queued connections after a while, then serves the client's.
  std::thread agent([&] {
    std::this_thread::sleep_for(200ms);
    for (std::size_t i = 0; i < queued.size(); ++i) ::close(::accept(listener, nullptr, nullptr));
    const int fd = ::accept(listener, nullptr, nullptr);
    (void)testing::read_request(fd);
    (void)testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ::close(fd);
  });
  EXPECT_EQ(text_of(request(path, "GET", "/local/status", std::nullopt, 5s)), "HTTP 200 body=ok");
  agent.join();
  for (const int fd : queued) ::close(fd);
  ::close(listener);
}

TEST(AgentClient, DeadlineCoversTheWholeExchangeAndClosesTheSocket) {
  ScriptedAgent server(ScriptedAgent::Script{.silent = true});
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = request(server.path(), "GET", "/local/status", std::nullopt, 200ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(text_of(outcome), "timed out talking to the agent");
  EXPECT_GE(elapsed, 200ms);
  EXPECT_LT(elapsed, 5s);
  // The server saw the connection closed once the client gave up.
  const auto held = server.held_open();
  ASSERT_TRUE(held);
  EXPECT_LT(*held, 5s);
}

TEST(AgentClient, DeadlineAlsoCoversASlowTrickle) {
  // Every read makes progress, but the whole reply takes longer than the deadline.
  ScriptedAgent server(ScriptedAgent::Script{
      .parts = {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "X-C: 3\r\n", "\r\n"},
      .pause = 100ms});
  EXPECT_EQ(text_of(request(server.path(), "GET", "/", std::nullopt, 250ms)),
            "timed out talking to the agent");
}

TEST(AgentClient, ExchangesRunSideBySide) {
  constexpr int kCount = 8;
  ScriptedAgent server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  asio::thread_pool pool(2);
  std::vector<std::future<Outcome>> results;
  const AgentClient client{server.path(), 5s};
  for (int i = 0; i < kCount; ++i) {
    results.push_back(
        asio::co_spawn(pool, client.request("GET", "/local/status"), asio::use_future));
  }
  for (auto& result : results) EXPECT_EQ(text_of(result.get()), "HTTP 200 body=ok");
  pool.join();
}

// The exchange runs on its caller's executor. On a pool of two threads the deadline's handler
// runs on whichever thread is free, possibly while a step is under way on the other: every
// exchange still ends as a timeout, none hangs.
TEST(AgentClient, DeadlinesHoldOnAPoolOfThreads) {
  constexpr int kCount = 6;
  struct Case {
    std::string_view name;
    ScriptedAgent::Script script;
  };
  const Case cases[] = {
      {"silent agent", {.silent = true}},
      {"slow trickle",
       {.parts = {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "\r\n"}, .pause = 40ms}},
  };
  for (const auto& c : cases) {
    ScriptedAgent server(c.script);
    asio::thread_pool pool(2);
    const AgentClient client{server.path(), 60ms};
    std::vector<std::future<Outcome>> results;
    for (int i = 0; i < kCount; ++i) {
      results.push_back(
          asio::co_spawn(pool, client.request("GET", "/local/status"), asio::use_future));
    }
    for (auto& result : results) {
      ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << c.name;
      EXPECT_EQ(text_of(result.get()), "timed out talking to the agent") << c.name;
    }
    pool.join();
  }
}

TEST(CheckStatus, TakesTheAgentsMessage) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;  // display text, or "pass"
  };
  const Case cases[] = {
      {200, "x", "pass"},
      {204, "", "pass"},
      {299, "", "pass"},
      {199, "", "agent returned HTTP 199: HTTP 199"},
      {300, "", "agent returned HTTP 300: HTTP 300"},
      {401, R"({"error":"code expired","extra":1})", "agent returned HTTP 401: code expired"},
      {409, R"( {"error":"  already enrolled  "} )",
       "agent returned HTTP 409:   already enrolled  "},
      {400, R"({"error":""})", "agent returned HTTP 400: "},
      {500, " \r\n  disk full \n", "agent returned HTTP 500: disk full"},
      {503, " \n\t ", "agent returned HTTP 503: HTTP 503"},
      {404, R"({"error":5})", R"(agent returned HTTP 404: {"error":5})"},
      {404, R"({"error":"a"} trailing)", R"(agent returned HTTP 404: {"error":"a"} trailing)"},
      {404, R"({"error":"a","error":"b"})",
       R"(agent returned HTTP 404: {"error":"a","error":"b"})"},
      {502, "bad \xff byte", "agent returned HTTP 502: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    auto checked = check_status(AgentResponse{c.status, c.body});
    EXPECT_EQ(checked ? "pass" : checked.error().text(), c.expected) << c.body;
    if (!checked) {
      EXPECT_EQ(checked.error().kind, AgentErrorKind::Http);
    }
  }
}

TEST(DecodeJson, ChecksTheStatusBeforeDecoding) {
  auto not_found = decode_json(AgentResponse{404, "not json"}, decode_prefs);
  EXPECT_EQ(not_found.error().text(), "agent returned HTTP 404: not json");
  auto bad = decode_json(AgentResponse{200, R"({"mtu":70000})"}, decode_prefs);
  EXPECT_EQ(bad.error().kind, AgentErrorKind::Json);
  EXPECT_TRUE(bad.error().text().starts_with("invalid JSON from the agent: mtu"))
      << bad.error().text();
  auto good = decode_json(AgentResponse{200, R"({"want_running":false})"}, decode_prefs);
  ASSERT_TRUE(good);
  EXPECT_FALSE(good->want_running);
}

TEST(BodyText, ReplacesInvalidUtf8) {
  EXPECT_EQ(body_text(AgentResponse{200,
                                    "a\xff\xfe"
                                    "b\xe2\x82"})
                .value(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(body_text(AgentResponse{500, ""}).error().text(), "agent returned HTTP 500: HTTP 500");
}

TEST(AgentError, DisplayTexts) {
  EXPECT_EQ(AgentError::socket_not_found("/run/a.sock").text(),
            "agent socket not found at /run/a.sock");
  EXPECT_EQ(AgentError::io("Broken pipe").text(), "i/o error talking to the agent: Broken pipe");
  EXPECT_EQ(AgentError::malformed("x").text(), "malformed HTTP response from the agent: x");
  EXPECT_EQ(AgentError::http(404, "nope").text(), "agent returned HTTP 404: nope");
  EXPECT_EQ(AgentError::json("y").text(), "invalid JSON from the agent: y");
  EXPECT_EQ(AgentError::timeout().text(), "timed out talking to the agent");
}

// ---- endpoints ----

constexpr std::string_view kStatusJson = R"({"updated_at":7,"state":"running","peers":[]})";

std::string reply(std::string_view status_line, std::string_view body) {
  return std::string(status_line) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

TEST(AgentApi, OperationsUseTheirMethodPathAndBody) {
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", kStatusJson)});
    StatusDecoder decoder;
    const auto status =
        testing::run_to_completion(agent::get_status(AgentClient{server.path(), 2s}, decoder));
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->updated_at, 7u);
    EXPECT_TRUE(server.requests().at(0).raw.starts_with("GET /local/status HTTP/1.1\r\n"));
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", R"({"want_running":false,"mtu":1280})")});
    Prefs prefs;
    prefs.want_running = false;
    prefs.stun_servers = {"stun.example:3478"};
    const auto saved =
        testing::run_to_completion(agent::set_prefs(AgentClient{server.path(), 2s}, prefs));
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->mtu, 1280);
    const std::string sent = server.requests().at(0).raw;
    EXPECT_TRUE(sent.starts_with("PUT /local/prefs HTTP/1.1\r\n"));
    EXPECT_TRUE(
        sent.ends_with("\r\n\r\n"
                       R"({"want_running":false,"stun_servers":["stun.example:3478"]})"));
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", R"({"challenge_id":"c1"})")});
    EmailLoginStartRequest start{"https://ctl.example", "me@example.com", std::nullopt, true};
    const auto started =
        testing::run_to_completion(agent::login_email_start(AgentClient{server.path(), 2s}, start));
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_EQ(started->challenge_id, "c1");
    EXPECT_TRUE(server.requests().at(0).raw.ends_with(
        R"({"control_url":"https://ctl.example","email":"me@example.com","hostname":null,"force":true})"));
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", "line 1\nline \xff\n")});
    EXPECT_EQ(testing::run_to_completion(agent::get_logs(AgentClient{server.path(), 2s})).value(),
              "line 1\nline \xEF\xBF\xBD\n");
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", "ignored, not JSON")});
    EXPECT_TRUE(testing::run_to_completion(agent::logout(AgentClient{server.path(), 2s})));
    EXPECT_TRUE(server.requests().at(0).raw.starts_with("POST /local/logout HTTP/1.1\r\n"));
    EXPECT_NE(server.requests().at(0).raw.find("Content-Length: 0\r\n"), std::string::npos);
  }
}

// A status of a few megabytes every two seconds is read into the buffer the last one was read
// into, while the statuses stay large; a one-off large status does not keep its buffer.
TEST(AgentApi, StatusRepliesReuseTheLastOnesBuffer) {
  const auto status_of_size = [](std::size_t size) {
    std::string json = R"({"updated_at":1,"state":"running","peers":[],"x":")";
    json.append(size - json.size() - 2, 'a');
    return json + "\"}";
  };
  StatusDecoder decoder;
  const auto refresh = [&decoder](const std::string& json) {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", json)});
    const auto status =
        testing::run_to_completion(agent::get_status(AgentClient{server.path(), 2s}, decoder));
    EXPECT_TRUE(status) << status.error().text();
  };
  const std::size_t large = 3 * StatusDecoder::kAlwaysKept;
  refresh(status_of_size(large));
  const std::size_t kept = decoder.reply_buffer_capacity();
  EXPECT_GE(kept, large + kBodyPadding);
  // A few bytes longer, as counters gain digits: read into the same buffer.
  refresh(status_of_size(large + 40));
  EXPECT_EQ(decoder.reply_buffer_capacity(), kept);
  // The network shrank: the large buffer goes, and the next small one is kept.
  refresh(status_of_size(1000));
  EXPECT_LT(decoder.reply_buffer_capacity(), StatusDecoder::kAlwaysKept);
  refresh(status_of_size(1000));
  EXPECT_GE(decoder.reply_buffer_capacity(), 1000u);
  EXPECT_LT(decoder.reply_buffer_capacity(), StatusDecoder::kAlwaysKept);
}

TEST(AgentApi, FailuresKeepTheirKind) {
  {
    ScriptedAgent server({reply("HTTP/1.1 429 Too Many", R"({"error":"slow down"})")});
    EmailLoginVerifyRequest verify{"c1", "123456"};
    const auto info = testing::run_to_completion(
        agent::login_email_verify(AgentClient{server.path(), 2s}, verify));
    EXPECT_EQ(info.error().text(), "agent returned HTTP 429: slow down");
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 200 OK", R"({"version":"1"})")});
    const auto info = testing::run_to_completion(agent::get_info(AgentClient{server.path(), 2s}));
    EXPECT_EQ(info.error().kind, AgentErrorKind::Json);
  }
  {
    ScriptedAgent server({reply("HTTP/1.1 500 Oops", "")});
    const auto logout = testing::run_to_completion(agent::logout(AgentClient{server.path(), 2s}));
    EXPECT_EQ(logout.error().text(), "agent returned HTTP 500: HTTP 500");
  }
}

TEST(AgentApi, EmailStepsGetTheirOwnDeadline) {
  const AgentClient app{"/run/agent.sock", 10s};
  const AgentClient email = agent::email_client(app);
  EXPECT_EQ(email.socket_path, app.socket_path);
  EXPECT_EQ(email.timeout, 30s);
}

}  // namespace
}  // namespace kova
