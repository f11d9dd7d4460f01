#include "app/monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "test_app.hpp"

namespace kova {
namespace {

using testing::LogCapture;
using testing::peer_json;
using testing::status_json;
using testing::TestApp;

std::size_t count_of(const std::vector<std::string>& calls, const std::string& what) {
  return static_cast<std::size_t>(std::ranges::count(calls, what));
}

TEST(StatusMonitor, FetchesInfoOnFirstRefreshOnStateChangeAndEvery15th) {
  TestApp t;
  t.agent.on("GET /local/status", 200, status_json("running"));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  std::vector<int> fetched_on;
  for (int n = 1; n <= 31; ++n) {
    if (n == 5) t.agent.on("GET /local/status", 200, status_json("stopped"));
    t.agent.clear();
    const StatusSnapshot s = *t.run(refresh_status(t.app));
    ASSERT_TRUE(s.status) << n;
    ASSERT_TRUE(s.info) << n;  // Carried over when not fetched.
    if (count_of(t.agent.routes(), "GET /local/info") == 1) fetched_on.push_back(n);
  }
  EXPECT_EQ(fetched_on, (std::vector<int>{1, 5, 15, 30}));
  EXPECT_EQ(t.state.refresh_count.get(), 31u);
}

TEST(StatusMonitor, MissingSocketDropsInfoAndAReturningAgentIsAskedAgain) {
  TestApp t;
  t.agent.on("GET /local/status", 200, status_json("running"));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  ASSERT_TRUE(t.run(refresh_status(t.app))->info);

  const std::string real_path = t.state.client.socket_path;
  t.state.client.socket_path = real_path + ".gone";
  const StatusSnapshot gone = *t.run(refresh_status(t.app));
  EXPECT_FALSE(gone.agent_present);
  EXPECT_FALSE(gone.status);
  EXPECT_FALSE(gone.info);
  EXPECT_EQ(gone.error, "agent socket not found at " + real_path + ".gone");
  EXPECT_EQ(gone.socket_path, real_path + ".gone");
  EXPECT_EQ(t.shell.calls.back(), "tray_tooltip Kova: not running");
  const auto& items = t.shell.last_menu->items;
  const auto portal = std::ranges::find(items, std::string("portal"), &tray::MenuItem::id);
  ASSERT_NE(portal, items.end());
  EXPECT_FALSE(portal->enabled);

  t.state.client.socket_path = real_path;
  t.agent.clear();
  EXPECT_TRUE(t.run(refresh_status(t.app))->info);
  EXPECT_EQ(count_of(t.agent.routes(), "GET /local/info"), 1u);
}

TEST(StatusMonitor, FailingAgentKeepsInfoAndReportsTheErrorText) {
  TestApp t;
  t.agent.on("GET /local/status", 200, status_json("running"));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  (void)t.run(refresh_status(t.app));

  struct Case {
    std::string name;
    std::function<void(TestApp&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"http", [](TestApp& a) { a.agent.on("GET /local/status", 500, R"({"error":"boom"})"); },
       "agent returned HTTP 500: boom"},
      {"json", [](TestApp& a) { a.agent.on("GET /local/status", 200, R"({"state":"running"})"); },
       ""},
      {"hang",
       [](TestApp& a) {
         a.state.client.timeout = std::chrono::milliseconds(200);
         a.agent.hang(true);
       },
       "timed out talking to the agent"},
  };
  for (const Case& c : cases) {
    c.arrange(t);
    const StatusSnapshot s = *t.run(refresh_status(t.app));
    EXPECT_TRUE(s.agent_present) << c.name;
    EXPECT_FALSE(s.status) << c.name;
    ASSERT_TRUE(s.info) << c.name;
    EXPECT_EQ(s.info->version, "1.2.3") << c.name;
    ASSERT_TRUE(s.error) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(s.error->starts_with("invalid JSON from the agent: ")) << *s.error;
    } else {
      EXPECT_EQ(*s.error, c.error) << c.name;
    }
    EXPECT_EQ(t.shell.last_menu->items[0].label, "Kova: agent not responding") << c.name;
  }
}

TEST(StatusMonitor, InfoFailureIsLoggedAndNeverAnError) {
  TestApp t;
  LogCapture log;
  t.agent.on("GET /local/status", 200, status_json("needs_login"));
  t.agent.on("GET /local/info", 503, R"({"error":"busy"})");
  const StatusSnapshot s = *t.run(refresh_status(t.app));
  EXPECT_TRUE(s.status);
  EXPECT_FALSE(s.info);
  EXPECT_FALSE(s.error);
  EXPECT_NE(log.text().find("kova warning GET /local/info failed: agent returned HTTP 503: busy"),
            std::string::npos)
      << log.text();
}

TEST(StatusMonitor, ShownPageAndTrayHearOnlyOfChanges) {
  TestApp t;
  t.show_window();
  t.agent.on("GET /local/status", 200,
             status_json("running", peer_json("db", 2, true) + "," + peer_json("web", 3, true)));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);

