#include "app/agent_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/monitor.hpp"
#include "support/run.hpp"
#include "test_app.hpp"

namespace kova {
namespace {

using testing::status_json;
using testing::TestApp;

const std::string kPrefsJson = R"({"want_running":false,"stun_servers":["stun.example:3478"]})";

TEST(AgentCommands, NormalizesSignInArguments) {
  // White space by the Unicode property goes at both ends (the text module's trim), then the
  // trailing slashes of the URL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  https://ctl.example//  ", "https://ctl.example"},
      {"https://", "https:"},
      {"https://ctl.example/path/", "https://ctl.example/path"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0https://ctl.example/\xE3\x80\x80", "https://ctl.example"},
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      {"/ / ", "/ "},
      {"  ", ""},
      {"", ""},
      {"///", ""},
  };
  for (const auto& [in, url] : cases) EXPECT_EQ(normalize_control_url(in), url) << in;

  EXPECT_EQ(normalize_hostname(std::nullopt), std::nullopt);
  EXPECT_EQ(normalize_hostname(" \xC2\xA0 "), std::nullopt);
  EXPECT_EQ(normalize_hostname(""), std::nullopt);
  EXPECT_EQ(normalize_hostname(" my-host "), "my-host");

  EXPECT_EQ(code_digits("123 456"), "123456");
  EXPECT_EQ(code_digits("12-34-56x"), "123456");
  EXPECT_EQ(code_digits("\xD9\xA1\xD9\xA2 abc"), "");  // Arabic-Indic digits are dropped.
  EXPECT_EQ(code_digits(""), "");
}

TEST(AgentCommands, SendsNormalizedRequestBodies) {
  struct Case {
    std::string name;
    std::function<asio::awaitable<CommandOutcome>(App&)> call;
    std::string route;
    std::string reply;
    std::string body;
  };
  const std::string info = testing::kInfoJson;
  const Case cases[] = {
      {"login",
       [](App& app) {
         return cmd_login(app, {" https://ctl.example// ", "\xC2\xA0key-1 ", "  ", std::nullopt});
       },
       "POST /local/login", info,
       R"({"control_url":"https://ctl.example","auth_key":"key-1","hostname":null,"force":false})"},
      {"login with host",
       [](App& app) {
         return cmd_login(app, {"u", "k", " box ", true});
       },
       "POST /local/login", info,
       R"({"control_url":"u","auth_key":"k","hostname":"box","force":true})"},
      {"email start",
       [](App& app) {
         return cmd_login_email_start(app, {"https:// ", " Me@Example.org ", std::nullopt, false});
       },
       "POST /local/login/email/start", R"({"challenge_id":"c-1"})",
       R"({"control_url":"https:","email":"Me@Example.org","hostname":null,"force":false})"},
      {"email verify",
       [](App& app) {
         return cmd_login_email_verify(app, {" c 1 ", "123 456"});
       },
       "POST /local/login/email/verify", info, R"({"challenge_id":" c 1 ","code":"123456"})"},
      {"set prefs",
       [](App& app) {
         return cmd_set_prefs(app, Prefs{.want_running = false, .stun_servers = {"s:1"}});
       },
       "PUT /local/prefs", kPrefsJson, R"({"want_running":false,"stun_servers":["s:1"]})"},
      {"logout", [](App& app) { return cmd_logout(app); }, "POST /local/logout", "", ""},
  };
  for (const Case& c : cases) {
    TestApp t;
    t.show_window();
    t.agent.on(c.route, 200, c.reply);
    auto outcome = t.run(c.call(t.app));
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
    const auto requests = t.agent.requests();
    ASSERT_FALSE(requests.empty()) << c.name;
    EXPECT_EQ(requests[0].method + " " + requests[0].path, c.route) << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
  }
}

TEST(AgentCommands, StateChangingCommandsRefreshBeforeAnswering) {
  struct Case {
    std::string name;
    std::function<asio::awaitable<CommandOutcome>(App&)> call;
    std::string route;
    std::string reply;
    std::string result;
  };
  const std::string info = testing::kInfoJson;
  const std::string info_out =
      R"({"version":"1.2.3","state_dir":"/var/lib/kovalix","control_url":"https://ctl.example",)"
      R"("enrolled":true,"node_name":null,"node_ip":null,"node_key":null,"tun":true,"os":"linux",)"
      R"("arch":"x86_64"})";
  const Case cases[] = {
      {"login",
       [](App& app) {
         return cmd_login(app, {"u", "k", {}, {}});
       },
       "POST /local/login", info, info_out},
      {"verify",
       [](App& app) {
         return cmd_login_email_verify(app, {"c", "1"});
       },
       "POST /local/login/email/verify", info, info_out},
      {"logout", [](App& app) { return cmd_logout(app); }, "POST /local/logout", "whatever",
       "null"},
      {"set_prefs", [](App& app) { return cmd_set_prefs(app, Prefs{}); }, "PUT /local/prefs",
       // The agent's record is the answer, not what was sent.
       kPrefsJson, kPrefsJson},
  };
  for (const Case& c : cases) {
    TestApp t;
    t.show_window();
    t.agent.on(c.route, 200, c.reply);
    t.agent.on("GET /local/status", 200, status_json("running"));
    auto outcome = t.run(c.call(t.app));
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
    EXPECT_EQ(*outcome, c.result) << c.name;
    const auto routes = t.agent.routes();
    ASSERT_GE(routes.size(), 2u) << c.name;
    EXPECT_EQ(routes[0], c.route) << c.name;
    EXPECT_EQ(routes[1], "GET /local/status") << c.name;
    EXPECT_EQ(t.shell.events.size(), 1u) << c.name;
    EXPECT_EQ(t.state.refresh_count.get(), 1u) << c.name;

    // Refused: the agent's text unchanged, no refresh, no event.
    TestApp refused;
    refused.agent.on(c.route, 409, R"({"error":"already enrolled"})");
    auto failed = refused.run(c.call(refused.app));
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error(), "agent returned HTTP 409: already enrolled") << c.name;
    EXPECT_EQ(refused.agent.routes(), std::vector<std::string>{c.route}) << c.name;
    EXPECT_TRUE(refused.shell.calls.empty()) << c.name;
    EXPECT_EQ(refused.state.refresh_count.get(), 0u) << c.name;
  }
}

TEST(AgentCommands, ReadOnlyCommandsAnswerCompactJsonWithoutRefresh) {
  TestApp t;
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  t.agent.on("GET /local/prefs", 200, R"({ "stun_servers" : [ ] , "mtu": 1280 })");
  t.agent.on("GET /local/logs", 200, "line \"one\"\n\xFF tail");
  t.agent.on("POST /local/login/email/start", 200, R"({"challenge_id":"c-9","expires_in":600})");

  EXPECT_EQ(t.run(cmd_get_prefs(t.app)).value(),
            R"({"want_running":true,"stun_servers":[],"mtu":1280})");
  EXPECT_EQ(t.run(cmd_get_logs(t.app)).value(), "\"line \\\"one\\\"\\n\xEF\xBF\xBD tail\"");
  EXPECT_TRUE(t.run(cmd_get_info(t.app)).value().starts_with(R"({"version":"1.2.3",)"));
  EXPECT_EQ(t.run(cmd_login_email_start(t.app, {"u", "e", {}, {}})).value(),
            R"({"challenge_id":"c-9","expires_in":600})");
  EXPECT_TRUE(t.shell.calls.empty());
  EXPECT_EQ(t.state.refresh_count.get(), 0u);

  t.agent.on("GET /local/logs", 500, "  plain failure \n");
  EXPECT_EQ(t.run(cmd_get_logs(t.app)).error(), "agent returned HTTP 500: plain failure");
}

TEST(AgentCommands, GetStatusNeverFails) {
  TestApp t;
  t.show_window();
  t.state.client.socket_path += ".gone";
  std::optional<CommandOutcome> outcome;
  t.run(cmd_get_status(t.app, [&outcome](CommandOutcome o) { outcome = std::move(o); }));
  ASSERT_TRUE(outcome && *outcome);
  const std::string path = t.state.client.socket_path;
  EXPECT_EQ(**outcome, R"({"socket_path":")" + path +
                           R"(","agent_present":false,"status":null,"info":null,)"
                           R"("error":"agent socket not found at )" +
                           path + R"("})");
  EXPECT_EQ(t.shell.events.size(), 1u);
}

