// Socket resolution, the start-hidden rules and placing the window under a tray click.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;

TEST(SocketPath, VariableThenExistingCandidatesThenTheSystemPath) {
  if (fs::exists("/var/lib/kovalix/kovalix.sock")) {
    GTEST_SKIP() << "this machine has a system agent socket";
  }
  constexpr const char* kSystem = "/var/lib/kovalix/kovalix.sock";
  // What lies at the per-user candidate, ~/.kovalix/kovalix.sock.
  enum class PerUser { Nothing, File, DanglingLink, LinkToFile };
  // SetWithSlash appends "/" to the home folder, and the expected path is still built from the
  // plain one, so a doubled slash in the result fails the comparison.
  enum class Home { Set, SetWithSlash, Unset };
  struct Case {
    const char* name;
    const char* socket_env;
    Home home;
    PerUser per_user;
    bool expect_per_user;  // else `expect`
    const char* expect = nullptr;
  };
  const Case cases[] = {
      {"the variable wins even when missing", "/nowhere/agent.sock", Home::Set, PerUser::File,
       false, "/nowhere/agent.sock"},
      {"an empty variable counts as unset", "", Home::Set, PerUser::File, true},
      {"unset variable, per-user socket", nullptr, Home::Set, PerUser::File, true},
      {"a home with a trailing slash", nullptr, Home::SetWithSlash, PerUser::File, true},
      {"no candidate exists", nullptr, Home::Set, PerUser::Nothing, false, kSystem},
      {"HOME unset leaves only the system path", nullptr, Home::Unset, PerUser::File, false,
       kSystem},
      {"a dangling symlink does not count", nullptr, Home::Set, PerUser::DanglingLink, false,
       kSystem},
      {"a symlink that leads somewhere counts", nullptr, Home::Set, PerUser::LinkToFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string home = dir.path().string();
    const std::string per_user = home + "/.kovalix/kovalix.sock";
    fs::create_directories(home + "/.kovalix");
    // LinkToFile creates the target and falls through to create the link; DanglingLink enters at
    // the second step, so the same link leads nowhere. The cases thus differ only in whether the
    // target exists.
    switch (c.per_user) {
      case PerUser::Nothing:
        break;
      case PerUser::File:
        std::ofstream(per_user) << "";
        break;
      case PerUser::LinkToFile:
        std::ofstream(home + "/elsewhere.sock") << "";
        [[fallthrough]];
      case PerUser::DanglingLink:
        fs::create_symlink(home + "/elsewhere.sock", per_user);
        break;
    }
    const std::string home_env = c.home == Home::SetWithSlash ? home + "/" : home;
    // `expect` is null in the rows that expect the per-user path. The conditional evaluates only
    // the branch it picks, so no std::string is built from that null pointer.
    EXPECT_EQ(resolve_socket_path(c.socket_env, c.home == Home::Unset ? nullptr : home_env.c_str()),
              c.expect_per_user ? per_user : std::string(c.expect));
  }
}

// Arguments must match one of the three flags exactly, at any position after the program name:
// "--hidden=1", a single dash, a capital letter and a trailing space all fail. The variable counts
// only when it is exactly "1", so "true", "11" and " 1" leave the window shown.
TEST(StartHidden, ArgumentsAndVariable) {
  struct Case {
    std::vector<const char*> args;  // After the program name.
    const char* env;
    bool hidden;
  };
  const Case cases[] = {
      {{}, nullptr, false},
      {{"--hidden"}, nullptr, true},
      {{"--minimized"}, nullptr, true},
      {{"--autostart"}, nullptr, true},
      {{"--automation", "x", "--minimized"}, nullptr, true},
      {{"--hidden=1"}, nullptr, false},
      {{"-hidden"}, nullptr, false},
      {{"--Hidden"}, nullptr, false},
      {{"--hidden "}, nullptr, false},
      {{}, "1", true},
      {{}, "0", false},
      {{}, "true", false},
      {{}, "yes", false},
      {{}, "11", false},
      {{}, " 1", false},
      {{}, "1 ", false},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"kovalix-desktop"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The label puts a space after each argument and spells out an unset variable, so a failing
    // row can be told apart from one with an empty value.
    std::string label;
    for (const char* a : argv) label += std::string(a) + " ";
    label += c.env != nullptr ? std::string("env=") + c.env : "env unset";
    EXPECT_EQ(start_hidden(static_cast<int>(argv.size()), argv.data(), c.env), c.hidden) << label;
  }
  // The program name itself is never a flag.
  const char* only_name[] = {"--hidden"};
  // With a count of 1 only the first entry exists, and it is skipped even though it reads like a
  // flag.
  EXPECT_FALSE(start_hidden(1, only_name, nullptr));
}

TEST(ShowMainWindow, WithoutAnchorShowsUnminimizesFocusesInOrder) {
  FakeShell shell;
  show_main_window(shell, std::nullopt);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(ShowMainWindow, NoWindowDoesNothing) {
  FakeShell shell;
  shell.window_exists = false;
  // An anchor is passed on purpose: without a window, not even a position call may be made.
  show_main_window(shell, std::pair{100.0, 100.0});
  EXPECT_TRUE(shell.calls.empty());
}

// The window is centred under the click and placed 6 pixels below it, then kept inside the
// monitor. For a 420 by 560 window and a click at (1000, 30), x is 1000 - 210 = 790 and y is 30 +
// 6 = 36. A click at x = 1910 would give 1700, which is cut to 1920 - 420 = 1500.
TEST(ShowMainWindow, AnchorPlacement) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<Rect> monitors;  // First is primary.
    std::optional<std::pair<int, int>> size;
    double cx, cy;
    std::optional<std::string> position;  // Expected "position x y", or none.
  };
  const std::vector<Rect> one = {{0, 0, 1920, 1080}};
  const std::vector<Rect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  // More rows worked out: width 421 gives 1000 - 210.5 = 789.5, rounded to 790. On the second
  // monitor x is limited to 1920 + 1280 - 420 = 2780 and y to 1024 - 560 = 464. For the 300-pixel
  // monitor the right limit would be 300 - 420 = -120, so the left edge, 0, takes over. Without
  // monitors, -500.5 - 210 = -710.5 becomes -711. Values beyond the range of int stop at its ends.
  const Case cases[] = {
      {"centred under the click", one, {{420, 560}}, 1000, 30, "position 790 36"},
      {"half pixel rounds away from zero", one, {{421, 560}}, 1000, 30, "position 790 36"},
      {"left edge clamps", one, {{420, 560}}, 10, 30, "position 0 36"},
      {"right edge clamps", one, {{420, 560}}, 1910, 30, "position 1500 36"},
      {"bottom edge clamps", one, {{420, 560}}, 1000, 1075, "position 790 520"},
      {"second monitor", two, {{420, 560}}, 3190, 1020, "position 2780 464"},
      {"wider than the monitor: left edge wins",
       {{{0, 0, 300, 400}}},
       {{420, 560}},
       150,
       10,
       "position 0 0"},
      {"outside every monitor uses the primary", two, {{420, 560}}, -500, -500, "position 0 0"},
      {"no monitor at all: unclamped", {}, {{420, 560}}, -500.5, 10, "position -711 16"},
      {"negative half rounds away from zero", {}, {{421, 560}}, -0.0, -6.5, "position -211 -1"},
      {"NaN with a monitor lands on its corner", two, {{420, 560}}, kNaN, kNaN, "position 0 0"},
      {"NaN without a monitor becomes 0", {}, {{420, 560}}, kNaN, kNaN, "position 0 0"},
      {"huge saturates", {}, {{420, 560}}, 1e300, -1e300, "position 2147483647 -2147483648"},
      {"infinite saturates", {}, {{420, 560}}, kInf, -kInf, "position 2147483647 -2147483648"},
      {"size unknown: no placement", one, std::nullopt, 1000, 30, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.monitors = c.monitors;
    shell.outer_size = c.size;
    show_main_window(shell, std::pair{c.cx, c.cy});
    std::vector<std::string> expected;
    // The position comes before "show", so the window is already in place when it appears. Where
    // the size is unknown that call is left out, but the other three still happen.
    if (c.position) expected.push_back(*c.position);
    expected.insert(expected.end(), {"show", "unminimize", "focus"});
    EXPECT_EQ(shell.calls, expected) << c.what;
  }
}

TEST(SetupHook, ShowsUnlessHiddenAndStopsAtATrayFailure) {
  struct Case {
    const char* what;
    bool tray_fails;
    bool hidden;
    std::vector<std::string> calls;
    bool monitor_started;
  };
  // The tray always comes first. Starting hidden skips only the window calls, so the monitor is
  // still queued; a tray failure ends the hook before either the window or the monitor.
  const Case cases[] = {
      {"shown", false, false, {"tray", "show", "unminimize", "focus"}, true},
      {"hidden", false, true, {"tray"}, true},
      {"tray fails", true, false, {"tray"}, false},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, so that neither recorded calls nor a queued task carries over
    // into the next one.
    testing::AppFixture fixture;
    FakeShell& shell = fixture.shell;
    App& app = fixture.app;
    asio::io_context& io = fixture.io;
    auto result = run_setup_hook(
        app,
        [&]() -> ShellResult {
          shell.calls.emplace_back("tray");
          if (c.tray_fails) return std::unexpected(std::string("no tray host"));
          return {};
        },
        c.hidden);
    EXPECT_EQ(result.has_value(), !c.tray_fails) << c.what;
    if (c.tray_fails) {
      EXPECT_EQ(result.error(), "no tray host");
    }
    EXPECT_EQ(shell.calls, c.calls) << c.what;
    // The monitor is a task queued on the workers; nothing runs here, only whether it was queued.
    EXPECT_EQ(io.poll_one() > 0, c.monitor_started) << c.what;
    io.stop();
  }
}

}  // namespace
}  // namespace kova
