// Socket resolution, the start-hidden rules and placing the window under a tray click.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/app_fixture.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;

// Sets or unsets an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SocketPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists("/var/lib/kovalix/kovalix.sock")) {
      GTEST_SKIP() << "this machine has a system agent socket";
    }
    char pattern[] = "/tmp/kova-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }
  std::string per_user() const { return home_ + "/.kovalix/kovalix.sock"; }
  void create_per_user() const {
    fs::create_directories(home_ + "/.kovalix");
    std::ofstream(per_user()) << "";
  }
  std::string home_;
};

constexpr const char* kSystem = "/var/lib/kovalix/kovalix.sock";

TEST_F(SocketPath, ExplicitVariableWinsEvenWhenMissing) {
  create_per_user();
  EnvVar home("HOME", home_.c_str());
  EnvVar socket("KOVALIX_SOCKET", "/nowhere/agent.sock");
  EXPECT_EQ(resolve_socket_path(), "/nowhere/agent.sock");
}

TEST_F(SocketPath, EmptyVariableCountsAsUnset) {
  create_per_user();
  EnvVar home("HOME", home_.c_str());
  EnvVar socket("KOVALIX_SOCKET", "");
  EXPECT_EQ(resolve_socket_path(), per_user());
}

TEST_F(SocketPath, NoCandidateExistsGivesTheSystemPath) {
  EnvVar home("HOME", home_.c_str());
  EnvVar socket("KOVALIX_SOCKET", nullptr);
  EXPECT_EQ(resolve_socket_path(), kSystem);
}

TEST_F(SocketPath, HomeUnsetLeavesOnlyTheSystemPath) {
  create_per_user();
  EnvVar home("HOME", nullptr);
  EnvVar socket("KOVALIX_SOCKET", nullptr);
  EXPECT_EQ(resolve_socket_path(), kSystem);
}

TEST_F(SocketPath, DanglingSymlinkDoesNotCount) {
  fs::create_directories(home_ + "/.kovalix");
  fs::create_symlink(home_ + "/gone.sock", per_user());
  EnvVar home("HOME", home_.c_str());
  EnvVar socket("KOVALIX_SOCKET", nullptr);
  EXPECT_EQ(resolve_socket_path(), kSystem);

  std::ofstream(home_ + "/gone.sock") << "";  // Now the link leads somewhere.
  EXPECT_EQ(resolve_socket_path(), per_user());
}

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
    std::string label;
    for (const char* a : argv) label += std::string(a) + " ";
    label += c.env != nullptr ? std::string("env=") + c.env : "env unset";
    EXPECT_EQ(start_hidden(static_cast<int>(argv.size()), argv.data(), c.env), c.hidden) << label;
  }
  // The program name itself is never a flag.
  const char* only_name[] = {"--hidden"};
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
  show_main_window(shell, std::pair{100.0, 100.0});
  EXPECT_TRUE(shell.calls.empty());
}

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
  const Case cases[] = {
      {"shown", false, false, {"tray", "show", "unminimize", "focus"}, true},
      {"hidden", false, true, {"tray"}, true},
      {"tray fails", true, false, {"tray"}, false},
  };
  for (const Case& c : cases) {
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
