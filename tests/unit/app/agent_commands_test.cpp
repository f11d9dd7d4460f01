#include "app/agent_commands.hpp"

#include <gtest/gtest.h>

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
  auto outcome = t.run(cmd_get_status(t.app));
  ASSERT_TRUE(outcome);
  const std::string path = t.state.client.socket_path;
  EXPECT_EQ(*outcome, R"({"socket_path":")" + path +
                          R"(","agent_present":false,"status":null,"info":null,)"
                          R"("error":"agent socket not found at )" +
                          path + R"("})");
  EXPECT_EQ(t.shell.events.size(), 1u);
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