// The "UI thread" is the test's own: work handed to it waits in a queue until the test runs it,
// while the refreshes run on two worker threads against the scripted agent.
class QueuedUi {
 public:
  UiPoster poster() {
    return [this](std::function<void()> fn) {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      wake_.notify_all();
    };
  }
  // Waits until `count` functions are queued.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(10), [&] { return queue_.size() >= count; });
  }
  // Runs queued work in order on this thread until `done` holds, for 10 s at the most. `done`
  // may turn true on a worker thread, which wakes nobody here: it is looked at again every few
  // milliseconds while the queue is empty.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); })) {
          if (std::chrono::steady_clock::now() > deadline) return false;
          continue;
        }
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// A status command's refresh G stores its snapshot; the monitor's refresh M, started later,
// stores a newer one before G's UI step runs. G's event is dropped, and its answer, which
// reaches the page after M's event, carries M's snapshot: the page ends with the newest.
TEST(AgentCommands, AStatusAnswerIsNeverOlderThanWhatThePageWasSent) {
  testing::ScriptedAgent agent;
  agent.on("GET /local/info", 200, testing::kInfoJson);
  agent.on("GET /local/status", 200, status_json("running"));
  testing::FakeShell shell;
  AppState state(agent.path());
  asio::io_context io;
  QueuedUi ui;  // After the io_context: work it holds goes before the context does.
  App app(state, shell, ui.poster(), io);
  shell.show_window();
  window_visibility_changed(app, true);
  std::optional<testing::WorkerThreads> workers(std::in_place, io);

  // The answer joins the shell's calls, so that it is seen in order with the status events.
  bool answered = false;
  app.spawn(cmd_get_status(app, [&](CommandOutcome outcome) {
    shell.calls.push_back("answer " + (outcome ? *outcome : "error " + outcome.error()));
    answered = true;
  }));
  ASSERT_TRUE(ui.wait_for(1));  // G has stored and waits for the UI thread.
  ASSERT_EQ(state.last_snapshot.stored_refresh(), 1u);

  agent.on("GET /local/status", 200, status_json("needs_login"));
  std::atomic<bool> monitor_done{false};
  app.spawn([](App& a, std::atomic<bool>& done) -> asio::awaitable<void> {
    (void)co_await refresh_status(a);
    done = true;
  }(app, monitor_done));
  ASSERT_TRUE(ui.wait_for(2));  // M has stored too, and queued its step behind G's.
  ASSERT_EQ(state.last_snapshot.stored_refresh(), 2u);

  ASSERT_TRUE(ui.run_until([&] { return answered && monitor_done; }));
  workers.reset();

  const std::string newest = to_json(*state.last_snapshot.shared());
  ASSERT_NE(newest.find("needs_login"), std::string::npos);
  std::vector<std::string> page;
  for (const auto& call : shell.calls) {
    if (call.starts_with("emit status ") || call.starts_with("answer ")) page.push_back(call);
  }
  EXPECT_EQ(page, (std::vector<std::string>{"emit status " + newest, "answer " + newest}));
}

TEST(AgentCommands, EmailStepsWaitLongerThanTheOtherCommands) {
  // The application's client is cut short here; the e-mail steps bring their own 30 s one.
  TestApp t;
  t.state.client.timeout = std::chrono::milliseconds(150);
  const auto slow = std::chrono::milliseconds(400);
  t.agent.on("POST /local/login/email/start", {200, R"({"challenge_id":"c"})", slow});
  t.agent.on("POST /local/login", {200, testing::kInfoJson, slow});
  EXPECT_TRUE(t.run(cmd_login_email_start(t.app, {"u", "e", {}, {}})));
  EXPECT_EQ(t.run(cmd_login(t.app, {"u", "k", {}, {}})).error(), "timed out talking to the agent");
}

}  // namespace
}  // namespace kova
