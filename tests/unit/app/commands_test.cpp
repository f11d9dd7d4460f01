// Dispatch: name matching, argument decoding with its exact rejection texts, and the four inline
// desktop commands against the recording shell.
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_fixture.hpp"

namespace kova {
namespace {

using testing::FakeShell;

// Tests build this as a local object instead of through TEST_F, so a loop can make a fresh one for
// each case and no recorded shell call or clipboard text carries over. A test that keeps one
// object across calls does so to check what they add up to.
struct Dispatch : testing::AppFixture {
  // What one dispatch did. `handled` is the return value of dispatch_command, while `answers` and
  // `outcome` come from the callback, so a name nobody claims (false, 0, empty) can be told from a
  // command that was claimed but stayed silent (true, 0, empty).
  struct Call {
    bool handled = false;
    int answers = 0;
    std::optional<CommandOutcome> outcome;
  };
  // Dispatches and runs whatever task it started; counts the answers.
  Call call(std::string_view name, std::string_view args) {
    Call result;
    result.handled = dispatch_command(app, name, args, [&result](CommandOutcome outcome) {
      // A count and not a flag: a second answer would overwrite `outcome` unnoticed, but leaves 2
      // here.
      ++result.answers;
      result.outcome = std::move(outcome);
    });
    // The callback holds a reference to the local `result`, so the tasks must run before this
    // function returns. Without this step a command that answers from a task would also show 0
    // answers.
    drain();
    return result;
  }
};

TEST(Dispatch, NamesMatchByteForByte) {
  Dispatch d;
  using namespace std::string_view_literals;
  // The sv literals keep the length of each name. "copy_text\0"sv has 10 characters, the last a
  // NUL; as a plain C string it would end after 9 and equal the real command's name.
  for (std::string_view name : {"Get_status"sv, "get_status "sv, " get_status"sv, "GET_STATUS"sv,
                                ""sv, "get"sv, "hide-window"sv, "copy_text\0"sv}) {
    const auto call = d.call(name, "{}");
    EXPECT_FALSE(call.handled) << name;
    // An unknown name must leave the callback uncalled: the return value alone reports it.
    EXPECT_EQ(call.answers, 0) << name;
  }
  EXPECT_TRUE(d.shell.calls.empty());
}

TEST(Dispatch, EveryCommandIsHandledAndAnsweredOnce) {
  Dispatch d;
  // With `{}` the commands that need arguments answer with a rejection. That counts as an answer
  // too; success is not checked here.
  for (std::string_view name :
       {"get_status", "resend_status", "get_info", "get_logs", "login", "login_email_start",
        "login_email_verify", "logout", "get_prefs", "set_prefs", "copy_text", "open_url",
        "hide_window", "agent_socket_path", "get_settings", "set_settings"}) {
    const auto call = d.call(name, "{}");
    EXPECT_TRUE(call.handled) << name;
    EXPECT_EQ(call.answers, 1) << name;
  }
}

TEST(Dispatch, ArgumentRejections) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Only the first failing key is reported: `login` with `{}` lacks controlUrl and authKey, and
  // the text names controlUrl. A required key holding null is a type error, not a missing key, and
  // `Text` does not stand for `text`. An array under a known key is a type error when the key
  // comes once, as with `email`, but a second `text` holding an array gets the size refusal.
  const Case cases[] = {
      {"login", "{}",
       "invalid args `controlUrl` for command `login`: command login missing required key "
       "controlUrl"},
      {"login", R"({"controlUrl":"https://c"})",
       "invalid args `authKey` for command `login`: command login missing required key authKey"},
      {"login", R"({"controlUrl":null,"authKey":"k"})",
       "invalid args `controlUrl` for command `login`: invalid type: null, expected a string"},
      {"login", R"({"controlUrl":"https://c","authKey":"k","hostname":5})",
       "invalid args `hostname` for command `login`: invalid type: integer `5`, expected a "
       "string"},
      {"login", R"({"controlUrl":"https://c","authKey":"k","hostname":"h","force":"yes"})",
       "invalid args `force` for command `login`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"login", R"({"controlUrl":"https://c","authKey":"k","force":1.5})",
       "invalid args `force` for command `login`: invalid type: floating point `1.5`, expected "
       "a boolean"},
      {"login_email_start", R"({"controlUrl":"https://c","email":["a"]})",
       "invalid args `email` for command `login_email_start`: invalid type: sequence, expected "
       "a string"},
      {"login_email_start", R"({"controlUrl":"https://c","email":"a@b","hostname":{}})",
       "invalid args `hostname` for command `login_email_start`: invalid type: map, expected a "
       "string"},
      {"login_email_verify", R"({"challengeId":"c"})",
       "invalid args `code` for command `login_email_verify`: command login_email_verify "
       "missing required key code"},
      {"login_email_verify", R"({"challengeId":true,"code":"1"})",
       "invalid args `challengeId` for command `login_email_verify`: invalid type: boolean "
       "`true`, expected a string"},
      {"set_prefs", "{}",
       "invalid args `prefs` for command `set_prefs`: command set_prefs missing required key "
       "prefs"},
      {"copy_text", R"({"Text":"x"})",
       "invalid args `text` for command `copy_text`: command copy_text missing required key "
       "text"},
      {"open_url", R"({"url":-7})",
       "invalid args `url` for command `open_url`: invalid type: integer `-7`, expected a "
       "string"},
      {"copy_text", "[]", "invalid arguments for command `copy_text`: expected a JSON object"},
      {"copy_text", "\"text\"",
       "invalid arguments for command `copy_text`: expected a JSON object"},
      // Arguments no command could use are refused before more is read: arrays or objects in
      // members a command does not read, and more than 64 members.
      {"hide_window", R"({"x":[]})", "arguments too large for command `hide_window`"},
      {"login", R"({"controlUrl":"https://c","authKey":"k","x":{"y":1}})",
       "arguments too large for command `login`"},
      {"copy_text", R"({"text":"a","text":["b"]})", "arguments too large for command `copy_text`"},
  };
  for (const Case& c : cases) {
    Dispatch d;
    const auto call = d.call(c.name, c.args);
    ASSERT_TRUE(call.handled) << c.name;
    // Must hold before `outcome` is dereferenced below, as an unanswered call leaves it empty.
    ASSERT_EQ(call.answers, 1) << c.name << " " << c.args;
    ASSERT_TRUE(call.outcome.has_value());
    // Comparing with std::unexpected fails for a success as well as for a different text, so no
    // separate check for an error is needed.
    EXPECT_EQ(*call.outcome, std::unexpected(std::string(c.error))) << c.name << " " << c.args;
    EXPECT_TRUE(d.shell.calls.empty()) << c.name;
  }
}

TEST(Dispatch, ArgumentObjectsAreBounded) {
  // Builds an object with exactly `count` members, `text` first: members(3) gives
  // {"text":"kept","k1":1,"k2":2}.
  const auto members = [](int count) {
    std::string text = R"({"text":"kept")";
    for (int i = 1; i < count; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
  };
  Dispatch d;
  // 64 members is the largest object accepted, and 65 below is the first refused.
  EXPECT_EQ(d.call("copy_text", members(64)).outcome, CommandOutcome("null"));
  EXPECT_EQ(d.shell.clipboard, "kept");
  for (const int count : {65, 1'000'000}) {
    Dispatch big;
    // The bound holds even for a command that needs no arguments, and it is applied before the
    // command acts: the shell records no hide.
    EXPECT_EQ(big.call("hide_window", members(count)).outcome,
              CommandOutcome(std::unexpected("arguments too large for command `hide_window`")))
        << count;
    EXPECT_TRUE(big.shell.calls.empty());
  }
  // Unknown members hold any number; the known ones are read as before.
  EXPECT_EQ(d.call("copy_text", R"({"n":18446744073709551616,"text":"x","m":-1e999999})").outcome,
            CommandOutcome("null"));
  // The clipboard held "kept" until this call, so "x" proves that `text` was read. It sits between
  // 18446744073709551616, one more than an unsigned 64-bit integer can hold, and -1e999999, far
  // outside the range of a double; neither may fail the parse while its key is unknown.
  EXPECT_EQ(d.shell.clipboard, "x");
}

TEST(Dispatch, MalformedArgumentTextIsRejectedNotTrusted) {
  // Several texts hold a complete `"text":"a"` before the fault, such as the one with ` x` after
  // the closing brace. They must be refused as a whole, not copied up to the fault. The others
  // include a lone surrogate, a byte that is not UTF-8, a leading zero and a minus without digits.
  for (const char* text :
       {"", "{", "{\"text\":\"a\"", "{\"text\":\"a\"} x", "{\"text\":\"\\ud800\"}",
        "{\"text\":\"a\",}", "{\"text\":\"\xff\"}", "{\"a\":01}", "{\"a\":-}", "nul"}) {
    Dispatch d;
    const auto call = d.call("copy_text", text);
    ASSERT_EQ(call.answers, 1) << text;
    ASSERT_FALSE(call.outcome->has_value()) << text;
    // Only the start is compared, which leaves the wording of the parse error free to change.
    EXPECT_TRUE(call.outcome->error().starts_with("invalid arguments for command `copy_text`: "))
        << call.outcome->error();
    EXPECT_TRUE(d.shell.calls.empty());
  }
}

// Key lists for the tests that call CommandArgs::parse directly, without an app or a shell.
constexpr std::string_view kLoginKeys[] = {"controlUrl", "authKey", "hostname", "force"};
constexpr std::string_view kTextKey[] = {"text"};
constexpr std::string_view kPrefsKey[] = {"prefs"};

TEST(CommandArgs, OptionalValuesAndUnknownKeys) {
  auto args = CommandArgs::parse(
      "login", R"({"hostname":null,"force":false,"x":"y","n":100000000000000000000})", kLoginKeys);
  ASSERT_TRUE(args);
  using OptionalText = std::expected<std::optional<std::string>, std::string>;
  using OptionalFlag = std::expected<std::optional<bool>, std::string>;
  // An expected that holds an empty optional: success without a value, which is not an error. Null
  // and a missing key both end here.
  EXPECT_EQ(args->optional_string("hostname"), OptionalText(std::nullopt));
  EXPECT_EQ(args->optional_string("missing"), OptionalText(std::nullopt));
  // An explicit false has to stay a value, since nullopt means that the key was not given.
  EXPECT_EQ(args->optional_bool("force"), OptionalFlag(false));
  EXPECT_EQ(args->optional_bool("missing"), OptionalFlag(std::nullopt));

  auto escaped = CommandArgs::parse("copy_text", R"({"text":"a\"b\\c\u00e9\n"})", kTextKey);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->required_string("text"), std::string("a\"b\\c\xc3\xa9\n"));
}

