// The mock agent's state and its endpoints: sign-in by key or e-mail code, the lifecycle
// needs_login -> starting -> running (or stopped), preferences, status, info and logs, plus the
// /mock/ controls that tests use to steer it. Every call is short and never blocks; its lock keeps
// it safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "http.hpp"
#include "options.hpp"

namespace kova::mock {

class MockAgent {
 public:
  using Clock = std::chrono::steady_clock;

  // `state_dir` is what the info endpoint reports; `default_name` names this device when the
  // sign-in gives no host name.
  MockAgent(const Options& options, std::string state_dir, std::string default_name);

  // Keeps a /local/ request for GET /mock/requests, before anything else happens to it.
  void note_request(const Request& request);

  // The reply to one request, /local/ and /mock/ alike.
  Reply handle(const Request& request);

  // Whether /local/ requests are told to hang; the server holds their replies meanwhile.
  [[nodiscard]] bool hanging() const;

 private:
  struct Enrollment {
    std::string control_url;
    std::string node_name;
  };
  struct Challenge {
    std::string code;
    std::string control_url;
    std::optional<std::string> hostname;
    bool force = false;
    int wrong_attempts = 0;
    Clock::time_point expires;
  };
  // A new sign-in code, for the code file and standard error once the lock is released.
  struct CodeNotice {
    std::string email;
    std::string code;
  };

  // Each *_locked member expects mutex_ to be held.
  void settle_locked(Clock::time_point now);
  void enroll_locked(std::string control_url, std::optional<std::string> hostname);
  void start_network_locked(bool auto_advance);
  void sign_out_locked();
  [[nodiscard]] LocalInfo info_locked() const;
  // Large replies (many peers, a long log) are built after the lock is released, from values
  // copied under it, so that they hold up no other request.
  using Deferred = std::function<Reply()>;
  using Routed = std::variant<Reply, Deferred>;
  Routed route_locked(const Request& request, std::optional<CodeNotice>& notice);

  Deferred status_locked();
  Reply prefs_locked(const Request& request);
  Reply login_locked(const Request& request);
  Reply email_start_locked(const Request& request, std::optional<CodeNotice>& notice);
  Reply email_verify_locked(const Request& request);
  Reply logout_locked();
  Reply control_state_locked(const Request& request);
  Reply control_hang_locked(const Request& request);
  Reply control_fail_locked(const Request& request);
  Reply control_peers_locked(const Request& request);
  Reply control_requests_locked(const Request& request);

  void announce_code(const CodeNotice& notice) const;

  // Fixed at start.
  const std::string state_dir_;
  const std::string default_name_;
  const std::optional<std::string> code_file_;
  const std::string log_;
  const Clock::time_point started_;

  mutable std::mutex mutex_;
  AgentState state_;
  std::optional<Enrollment> enrollment_;
  bool auto_advance_ = false;  // "starting" moves on to "running" by itself
  Clock::time_point starting_since_;
  Prefs prefs_;
  std::size_t peer_count_;
  std::uint64_t netmap_version_ = 1;
  std::map<std::string, FailRule, std::less<>> fail_;
  std::map<std::string, Challenge, std::less<>> challenges_;
  std::deque<Request> requests_;
  bool hang_ = false;
  std::mt19937_64 random_;
};

}  // namespace kova::mock