  const StatusSnapshot first = *t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"emit status", "tray_icon 0", "tray_menu",
                                                       "tray_tooltip Kova: connected"}));
  ASSERT_EQ(t.shell.events.size(), 1u);
  EXPECT_EQ(t.shell.events[0].second, to_json(first));
  EXPECT_EQ(t.state.last_snapshot.get(), first);

  // The same status again: the page has that text already and the tray that menu.
  t.shell.calls.clear();
  for (int i = 0; i < 3; ++i) (void)t.run(refresh_status(t.app));
  EXPECT_TRUE(t.shell.calls.empty());
  EXPECT_EQ(t.state.refresh_count.get(), 4u);

  // A counter moves: a new (counters) event, the tray stays.
  t.agent.on("GET /local/status", 200,
             status_json("running",
                         peer_json("db", 2, true) + "," + testing::peer_json("web", 3, true, 99)));
  (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"emit status_counters"}));

  // A peer goes offline: same picture, new menu, once.
  t.agent.on("GET /local/status", 200,
             status_json("running", peer_json("db", 2, true) + "," + peer_json("web", 3, false)));
  t.shell.calls.clear();
  for (int i = 0; i < 2; ++i) (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(),
            (std::vector<std::string>{"emit status", "tray_menu", "tray_tooltip Kova: connected"}));
  EXPECT_EQ(t.shell.last_menu->items[2].children[1].label, "web  100.64.0.3  offline");

  // needs_login: new picture and menu.
  t.agent.on("GET /local/status", 200, status_json("needs_login"));
  t.shell.calls.clear();
  (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"emit status", "tray_icon 2", "tray_menu",
                                                       "tray_tooltip Kova: needs login"}));
}

// A refresh that started first and ends last (its agent answered slowly) holds the older picture:
// it neither replaces the newer snapshot nor emits it nor draws the tray, and its caller gets the
// newest stored snapshot.
// A shown page is sent a snapshot whole under a new number, and afterwards only the counters
// while nothing else differs from that snapshot; each counters event names the number of the
// snapshot it is laid over.
TEST(StatusMonitor, AShownPageGetsOnlyTheCountersWhileOnlyTheyMove) {
  TestApp t;
  t.show_window();
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  const auto status = [&t](bool web_online, int web_rx) {
    t.agent.on("GET /local/status", 200,
               status_json("running", peer_json("db", 2, true) + "," +
                                          peer_json("web", 3, web_online, web_rx)));
  };
  // What each refresh sends: the event's name and number, and its text (`whole` for the
  // snapshot's own text).
  struct Step {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> sent;
  };
  const std::string whole = "whole";
  const Step steps[] = {
      {"first", [&] { status(true, 2); }, {"status 1", whole}},
      {"a counter moves",
       [&] { status(true, 99); },
       {"status_counters -", R"({"base":1,"updated_at":1,"peers":[1,2,null,1,99,null]})"}},
      {"identical", [] {}, {}},
      // Back to the values of the snapshot sent whole: still counters, the page holds others.
      {"counters back",
       [&] { status(true, 2); },
       {"status_counters -", R"({"base":1,"updated_at":1,"peers":[1,2,null,1,2,null]})"}},
      {"a peer goes offline", [&] { status(false, 2); }, {"status 2", whole}},
      {"a counter moves again",
       [&] { status(false, 5); },
       {"status_counters -", R"({"base":2,"updated_at":1,"peers":[1,2,null,1,5,null]})"}},
      // A reload: the new page holds nothing until it is sent the newest snapshot whole.
      {"reload", [&] { replay_status(t.app); }, {"status 3", whole}},
      {"counters after the reload",
       [&] { status(false, 6); },
       {"status_counters -", R"({"base":3,"updated_at":1,"peers":[1,2,null,1,6,null]})"}},
      // The page asks again (it lost its base): the newest is sent whole, then counters follow.
      {"resend", [&] { replay_status(t.app); }, {"status 4", whole}},
      {"counters after the resend",
       [&] { status(false, 7); },
       {"status_counters -", R"({"base":4,"updated_at":1,"peers":[1,2,null,1,7,null]})"}},
  };
  for (const Step& step : steps) {
    const std::size_t before = t.shell.events.size();
    step.arrange();
    std::shared_ptr<const StatusSnapshot> newest = t.state.last_snapshot.shared();
    if (std::string_view(step.what) != "reload" && std::string_view(step.what) != "resend") {
      newest = t.run(refresh_status(t.app));
    }
    std::vector<std::string> sent;
    for (std::size_t i = before; i < t.shell.events.size(); ++i) {
      const auto serial = t.shell.serials[i];
      sent.push_back(t.shell.events[i].first + " " +
                     (serial ? std::to_string(*serial) : std::string("-")));
      const std::string& text = t.shell.events[i].second;
      sent.push_back(text == to_json(*newest) ? whole : text);
    }
    EXPECT_EQ(sent, step.sent) << step.what;
  }
}