TEST(CommandArgs, PrefsAreDecodedFromTheMemberText) {
  auto args = CommandArgs::parse(
      "set_prefs", R"({"prefs": {"want_running": false, "stun_servers": ["stun.example:3478"]}})",
      kPrefsKey);
  ASSERT_TRUE(args);
  auto prefs = args->required_prefs("prefs");
  ASSERT_TRUE(prefs) << prefs.error();
  EXPECT_FALSE(prefs->want_running);
  EXPECT_EQ(prefs->stun_servers, std::vector<std::string>{"stun.example:3478"});

  for (const char* bad : {R"({"prefs":"want_running"})", R"({"prefs":null})", R"({"prefs":[]})",
                          R"({"prefs":{"want_running":1}})"}) {
    auto bad_args = CommandArgs::parse("set_prefs", bad, kPrefsKey);
    // parse accepts these values because `prefs` is a listed key and the text is valid JSON. The
    // shape is checked only by required_prefs, whose error names the key.
    ASSERT_TRUE(bad_args) << bad;
    auto decoded = bad_args->required_prefs("prefs");
    ASSERT_FALSE(decoded) << bad;
    EXPECT_TRUE(decoded.error().starts_with("invalid args `prefs` for command `set_prefs`: "))
        << decoded.error();
  }
}

