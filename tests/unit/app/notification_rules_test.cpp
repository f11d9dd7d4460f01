/*
 * Feeds NotificationRules scripted sequences of connection states on a made-up clock and compares
 * the notifications that come out. Each table row is a list of timed steps that play() runs
 * through a new NotificationRules object, turning each returned notification into text with its
 * time, so rows share no state. Two further tests stand outside the table: one checks which
 * Connection a StatusSnapshot is read as, the other hands the rules a time that goes backwards. No
 * test waits for real time.
 */
#include "app/notification_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova {
namespace {

using std::chrono::milliseconds;
using Clock = NotificationRules::Clock;

// One step of a script: at `ms` after the start, either a snapshot meaning `seen` or, with
// `user` set, a change the user made from this program.
struct Step {
  // Counted from the start of the script, not from the previous step. Steps are played in the
  // order listed and nothing sorts them, so a row has to list them by time itself.
  int ms;
  Connection seen = Connection::Connected;
  // When true, `seen` is ignored: play() reports the user's change and makes no observation for
  // this step.
  bool user = false;
};

// The table treats these as three groups: kRun is connected, kStarting is neither a loss nor a
// return, and the other four are lost states, each with its own body text.
constexpr auto kRun = Connection::Connected;
constexpr auto kStarting = Connection::InBetween;
constexpr auto kStopped = Connection::Stopped;
constexpr auto kLogin = Connection::NeedsLogin;
constexpr auto kGone = Connection::AgentGone;
constexpr auto kFailing = Connection::AgentFailing;

Step user(int ms) {
  return {.ms = ms, .user = true};
}

// Snapshots every 2 s from `from` up to and including `to`.
std::vector<Step> every2s(int from, int to, Connection seen) {
  std::vector<Step> steps;
  // If the range is not a multiple of 2000, the last step falls before `to`: every2s(11000, 40000,
  // ...) ends at 39000.
  for (int ms = from; ms <= to; ms += 2000) steps.push_back({ms, seen});
  return steps;
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  // Parts are joined in the order given, without sorting or removing duplicates, so the caller
  // keeps the times ascending.
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  // "ms: summary / body" for each notification, in order.
  std::vector<std::string> expected;
};

std::vector<std::string> play(const std::vector<Step>& steps) {
  NotificationRules rules;
  // All steps are offsets from this fixed point, so a row gives the same result on every run.
  const Clock::time_point start{std::chrono::hours(1)};
  std::vector<std::string> said;
  for (const Step& step : steps) {
    const auto now = start + milliseconds(step.ms);
    // A user step only records the time of the change. Whatever it suppresses shows up in the
    // notifications missing from later observe() calls.
    if (step.user) {
      rules.user_changed_state(now);
    } else if (auto note = rules.observe(step.seen, now)) {
      // The body may be empty, as it is for a return, and the text then ends in " / " with a
      // trailing space. Expected strings must keep that space.
      said.push_back(std::to_string(step.ms) + ": " + note->summary + " / " + note->body);
    }
  }
  return said;
}

// The rules speak only when observed, so a notification carries the time of the first lost
// snapshot at least 10 s after the loss began. With a loss first seen at 10000 and snapshots at
// 22000 and 34000, it comes at 22000 and is not repeated. A user change counts as the cause up to
// and including 10 s: a change at 1000 hides a loss at 11000, while one at 0 does not hide a loss
// at 12000. The same nearness decides whether a return is told: 22000 after a change at 20000 is
// silent, 31000 after one at 13000 is not.
const std::vector<Case> kCases = {
    {"first snapshot is never news, whatever it shows", {{0, kStopped}, {2000, kStopped}}, {}},
    {"a lost state at start is not a loss", every2s(0, 30000, kGone), {}},
    {"from a lost start, connecting and losing again counts",
     concat({every2s(0, 4000, kLogin), every2s(6000, 8000, kRun), every2s(10000, 20000, kLogin)}),
     {"20000: Kova is disconnected / Sign-in needed"}},
    {"stopped after 10 s",
     concat({every2s(0, 2000, kRun), every2s(4000, 14000, kStopped)}),
     {"14000: Kova is disconnected / The agent stopped"}},
    {"sign-in needed after 10 s",
     concat({{{0, kRun}}, every2s(2000, 20000, kLogin)}),
     {"12000: Kova is disconnected / Sign-in needed"}},
    {"agent gone after 10 s",
     concat({{{0, kRun}}, every2s(2000, 20000, kGone)}),
     {"12000: Kova is disconnected / The agent is not running"}},
    {"agent not answering: refreshes 10 s apart",
     {{0, kRun}, {10000, kFailing}, {22000, kFailing}, {34000, kFailing}},
     {"22000: Kova is disconnected / The agent is not responding"}},
    {"exactly 10 s is long enough, just under is not",
     {{0, kRun}, {1000, kGone}, {10999, kGone}, {11000, kGone}},
     {"11000: Kova is disconnected / The agent is not running"}},
    {"the line names the state at the time of saying",
     concat({{{0, kRun}}, every2s(2000, 8000, kStopped), every2s(10000, 14000, kGone)}),
     {"12000: Kova is disconnected / The agent is not running"}},
    {"one notification per loss, however long and however it changes",
     concat({{{0, kRun}}, every2s(2000, 30000, kGone), every2s(32000, 60000, kLogin)}),
     {"12000: Kova is disconnected / The agent is not running"}},
    {"back after a loss that was said",
     concat({{{0, kRun}},
             every2s(2000, 12000, kGone),
             {{14000, kStarting}, {16000, kRun}, {18000, kRun}}}),
     {"12000: Kova is disconnected / The agent is not running",
      "16000: Kova is connected again / "}},
    {"each loss after coming back is said again",
     concat({{{0, kRun}},
             every2s(2000, 12000, kStopped),
             {{14000, kRun}},
             every2s(16000, 26000, kLogin),
             {{28000, kRun}}}),
     {"12000: Kova is disconnected / The agent stopped", "14000: Kova is connected again / ",
      "26000: Kova is disconnected / Sign-in needed", "28000: Kova is connected again / "}},
    {"a 3-second restart is not news",
     concat({every2s(0, 4000, kRun),
             every2s(6000, 8000, kGone),
             {{10000, kStarting}},
             every2s(12000, 40000, kRun)}),
     {}},
    {"back within 10 s, then lost again: the time counts from the new loss",
     concat({{{0, kRun}, {2000, kGone}, {10000, kGone}, {11000, kRun}},
             every2s(12000, 20000, kGone),
             {{22000, kGone}}}),
     {"22000: Kova is disconnected / The agent is not running"}},
    {"starting for long after a loss waits for a lost state to say so",
     concat({{{0, kRun}, {2000, kGone}}, every2s(4000, 30000, kStarting), {{32000, kLogin}}}),
     {"32000: Kova is disconnected / Sign-in needed"}},
    {"starting from running is not a loss",
     concat({{{0, kRun}}, every2s(2000, 40000, kStarting), {{42000, kRun}}}),
     {}},
    {"a pause by the user is not news, nor is resuming",
     concat(
         {{{0, kRun}, user(1000)}, every2s(2000, 60000, kStopped), {user(61000), {62000, kRun}}}),
     {}},
    {"a user change up to 10 s before the loss caused it",
     concat({{{0, kRun}, user(1000)}, {{2000, kRun}}, every2s(11000, 40000, kLogin)}),
     {}},
    {"a user change more than 10 s before the loss did not",
     concat({{user(0), {0, kRun}, {11500, kRun}}, every2s(12000, 22000, kStopped)}),
     {"22000: Kova is disconnected / The agent stopped"}},
    {"a user change while the loss lasts takes it over",
     concat({{{0, kRun}},
             every2s(2000, 8000, kStopped),
             {user(9000)},
             every2s(10000, 30000, kStopped)}),
     {}},
    {"after a user-caused loss, the agent dying is not news either",
     concat(
         {{{0, kRun}, user(1000)}, every2s(2000, 20000, kStopped), every2s(22000, 60000, kGone)}),
     {}},
    {"the user fixing a loss that was said gets no second notification",
     concat({{{0, kRun}},
             every2s(2000, 12000, kLogin),
             {user(20000), {21000, kStarting}, {22000, kRun}}}),
     {"12000: Kova is disconnected / Sign-in needed"}},
    {"coming back long after the user's change is said",
     concat({{{0, kRun}},
             every2s(2000, 12000, kLogin),
             {user(13000)},
             every2s(14000, 30000, kLogin),
             {{31000, kRun}}}),
     {"12000: Kova is disconnected / Sign-in needed", "31000: Kova is connected again / "}},
};

TEST(NotificationRules, Table) {
  for (const Case& c : kCases) {
    // An EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    EXPECT_EQ(play(c.steps), c.expected) << c.name;
  }
}

TEST(NotificationRules, SnapshotMeaning) {
  // Builds the snapshot of an agent that answered: present, with a status, and no error set.
  auto with_state = [](AgentState state) {
    StatusSnapshot s;
    s.agent_present = true;
    s.status = LocalStatus{};
    s.status->state = state;
    return s;
  };
  EXPECT_EQ(connection_of(with_state(AgentState::Running)), Connection::Connected);
  EXPECT_EQ(connection_of(with_state(AgentState::Starting)), Connection::InBetween);
  EXPECT_EQ(connection_of(with_state(AgentState::Stopped)), Connection::Stopped);
  EXPECT_EQ(connection_of(with_state(AgentState::NeedsLogin)), Connection::NeedsLogin);

  // Neither of the next two snapshots has a status. Only the second sets agent_present, which
  // separates an agent that cannot be found from one that is there but gives no usable answer.
  StatusSnapshot gone;
  gone.error = "agent socket not found at /x";
  EXPECT_EQ(connection_of(gone), Connection::AgentGone);
  StatusSnapshot failing;
  failing.agent_present = true;
  failing.error = "timed out talking to the agent";
  EXPECT_EQ(connection_of(failing), Connection::AgentFailing);
}

// Refreshes from commands overlap with the monitor's; one that reports an older time must not
// make a loss look longer or shorter than it was.
TEST(NotificationRules, AnOlderTimeDoesNotShortenTheQuietPeriod) {
  NotificationRules rules;
  const Clock::time_point t{std::chrono::hours(1)};
  EXPECT_FALSE(rules.observe(kRun, t));
  EXPECT_FALSE(rules.observe(kGone, t + milliseconds(5000)));
  // The loss began at 5000, and this earlier time must not move that start back. If it did, 14000
  // would already be 10 s into the loss and would notify; counted from 5000 it is only 9 s, so the
  // first notification is due at 15000.
  EXPECT_FALSE(rules.observe(kGone, t + milliseconds(4000)));
  EXPECT_FALSE(rules.observe(kGone, t + milliseconds(14000)));
  EXPECT_TRUE(rules.observe(kGone, t + milliseconds(15000)));
}

}  // namespace
}  // namespace kova