// Counters worked out against a snapshot that a page load or a show has since replaced are not
// sent: that hand-over sent the newest snapshot whole, and the page has it.
TEST(StatusMonitor, CountersLaidOverAReplacedSnapshotAreNotSent) {
  TestApp t;
  t.show_window();
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true)));
  (void)t.run(refresh_status(t.app));
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true, 50)));
  t.before_next_ui = [&t] { replay_status(t.app); };
  const auto newest = t.run(refresh_status(t.app));
  ASSERT_EQ(t.shell.events.size(), 2u);
  EXPECT_EQ(t.shell.events[1], (std::pair<std::string, std::string>{"status", to_json(*newest)}));
  EXPECT_EQ(t.shell.serials[1], 2u);
  // The next counters build on what the page now holds.
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true, 51)));
  (void)t.run(refresh_status(t.app));
  ASSERT_EQ(t.shell.events.size(), 3u);
  EXPECT_EQ(t.shell.events[2].second, R"({"base":2,"updated_at":1,"peers":[1,51,null]})");
}

TEST(StatusMonitor, AnOvertakenRefreshNeitherStoresNorEmits) {
  TestApp t;
  t.show_window();
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  t.agent.on("GET /local/status", {200, status_json("running"), std::chrono::milliseconds(500)});
  std::optional<StatusSnapshot> older, newer;
  asio::co_spawn(t.io, refresh_status(t.app),
                 [&](std::exception_ptr, std::shared_ptr<const StatusSnapshot> s) { older = *s; });
  t.io.restart();
  while (t.agent.routes().empty()) t.io.run_one_for(std::chrono::milliseconds(10));

  t.agent.on("GET /local/status", 200, status_json("needs_login"));
  asio::co_spawn(t.io, refresh_status(t.app),
                 [&](std::exception_ptr, std::shared_ptr<const StatusSnapshot> s) { newer = *s; });
  t.drain();

  ASSERT_TRUE(older && newer);
  ASSERT_TRUE(newer->status);
  EXPECT_EQ(newer->status->state, AgentState::NeedsLogin);
  EXPECT_EQ(*older, *newer);
  EXPECT_EQ(t.state.last_snapshot.get(), *newer);
  EXPECT_EQ(t.state.last_snapshot.stored_refresh(), 2u);
  ASSERT_EQ(t.shell.events.size(), 1u);
  EXPECT_EQ(t.shell.events[0].second, to_json(*newer));
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"emit status", "tray_icon 2", "tray_menu",
                                                       "tray_tooltip Kova: needs login"}));
  EXPECT_EQ(t.state.refresh_count.get(), 2u);
}