TEST(DesktopCommands, CopyTextWritesTheTextUnchanged) {
  Dispatch d;
  const auto call = d.call("copy_text", R"({"text":"  100.64.0.2 \t","other":1})");
  EXPECT_EQ(call.outcome, CommandOutcome("null"));
  // The spaces and the tab at the ends survive, unlike in the sign-in arguments, and the unknown
  // key `other` is ignored.
  EXPECT_EQ(d.shell.clipboard, "  100.64.0.2 \t");

  // A NUL would cut the copied text short on the desktop: refused, nothing written.
  d.shell.clipboard.reset();
  EXPECT_EQ(d.call("copy_text", R"({"text":"100.64.0.2\u0000 and more"})").outcome,
            CommandOutcome(std::unexpected("cannot copy text holding a NUL character")));
  // Means something only because the clipboard was reset above; it still held the text of the
  // first copy.
  EXPECT_FALSE(d.shell.clipboard);

  d.shell.clipboard_error = "clipboard unavailable";
  EXPECT_EQ(d.call("copy_text", R"({"text":"x"})").outcome,
            CommandOutcome(std::unexpected("clipboard unavailable")));
}

TEST(DesktopCommands, OpenUrlChecksTheSchemeThenOpens) {
  struct Case {
    const char* args;
    std::optional<const char*> refused;  // The error text; none when it opens.
  };
  const Case cases[] = {
      {R"({"url":"https://portal.example/x"})", std::nullopt},
      {R"({"url":"http://"})", std::nullopt},
      {R"({"url":"https://"})", std::nullopt},
      {R"({"url":"https:"})", R"(refusing to open non-http URL "https:")"},
      {R"({"url":"HTTPS://x"})", R"(refusing to open non-http URL "HTTPS://x")"},
      {R"({"url":" https://x"})", R"(refusing to open non-http URL " https://x")"},
      {R"({"url":"file:///etc/passwd"})", R"(refusing to open non-http URL "file:///etc/passwd")"},
      {R"({"url":"mailto:a@b"})", R"(refusing to open non-http URL "mailto:a@b")"},
      {R"({"url":"ftp://a\"b\\c\td\ne\u0000"})",
       R"(refusing to open non-http URL "ftp://a\"b\\c\td\ne\0")"},
      {R"({"url":"x\u0007"})", R"(refusing to open non-http URL "x\u{7}")"},
      {R"({"url":"https://a\u0000.evil.example"})",
       R"(refusing to open non-http URL "https://a\0.evil.example")"},
      {R"({"url":"http://a/\u0000"})", R"(refusing to open non-http URL "http://a/\0")"},
  };
  for (const Case& c : cases) {
    Dispatch d;
    const auto call = d.call("open_url", c.args);
    ASSERT_EQ(call.answers, 1) << c.args;
    if (c.refused) {
      EXPECT_EQ(call.outcome, CommandOutcome(std::unexpected(std::string(*c.refused))));
      EXPECT_TRUE(d.shell.opened_urls.empty()) << c.args;
    } else {
      EXPECT_EQ(call.outcome, CommandOutcome("null")) << c.args;
      EXPECT_EQ(d.shell.opened_urls.size(), 1u) << c.args;
    }
  }
  Dispatch failing;
  // The URL passes the scheme check, so this error comes from the shell and is handed on
  // unchanged.
  failing.shell.opener_error = "no default handler for https";
  EXPECT_EQ(failing.call("open_url", R"({"url":"https://x"})").outcome,
            CommandOutcome(std::unexpected("no default handler for https")));
}

TEST(DesktopCommands, HideWindowAndSocketPathAlwaysAnswer) {
  Dispatch d;
  EXPECT_EQ(d.call("hide_window", "{}").outcome, CommandOutcome("null"));
  EXPECT_EQ(d.call("hide_window", "{}").outcome, CommandOutcome("null"));
  // The second hide reaches the shell as well: the command does not skip a window it has already
  // hidden.
  EXPECT_EQ(d.shell.calls, (std::vector<std::string>{"hide", "hide"}));
  d.shell.window_exists = false;
  EXPECT_EQ(d.call("hide_window", "{}").outcome, CommandOutcome("null"));
  // Still the two calls from before: without a window the command answers "null" and the shell
  // records nothing.
  EXPECT_EQ(d.shell.calls.size(), 2u);

  // The answer is JSON, so the quotes belong to the outcome; the snapshot below holds the same
  // path without them.
  EXPECT_EQ(d.call("agent_socket_path", "{}").outcome,
            CommandOutcome("\"/run/kova-test/agent.sock\""));
  EXPECT_EQ(d.state.last_snapshot.get().socket_path, "/run/kova-test/agent.sock");
}

}  // namespace
}  // namespace kova
