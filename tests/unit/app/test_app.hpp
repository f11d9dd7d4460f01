// An App wired to a ScriptedAgent and the recording FakeShell, run on one thread: work for the
// "UI thread" runs inline, so the fake shell is only ever touched from the test's thread.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "app/monitor.hpp"
#include "log/log.hpp"
#include "support/app_fixture.hpp"
#include "support/scripted_agent.hpp"

namespace kova::testing {

// Agent replies used across the tests.
inline const std::string kKey = "nodekey:" + std::string(43, 'A') + "=";

inline std::string peer_json(const std::string& name, int octet, bool online, int rx_bytes = 2) {
  return R"({"name":")" + name + R"(","ip":"100.64.0.)" + std::to_string(octet) + R"(","key":")" +
         kKey + R"(","online":)" + (online ? "true" : "false") +
         R"(,"path":{"kind":"relay","id":7},"tx_bytes":1,"rx_bytes":)" + std::to_string(rx_bytes) +
         R"(,"candidates":[]})";
}

inline std::string status_json(const std::string& state, const std::string& peers = "") {
  return R"({"updated_at":1,"state":")" + state +
         R"(","self_node":{"name":"laptop","ip":"100.64.0.1","key":")" + kKey + R"("},"peers":[)" +
         peers + "]}";
}

inline const std::string kInfoJson =
    R"({"version":"1.2.3","state_dir":"/var/lib/kovalix","control_url":"https://ctl.example",)"
    R"("enrolled":true,"tun":true,"os":"linux","arch":"x86_64"})";

// The agent comes first: the fixture's state is built on its socket path.
struct WithScriptedAgent {
  ScriptedAgent agent;
};

class TestApp : public WithScriptedAgent, public AppFixture {
 public:
  // The window's shows and hides reach the app as the GTK shell's signals do.
  TestApp() : AppFixture(agent.path()) {
    shell.on_visibility = [this](bool shown) { window_visibility_changed(app, shown); };
  }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // Shows the window without recording it among the shell calls.
  void show_window() {
    shell.show_window();
    shell.calls.pop_back();
  }

  // The shell calls, without the event payloads: "emit status", "tray_icon 0", ...
  std::vector<std::string> shell_calls() const {
    std::vector<std::string> out;
    for (const auto& call : shell.calls) {
      out.push_back(call.starts_with("emit ") ? call.substr(0, call.find(' ', 5)) : call);
    }
    return out;
  }
};

// Collects the records of both log targets as "target level message" lines.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("%n %l %v");
    for (auto* logger : {&app_log(), &tray_log()}) logger->sinks().push_back(sink_);
  }
  ~LogCapture() {
    for (auto* logger : {&app_log(), &tray_log()}) {
      auto& sinks = logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() {
    sink_->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kova::testing