// At the default level a status line is written when the outcome changes (agent found or lost,
// another state, another error text); repeats and peer counts go to debug.
TEST(StatusMonitor, StatusLinesAtInfoOnlyWhenTheOutcomeChanges) {
  TestApp t;
  LogCapture log;
  const std::string real_path = t.state.client.socket_path;
  const std::string gone = "agent socket not found at " + real_path + ".gone";
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  struct Step {
    std::function<void(TestApp&)> arrange;
    std::string info_line;  // Empty: nothing at info.
  };
  const Step steps[] = {
      {[&](TestApp& a) { a.state.client.socket_path = real_path + ".gone"; }, gone},
      {[](TestApp&) {}, ""},
      {[](TestApp&) {}, ""},
      {[&](TestApp& a) {
         a.state.client.socket_path = real_path;
         a.agent.on("GET /local/status", 200, status_json("running"));
       },
       "status: running (0 peers)"},
      {[](TestApp&) {}, ""},
      {[](TestApp& a) {
         a.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true)));
       },
       ""},
      {[](TestApp& a) { a.agent.on("GET /local/status", 200, status_json("stopped")); },
       "status: stopped (0 peers)"},
      {[](TestApp& a) { a.agent.on("GET /local/status", 500, R"({"error":"boom"})"); },
       "agent returned HTTP 500: boom"},
      {[](TestApp&) {}, ""},
      {[](TestApp& a) { a.agent.on("GET /local/status", 500, R"({"error":"bang\nfake line"})"); },
       R"(agent returned HTTP 500: bang\nfake line)"},
      {[&](TestApp& a) { a.state.client.socket_path = real_path + ".gone"; }, gone},
  };
  std::size_t n = 0;
  for (const Step& step : steps) {
    ++n;
    step.arrange(t);
    const std::size_t before = log.text().size();
    (void)t.run(refresh_status(t.app));
    const std::string logged = log.text().substr(before);
    const std::string expected = step.info_line.empty() ? "" : "kova info " + step.info_line + "\n";
    EXPECT_EQ(logged, expected) << "step " << n;
  }
}

TEST(StatusMonitor, FailedEmissionIsLoggedAndTheTrayStillFollows) {
  TestApp t;
  t.show_window();
  LogCapture log;
  t.shell.emit_error = "page gone";
  const StatusSnapshot s = *t.run(refresh_status(t.app));  // No routes: status 404.
  EXPECT_EQ(s.error, "agent returned HTTP 404: no such endpoint");
  EXPECT_NE(log.text().find("kova warning emit status failed: page gone"), std::string::npos)
      << log.text();
  EXPECT_EQ(t.shell.calls.back(), "tray_tooltip Kova: agent not responding");
}

TEST(StatusMonitor, WithoutTrayIconNothingIsDrawnAndTheCacheKeepsItsValue) {
  TestApp t;
  t.show_window();
  t.shell.tray_exists = false;
  t.agent.on("GET /local/status", 200, status_json("running"));
  (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"emit status"}));
  const TrayCache cache = t.app.tray_cache().get();
  EXPECT_EQ(cache.menu, std::nullopt);
  EXPECT_EQ(cache.icon, std::nullopt);
}

TEST(StatusMonitor, APageThatLoadsGetsTheNewestSnapshotOnceARefreshHasEnded) {
  TestApp t;
  t.show_window();
  replay_status(t.app);  // Nothing refreshed yet: the first refresh will emit.
  EXPECT_TRUE(t.shell.events.empty());
  t.agent.on("GET /local/status", 200, status_json("running"));
  (void)t.run(refresh_status(t.app));
  ASSERT_EQ(t.shell.events.size(), 1u);
  // A reload: the new page gets the stored snapshot again, though it is the one sent before.
  replay_status(t.app);
  ASSERT_EQ(t.shell.events.size(), 2u);
  EXPECT_EQ(t.shell.events[1], t.shell.events[0]);
}

TEST(StatusMonitor, AHiddenPageThatLoadsGetsTheSnapshotWhenItShows) {
  TestApp t;
  t.agent.on("GET /local/status", 200, status_json("running"));
  (void)t.run(refresh_status(t.app));  // Hidden: nothing sent.
  replay_status(t.app);
  EXPECT_TRUE(t.shell.events.empty());
  show_main_window(t.app, std::nullopt);
  ASSERT_EQ(t.shell.events.size(), 1u);
  EXPECT_EQ(t.shell.events[0].first, "status");
}

