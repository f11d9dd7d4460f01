// Notifications as the status monitor, the commands and the tray produce them: a scripted
// agent, the recording shell and a clock the test moves.
#include "app/notifications.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/agent_commands.hpp"
#include "app/monitor.hpp"
#include "app/tray_actions.hpp"
#include "test_app.hpp"

namespace kova {
namespace {

using std::chrono::seconds;
using testing::status_json;

// The agent's reply to a preferences change that pauses it; the pause cases below use it as the
// PUT response.
constexpr const char* kPrefsJson = R"({"want_running":false,"stun_servers":[]})";

// Joins the real refresh and command code to a clock that moves only when a test changes `now`.
// Refreshes and user changes are therefore timed by the test, however long the calls really take.
class NotifyingApp : public testing::TestApp {
 public:
  NotifyingApp() {
    // The lambda captures `this` and reads `now` at each call, so later changes to the member take
    // effect at once. The object must stay where it was built.
    app.set_clock([this] { return now; });
    agent.on("GET /local/info", 200, testing::kInfoJson);
  }
  // One monitor refresh with the agent in `state`, `after` the previous one.
  void refresh_in(const std::string& state, seconds after = seconds(2)) {
    // The clock moves before the refresh, so the snapshot is observed at the new time. The first
    // call with the default step runs 2 s after the starting time.
    now += after;
    agent.on("GET /local/status", 200, status_json(state));
    run(refresh_status(app));
  }
  std::vector<std::string> notified() const {
    std::vector<std::string> out;
    for (const auto& n : shell.notifications) out.push_back(n.summary + " / " + n.body);
    return out;
  }

  NotificationRules::Clock::time_point now{std::chrono::hours(1)};
};

TEST(Notifications, AStopThatLastsIsToldOnceAndTheReturnToo) {
  NotifyingApp t;
  t.refresh_in("running");
  for (int i = 0; i < 4; ++i) t.refresh_in("stopped");
  EXPECT_TRUE(t.notified().empty());  // 8 s: not yet.
  // On the test's clock "stopped" is first seen at 4 s. These two refreshes come at 12 s and 14 s,
  // and the second one completes the 10 s.
  t.refresh_in("stopped");
  t.refresh_in("stopped");
  // The last step of the refresh, after the page and the tray have their picture.
  EXPECT_EQ(t.shell.calls.back(), "notify Kova is disconnected / The agent stopped");
  t.refresh_in("running");
  // A second running snapshot shows that the return is told once and not at each refresh.
  t.refresh_in("running");
  EXPECT_EQ(t.notified(), (std::vector<std::string>{"Kova is disconnected / The agent stopped",
                                                    "Kova is connected again / "}));
}

TEST(Notifications, AGoneAgentIsNamed) {
  NotifyingApp t;
  t.refresh_in("running");
  const std::string real_path = t.state.client.socket_path;
  t.state.client.socket_path = real_path + ".gone";
  // The loss is first seen at 4 s and the sixth refresh is at 14 s, exactly the 10 s needed.
  for (int i = 0; i < 6; ++i) {
    t.now += seconds(2);
    t.run(refresh_status(t.app));
  }
  EXPECT_EQ(t.notified(),
            std::vector<std::string>{"Kova is disconnected / The agent is not running"});
}

TEST(Notifications, SwitchedOffSaysNothingButKeepsFollowing) {
  NotifyingApp t;
  t.state.settings.set(Settings{.notifications = false});
  t.refresh_in("running");
  // Six refreshes carry the loss to its 10 s while notifications are off, so the rules count it as
  // told although nothing was shown. That is why switching them on brings no late message, yet the
  // return is still announced.
  for (int i = 0; i < 6; ++i) t.refresh_in("needs_login");
  EXPECT_TRUE(t.notified().empty());
  // Switched on while the loss lasts: the loss was already handled, only the return is told.
  t.state.settings.set(Settings{.notifications = true});
  t.refresh_in("needs_login");
  EXPECT_TRUE(t.notified().empty());
  t.refresh_in("running");
  EXPECT_EQ(t.notified(), std::vector<std::string>{"Kova is connected again / "});
}

TEST(Notifications, ChangesTheUserMadeHereAreNotTold) {
  struct Case {
    const char* name;
    std::function<void(NotifyingApp&)> act;
    const char* state_after;
  };
  const Case cases[] = {
      {"pause from the page",
       [](NotifyingApp& t) {
         t.agent.on("PUT /local/prefs", 200, kPrefsJson);
         t.agent.on("GET /local/status", 200, status_json("stopped"));
         // The status route is changed before the command runs, so a refresh made as part of it
         // already sees the new state. A failed ASSERT leaves only this lambda; the loop over the
         // cases goes on.
         ASSERT_TRUE(t.run(cmd_set_prefs(t.app, Prefs{.want_running = false})));
       },
       "stopped"},
      {"sign-out",
       [](NotifyingApp& t) {
         t.agent.on("POST /local/logout", 200, "");
         t.agent.on("GET /local/status", 200, status_json("needs_login"));
         ASSERT_TRUE(t.run(cmd_logout(t.app)));
       },
       "needs_login"},
      {"tray toggle",
       [](NotifyingApp& t) {
         // The toggle needs the current preference as well as the change, so both the GET and the
         // PUT have a reply.
         t.agent.on("GET /local/prefs", 200, R"({"want_running":true,"stun_servers":[]})");
         t.agent.on("PUT /local/prefs", 200, kPrefsJson);
         t.agent.on("GET /local/status", 200, status_json("stopped"));
         t.run(toggle_want_running(t.app));
       },
       "stopped"},
  };
  for (const Case& c : cases) {
    NotifyingApp t;
    t.refresh_in("running");
    t.now += seconds(1);
    c.act(t);
    // The change is made at 3 s and the new state is then seen from 5 s to 23 s, well past the 10
    // s limit. The return a minute later must be silent too, because its loss was never told.
    for (int i = 0; i < 10; ++i) t.refresh_in(c.state_after);
    t.refresh_in("running", seconds(60));
    EXPECT_TRUE(t.notified().empty()) << c.name;
  }
}

TEST(Notifications, AUserChangeLongAgoDoesNotHideALoss) {
  NotifyingApp t;
  t.refresh_in("running");
  t.agent.on("PUT /local/prefs", 200, R"({"want_running":true,"stun_servers":[]})");
  t.agent.on("GET /local/status", 200, status_json("running"));
  ASSERT_TRUE(t.run(cmd_set_prefs(t.app, Prefs{.want_running = true})));
  // The user's change is at 2 s, this refresh at 13 s and the first stopped one at 15 s. That is
  // 13 s after the change, too late to be put down to it, so the loss is told at 25 s.
  t.refresh_in("running", seconds(11));
  for (int i = 0; i < 6; ++i) t.refresh_in("stopped");
  EXPECT_EQ(t.notified(), std::vector<std::string>{"Kova is disconnected / The agent stopped"});
}

}  // namespace
}  // namespace kova
