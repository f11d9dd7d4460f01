#include "app/tray_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "test_app.hpp"

namespace kova {
namespace {

using testing::LogCapture;
using testing::status_json;
using testing::TestApp;

TEST(TrayActions, MenuItemsByExactId) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"quit", {"exit 0"}},
      {"show", {"show", "unminimize", "focus"}},
      {"login", {"show", "unminimize", "focus"}},
      {"copy:100.64.0.7", {"clipboard 100.64.0.7"}},
      {"copy:", {"clipboard "}},
      {"title", {}},
      {"peers", {}},
      {"Quit", {}},
      {"copy", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TestApp t;
    handle_tray_menu_event(t.app, c.id);
    t.drain();
    EXPECT_EQ(t.shell.calls, c.calls) << c.id;
    EXPECT_TRUE(t.agent.requests().empty()) << c.id;
  }
}

TEST(TrayActions, ClipboardFailureIsLogged) {
  TestApp t;
  LogCapture log;
  t.shell.clipboard_error = "no display";
  handle_tray_menu_event(t.app, "copy:100.64.0.7");
  EXPECT_NE(log.text().find("kova::tray warning clipboard write failed: no display"),
            std::string::npos)
      << log.text();
}

// A UI thread whose posted work waits for the next turn of its loop, as the main loop's idle
// sources do: everything queued before a turn runs in it.
struct QueuedUi {
  testing::FakeShell shell;
  AppState state{"/run/kova-test/agent.sock"};
  asio::io_context io;
  std::vector<std::function<void()>> queue;
  App app{state, shell, [this](std::function<void()> fn) { queue.push_back(std::move(fn)); }, io};
  void turn() {
    for (auto& fn : std::exchange(queue, {})) fn();
  }
};