TEST(StatusMonitor, HiddenWindowGetsNothingUntilItShowsThenTheNewestSnapshotFirst) {
  TestApp t;
  t.shell.tray_exists = false;
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true)));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  (void)t.run(refresh_status(t.app));
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, false)));
  const StatusSnapshot newest = *t.run(refresh_status(t.app));
  EXPECT_TRUE(t.shell.calls.empty());

  show_main_window(t.app, std::nullopt);
  EXPECT_EQ(t.shell_calls(),
            (std::vector<std::string>{"emit status", "show", "unminimize", "focus"}));
  ASSERT_EQ(t.shell.events.size(), 1u);
  EXPECT_EQ(t.shell.events[0].second, to_json(newest));

  // Shown: the page has the newest already; showing again hands nothing over.
  t.shell.calls.clear();
  (void)t.run(refresh_status(t.app));
  show_main_window(t.app, std::nullopt);
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"show", "unminimize", "focus"}));

  // Hidden again without a refresh in between: the page is not behind, nothing to hand over.
  t.shell.hide_window();
  t.shell.calls.clear();
  show_main_window(t.app, std::nullopt);
  EXPECT_EQ(t.shell_calls(), (std::vector<std::string>{"show", "unminimize", "focus"}));
}

// A page left behind while hidden is sent the newest snapshot whole when it shows, so the
// snapshots it was sent before are let go at the first refresh it misses; counters resume on
// the snapshot sent on show.
TEST(StatusMonitor, AHiddenPageLeftBehindHoldsNoSnapshotAndIsSentTheNewestWholeOnShow) {
  TestApp t;
  t.show_window();
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true)));
  const std::weak_ptr<const StatusSnapshot> first = t.run(refresh_status(t.app));
  const auto held = [&t] {
    return t.app.page_feed().with(
        [](const PageFeed& f) { return f.sent != nullptr || f.base != nullptr; });
  };
  EXPECT_TRUE(held());

  t.shell.hide_window();
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true, 60)));
  (void)t.run(refresh_status(t.app));
  EXPECT_FALSE(held());
  EXPECT_TRUE(first.expired());

  show_main_window(t.app, std::nullopt);
  ASSERT_EQ(t.shell.events.size(), 2u);
  EXPECT_EQ(t.shell.events[1].first, "status");
  EXPECT_EQ(t.shell.serials[1], 2u);
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true, 61)));
  (void)t.run(refresh_status(t.app));
  ASSERT_EQ(t.shell.events.size(), 3u);
  EXPECT_EQ(t.shell.events[2].second, R"({"base":2,"updated_at":1,"peers":[1,61,null]})");
}

// The tray is sent its menu again only when the menu would read differently: a long list shows
// its first hundred peers and the count, so a change further down sends nothing.
TEST(StatusMonitor, TheTrayGetsAMenuOnlyWhenWhatItShowsChanges) {
  TestApp t;
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  const auto network = [](int count, int offline) {
    std::string peers;
    for (int i = 0; i < count; ++i) {
      std::string name = std::to_string(i);
      name = "p" + std::string(3 - name.size(), '0') + name;
      peers += (i > 0 ? "," : "") + peer_json(name, i + 2, i != offline);
    }
    return status_json("running", peers);
  };
  struct Step {
    const char* what;
    int count;
    int offline;  // The one peer offline; -1 for none.
    bool menu_sent;
  };
  const Step steps[] = {
      {"first", 150, -1, true},
      {"the same", 150, -1, false},
      {"a peer past the first hundred goes offline", 150, 149, false},
      {"a shown peer goes offline", 150, 0, true},
      {"one more peer", 151, 0, true},
  };
  for (const Step& step : steps) {
    t.agent.on("GET /local/status", 200, network(step.count, step.offline));
    t.shell.calls.clear();
    (void)t.run(refresh_status(t.app));
    EXPECT_EQ(count_of(t.shell_calls(), "tray_menu"), step.menu_sent ? 1u : 0u) << step.what;
  }
  ASSERT_TRUE(t.shell.last_menu);
  EXPECT_EQ(t.shell.last_menu->items[2].children.back().label, "Show all 151 peers…");
}

TEST(StatusMonitor, AHiddenWindowWithAnUnchangedTrayCostsNoTripToTheUiThread) {
  TestApp t;
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true)));
  t.agent.on("GET /local/info", 200, testing::kInfoJson);
  (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.shell_calls(),
            (std::vector<std::string>{"tray_icon 0", "tray_menu", "tray_tooltip Kova: connected"}));
  const int trips = t.ui_trips;
  t.agent.on("GET /local/status", 200, status_json("running", peer_json("db", 2, true, 77)));
  (void)t.run(refresh_status(t.app));
  EXPECT_EQ(t.ui_trips, trips);
  EXPECT_EQ(t.shell.calls.size(), 3u);
}

}  // namespace
}  // namespace kova
