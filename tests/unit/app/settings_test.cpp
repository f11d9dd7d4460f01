// The settings file: where it lives, how it is read (defaults on anything odd, one warn line)
// and how it is replaced; and the two commands that reach it from the page.
#include "app/settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "app/commands.hpp"
#include "support/temp_dir.hpp"
#include "test_app.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

using testing::TempDir;

// Creates missing parent folders first, since ofstream does not. The stream is a temporary, so the
// text is flushed and the file closed when the statement ends.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts matches that do not overlap, because the search resumes after the whole of each match:
// "aaaa" holds "aa" twice, not three times. `part` must not be empty, or the position would never
// advance. The tests pass "\n" to count log lines.
std::size_t count_lines(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// An absolute configuration folder wins. When it is null, empty or relative, the path is built
// from the home folder plus .config instead, and when that is null or relative as well the result
// is an empty string. Loading from an empty path gives the defaults and saving to one fails, as
// the tests further down check.
TEST(Settings, FilePath) {
  EXPECT_EQ(settings_file_path("/cfg", "/home/u"), "/cfg/io.kovalix.desktop/settings.json");
  EXPECT_EQ(settings_file_path(nullptr, "/home/u"),
            "/home/u/.config/io.kovalix.desktop/settings.json");
  EXPECT_EQ(settings_file_path("", "/home/u"), "/home/u/.config/io.kovalix.desktop/settings.json");
  // A relative XDG_CONFIG_HOME is not a place to write to.
  EXPECT_EQ(settings_file_path("cfg", "/home/u"),
            "/home/u/.config/io.kovalix.desktop/settings.json");
  EXPECT_EQ(settings_file_path(nullptr, nullptr), "");
  EXPECT_EQ(settings_file_path(nullptr, "relative"), "");
}

// The second argument of decode_settings says whether the record must be complete. With it, "{}"
// is rejected for lacking `notifications`; without it, as for a file, the same text is accepted
// and the member takes its default of true.
TEST(Settings, DecodesTheRecord) {
  struct Case {
    const char* json;
    bool whole;
    std::optional<bool> notifications;  // none: rejected
  };
  // Members that are not known are passed over, whatever they nest, but a known member must be a
  // real boolean: "no", 0 and null are all rejected, not converted. A repeated member, an array
  // around the object, text after it, a missing brace and empty input are rejected too.
  const Case cases[] = {
      {R"({"notifications":false})", true, false},
      {R"( {"notifications":true,"later":[1,{"x":null}]} )", true, true},
      {"{}", false, true},
      {"{}", true, std::nullopt},
      {R"({"notifications":"no"})", false, std::nullopt},
      {R"({"notifications":0})", false, std::nullopt},
      {R"({"notifications":null})", false, std::nullopt},
      {R"({"notifications":false,"notifications":true})", false, std::nullopt},
      {R"([{"notifications":false}])", false, std::nullopt},
      {R"({"notifications":false} {})", false, std::nullopt},
      {R"({"notifications":false)", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto decoded = decode_settings(c.json, c.whole);
    if (c.notifications) {
      ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
      EXPECT_EQ(decoded->notifications, *c.notifications) << c.json;
    } else {
      EXPECT_FALSE(decoded) << c.json;
    }
  }
  // Pins the exact text, including member order and the absence of spaces, because the command and
  // file tests below compare whole strings. It also fixes both defaults as true.
  EXPECT_EQ(to_json(Settings{}), R"({"notifications":true,"free_memory_when_hidden":true})");
  EXPECT_EQ(to_json(Settings{.notifications = false, .free_memory_when_hidden = false}),
            R"({"notifications":false,"free_memory_when_hidden":false})");
}

// The memory switch came later: a record without it, whole or from a file, keeps its default.
TEST(Settings, DecodesTheMemorySwitch) {
  struct Case {
    const char* json;
    bool whole;
    std::optional<bool> free_memory;  // none: rejected
  };
  // The two members differ when the record must be whole: leaving out `free_memory_when_hidden` is
  // accepted and gives true, while leaving out `notifications` is still an error, which is why the
  // fifth row is rejected although the member it carries is valid.
  const Case cases[] = {
      {R"({"notifications":true,"free_memory_when_hidden":false})", true, false},
      {R"({"free_memory_when_hidden":false})", false, false},
      {R"({"notifications":false})", true, true},
      {"{}", false, true},
      {R"({"free_memory_when_hidden":false})", true, std::nullopt},
      {R"({"notifications":true,"free_memory_when_hidden":"off"})", false, std::nullopt},
      {R"({"free_memory_when_hidden":true,"free_memory_when_hidden":false})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto decoded = decode_settings(c.json, c.whole);
    if (c.free_memory) {
      ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
      EXPECT_EQ(decoded->free_memory_when_hidden, *c.free_memory) << c.json;
    } else {
      EXPECT_FALSE(decoded) << c.json;
    }
  }
}

// Having no file is the normal first start, so neither a path in a folder that does not exist nor
// an empty path may write to the log.
TEST(Settings, AMissingFileMeansTheDefaultsQuietly) {
  TempDir dir;
  LogCapture log;
  EXPECT_EQ(load_settings((dir.path() / "none" / "settings.json").string()), Settings{});
  EXPECT_EQ(load_settings(""), Settings{});
  EXPECT_EQ(log.text(), "");
}

TEST(Settings, AnInvalidFileMeansTheDefaultsWithOneWarningAndIsLeftAlone) {
  // One text for each way to be unusable: broken syntax, a wrong type, a value that is not an
  // object, an empty file, and 70000 spaces, which hold no record at all.
  for (const std::string& text : std::vector<std::string>{"{not json", R"({"notifications":"off"})",
                                                          "[]", "", std::string(70000, ' ')}) {
    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    write_file(path, text);
    LogCapture log;
    EXPECT_EQ(load_settings(path.string()), Settings{}) << text;
    const std::string logged = log.text();
    EXPECT_EQ(count_lines(logged, "\n"), 1u) << logged;
    EXPECT_NE(logged.find("kova warning settings file " + path.string()), std::string::npos)
        << logged;
    // Loading must not rewrite a file it could not use, so that the user can still repair what
    // they wrote.
    EXPECT_EQ(read_file(path), text);
  }
}

// Only a regular file is read. A FIFO held every start in open() for ever; whatever else is at
// the name gives the defaults at once, with one warn line that says why.
TEST(Settings, WhatIsNotAFileMeansTheDefaultsWithTheReason) {
  struct Case {
    const char* name;
    // Makes the thing in `dir` and returns the name to read.
    std::function<fs::path(const fs::path& dir)> make;
    std::string reason;
  };
  const auto fifo = [](const fs::path& p) {
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  };
  const Case cases[] = {
      {"a FIFO", [&](const fs::path& d) { return fifo(d / "settings.json"); },
       "(not a regular file)"},
      {"a link to a FIFO",
       [&](const fs::path& d) {
         fs::create_symlink(fifo(d / "pipe"), d / "settings.json");
         return d / "settings.json";
       },
       "(not a regular file)"},
      {"a device",
       [](const fs::path& d) {
         // /dev/zero never reaches end of file, so a loader that simply read to the end would not
         // finish. Going through a link also shows that the check applies to the target and not to
         // the link.
         fs::create_symlink("/dev/zero", d / "settings.json");
         return d / "settings.json";
       },
       "(not a regular file)"},
      {"a directory",
       [](const fs::path& d) {
         fs::create_directories(d / "settings.json" / "x");
         return d / "settings.json";
       },
       "(is a directory)"},
      {"a file where its folder should be",
       [](const fs::path& d) {
         write_file(d / "cfg", "x");
         return d / "cfg" / "settings.json";
       },
       "(Not a directory)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Each case returns the name to load, which may differ from what it created: for the linked
    // FIFO it is the link, and the log line must quote that name.
    const std::string name = c.make(dir.path()).string();
    LogCapture log;
    // Read on a thread of its own so that a regression fails here instead of hanging the run:
    // a writer that opens and closes the FIFO releases a reader stuck in open().
    auto loaded = std::async(std::launch::async, [&name] { return load_settings(name); });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still reading after 10 s";
      // O_NONBLOCK keeps the rescue itself from hanging: opening a FIFO for writing without a
      // reader then fails at once instead of waiting for one. A negative descriptor therefore just
      // means there was nobody to release.
      const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get() comes after the rescue above, since it waits for the loader without a limit.
    EXPECT_EQ(loaded.get(), Settings{}) << c.name;
    const std::string logged = log.text();
    EXPECT_EQ(count_lines(logged, "\n"), 1u) << c.name << ": " << logged;
    EXPECT_NE(logged.find("warning settings file " + name + " could not be read " + c.reason +
                          "; using the defaults"),
              std::string::npos)
        << c.name << ": " << logged;
  }
}

// A link to a regular file is read like the file: the user's own settings may live elsewhere.
TEST(Settings, ALinkToAFileIsRead) {
  TempDir dir;
  write_file(dir.path() / "elsewhere.json", R"({"notifications":false})");
  fs::create_symlink(dir.path() / "elsewhere.json", dir.path() / "settings.json");
  LogCapture log;
  EXPECT_EQ(load_settings((dir.path() / "settings.json").string()),
            Settings{.notifications = false});
  EXPECT_EQ(log.text(), "");
}

TEST(Settings, SavedSettingsReadBack) {
  TempDir dir;
  const fs::path path = dir.path() / "a" / "b" / "settings.json";
  // Neither "a" nor "b" exists yet, so this also checks that saving creates the whole chain of
  // folders. The second save below goes over an existing file, which must be replaced and not
  // appended to.
  ASSERT_TRUE(save_settings(path.string(), Settings{.notifications = false}));
  // The file holds the same text as to_json() plus a final newline, with the untouched member
  // written out at its default.
  EXPECT_EQ(read_file(path), "{\"notifications\":false,\"free_memory_when_hidden\":true}\n");
  EXPECT_EQ(load_settings(path.string()), Settings{.notifications = false});
  ASSERT_TRUE(save_settings(path.string(), Settings{.notifications = true}));
  EXPECT_EQ(load_settings(path.string()), Settings{.notifications = true});
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// The rename is the last step: when it fails, what was there stays and no temporary file is
// left behind.
TEST(Settings, AFailedSaveLeavesNothingBehind) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  // The folder is not empty, so a rename of a regular file onto it cannot succeed, whatever rights
  // the test runs with.
  write_file(path / "keep", "x");  // A folder where the file should be.
  auto saved = save_settings(path.string(), Settings{.notifications = false});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("could not write " + path.string() + ": "))
      << saved.error();
  EXPECT_EQ(read_file(path / "keep"), "x");
  // The one entry counted is the settings.json folder itself; a forgotten temporary file next to
  // it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Here the save fails earlier than in the test above: "blocker" is a regular file, so the folder
// that should hold the settings cannot be made, and the error names that step. An empty path is
// refused as well.
TEST(Settings, ASaveWhereAFileBlocksTheFolderFails) {
  TempDir dir;
  write_file(dir.path() / "blocker", "x");
  auto saved = save_settings((dir.path() / "blocker" / "settings.json").string(), Settings{});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("could not create"), std::string::npos) << saved.error();
  EXPECT_FALSE(save_settings("", Settings{}));
}

// Runs commands by name against a test application whose settings path points into a fresh
// temporary folder. SetUp() must set that path before the first command, and nothing creates the
// folder in advance, so the first successful save has to.
struct SettingsCommands : ::testing::Test {
  TempDir dir;
  testing::TestApp t;
  std::optional<CommandOutcome> call(std::string_view name, std::string_view args) {
    // Stays empty if the callback has not run by the end of drain(), which lets a test tell a
    // command that never answered from one that answered with an error. The callback holds a
    // reference to this local, so it must not fire after call() returns.
    std::optional<CommandOutcome> outcome;
    EXPECT_TRUE(dispatch_command(t.app, name, args,
                                 [&outcome](CommandOutcome o) { outcome = std::move(o); }));
    t.drain();
    return outcome;
  }
  fs::path file() const { return dir.path() / "io.kovalix.desktop" / "settings.json"; }
  void SetUp() override { t.state.settings_path = file().string(); }
};

TEST_F(SettingsCommands, GetAndSet) {
  EXPECT_EQ(call("get_settings", "{}"),
            CommandOutcome(R"({"notifications":true,"free_memory_when_hidden":true})"));
  // The unknown members `colour` and `x` are ignored, and the reply is the complete new record,
  // not an echo of the arguments. The file and a later get_settings must then agree with it.
  EXPECT_EQ(call("set_settings", R"({"settings":{"notifications":false,"colour":"red"},"x":1})"),
            CommandOutcome(R"({"notifications":false,"free_memory_when_hidden":true})"));
  EXPECT_EQ(read_file(file()), "{\"notifications\":false,\"free_memory_when_hidden\":true}\n");
  EXPECT_EQ(call("get_settings", "{}"),
            CommandOutcome(R"({"notifications":false,"free_memory_when_hidden":true})"));
  // Both commands are handled within the program: they make no call on the window shell and send
  // no request to the agent.
  EXPECT_TRUE(t.shell.calls.empty());
  EXPECT_TRUE(t.agent.routes().empty());
}

TEST_F(SettingsCommands, BadArgumentsChangeNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}",
       "invalid args `settings` for command `set_settings`: command set_settings missing "
       "required key settings"},
      {R"({"settings":{}})",
       "invalid args `settings` for command `set_settings`: missing member `notifications`"},
      {R"({"settings":{"notifications":"off"}})",
       "invalid args `settings` for command `set_settings`: notifications: expected a boolean"},
      {R"({"settings":false})",
       "invalid args `settings` for command `set_settings`: expected a JSON object"},
  };
  // The rejected calls run in one fixture without a reset, so the two checks after the loop cover
  // them all: no file was created and the settings in memory are still the defaults.
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(call("set_settings", args), CommandOutcome(std::unexpected(std::string(error))))
        << args;
  }
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(t.state.settings.get(), Settings{});
}

TEST_F(SettingsCommands, AChangeThatCannotBeKeptIsRefused) {
  // The parent of the parent is the temporary folder itself. A regular file is then put where the
  // io.kovalix.desktop folder belongs, so the save cannot create its folder.
  fs::create_directories(file().parent_path().parent_path());
  write_file(file().parent_path(), "not a folder");
  auto outcome = call("set_settings", R"({"settings":{"notifications":false}})");
  ASSERT_TRUE(outcome);
  // Two layers are checked: the optional says that an answer came, and the outcome inside it must
  // hold an error.
  ASSERT_FALSE(*outcome);
  EXPECT_TRUE(outcome->error().starts_with("could not save the settings: ")) << outcome->error();
  // The value in memory must stay at its default when the write fails; otherwise the running
  // program would follow a setting that is lost at the next start.
  EXPECT_EQ(t.state.settings.get(), Settings{});
}

}  // namespace
}  // namespace kova