// Any program on the session bus can send thousands of copy clicks: the clipboard is written
// once per turn of the UI loop, with the newest text, and the other items still act in order.
TEST(TrayActions, CopyClicksWriteTheClipboardOncePerTurnWithTheNewestText) {
  QueuedUi ui;
  for (int i = 0; i < 10000; ++i) {
    handle_tray_menu_event(ui.app, "copy:100.64.0." + std::to_string(i % 250));
  }
  handle_tray_menu_event(ui.app, "show");
  handle_tray_menu_event(ui.app, "copy:100.64.0.7");
  EXPECT_EQ(ui.queue.size(), 1u);
  EXPECT_EQ(ui.shell.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  ui.turn();
  EXPECT_EQ(ui.shell.calls,
            (std::vector<std::string>{"show", "unminimize", "focus", "clipboard 100.64.0.7"}));

  // A click in a later turn is written in that turn.
  ui.shell.calls.clear();
  handle_tray_menu_event(ui.app, "copy:100.64.0.8");
  ui.turn();
  handle_tray_menu_event(ui.app, "copy:");
  ui.turn();
  ui.turn();
  EXPECT_EQ(ui.shell.calls, (std::vector<std::string>{"clipboard 100.64.0.8", "clipboard "}));
}

TEST(TrayActions, PortalOpensOnlyWebAddressesAndOtherwiseShowsTheWindow) {
  struct Case {
    std::optional<std::optional<std::string>> control_url;  // outer: info present
    std::optional<std::string> opener_error;
    std::vector<std::string> calls;
    std::string log;
  };
  const Case cases[] = {
      {std::optional<std::string>("https://ctl.example/x?y"),
       {},
       {"open_url https://ctl.example/x?y"},
       ""},
      {std::optional<std::string>("http://ctl"),
       "no handler",
       {"open_url http://ctl"},
       "kova::tray warning open portal failed: no handler"},
      // The agent's address is not trusted blindly: only http(s) reaches the opener.
      {std::optional<std::string>("file:///etc/passwd"),
       {},
       {},
       "kova::tray warning open portal failed: refusing to open non-http URL "
       "\"file:///etc/passwd\""},
      {std::optional<std::string>("HTTPS://CTL"), {}, {}, "refusing to open non-http URL"},
      {std::optional<std::string>(std::nullopt), {}, {"show", "unminimize", "focus"}, ""},
      {std::nullopt, {}, {"show", "unminimize", "focus"}, ""},
  };
  for (const Case& c : cases) {
    TestApp t;
    LogCapture log;
    t.shell.opener_error = c.opener_error;
    StatusSnapshot snapshot;
    if (c.control_url) {
      snapshot.info = LocalInfo{};
      snapshot.info->control_url = *c.control_url;
    }
    t.state.last_snapshot.set(snapshot);
    handle_tray_menu_event(t.app, "portal");
    EXPECT_EQ(t.shell.calls, c.calls);
    if (!c.log.empty()) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
  }
}

TEST(TrayActions, LeftReleaseShowsTheWindowUnderThePointer) {
  struct Case {
    int button;
    bool released;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {1, true, {"position 790 506", "show", "unminimize", "focus"}},
      {1, false, {}},
      {2, true, {}},
      {3, true, {}},
  };
  for (const Case& c : cases) {
    TestApp t;
    handle_tray_click(t.app, c.button, c.released, 1000.0, 500.0);
    EXPECT_EQ(t.shell.calls, c.calls) << c.button << c.released;
  }
}

TEST(TrayActions, ToggleInvertsWantRunningAndRefreshes) {
  TestApp t;
  t.agent.on("GET /local/prefs", 200,
             R"({"want_running":true,"stun_servers":["stun.example:3478"],"mtu":1280})");
  t.agent.on("PUT /local/prefs", 200, R"({"want_running":false})");
  t.agent.on("GET /local/status", 200, status_json("stopped"));
  handle_tray_menu_event(t.app, "toggle");
  t.drain();
  const auto requests = t.agent.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /local/prefs");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "PUT /local/prefs");
  EXPECT_EQ(requests[1].body,
            R"({"want_running":false,"stun_servers":["stun.example:3478"],"mtu":1280})");
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "GET /local/status");
  ASSERT_TRUE(t.shell.last_menu);
  const auto& items = t.shell.last_menu->items;
  const auto toggle = std::ranges::find(items, std::string("toggle"), &tray::MenuItem::id);
  ASSERT_NE(toggle, items.end());
  EXPECT_EQ(toggle->label, "Connect");
  EXPECT_FALSE(toggle->checked);

  // From false it becomes true; members the agent did not give stay absent.
  TestApp again;
  again.agent.on("GET /local/prefs", 200, R"({"want_running":false})");
  again.agent.on("PUT /local/prefs", 200, R"({})");
  handle_tray_menu_event(again.app, "toggle");
  again.drain();
  ASSERT_GE(again.agent.requests().size(), 2u);
  EXPECT_EQ(again.agent.requests()[1].body, R"({"want_running":true,"stun_servers":[]})");
}

TEST(TrayActions, FailedToggleIsLoggedWithoutRefresh) {
  struct Case {
    std::string name;
    int get_status;
    int put_status;
    std::vector<std::string> routes;
    std::string log;
  };
  const Case cases[] = {
      {"read",
       500,
       200,
       {"GET /local/prefs"},
       "kova::tray warning toggle want_running failed: agent returned HTTP 500: "
       "nope"},
      {"write",
       200,
       403,
       {"GET /local/prefs", "PUT /local/prefs"},
       "kova::tray warning toggle want_running failed: agent returned HTTP 403: "
       "nope"},
  };
  for (const Case& c : cases) {
    TestApp t;
    LogCapture log;
    t.agent.on("GET /local/prefs", c.get_status,
               c.get_status == 200 ? R"({"want_running":true})" : R"({"error":"nope"})");
    t.agent.on("PUT /local/prefs", c.put_status, R"({"error":"nope"})");
    handle_tray_menu_event(t.app, "toggle");
    t.drain();
    EXPECT_EQ(t.agent.routes(), c.routes) << c.name;
    EXPECT_TRUE(t.shell.calls.empty()) << c.name;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
}

}  // namespace
}  // namespace kova
