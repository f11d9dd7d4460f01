// Command line of kovalix-mock-agent.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace kova::mock {

inline constexpr std::size_t kMaxPeers = 100'000;
inline constexpr std::size_t kMaxLogBytes = 64 * 1024 * 1024;

// An endpoint told to fail: it answers with `status` and {"error": message}.
struct FailRule {
  std::string path;
  int status = 500;
  std::string message;
};

struct Options {
  std::string socket_path;
  AgentState state = AgentState::NeedsLogin;
  std::size_t peers = 3;
  std::optional<std::string> code_file;
  std::chrono::milliseconds delay{0};
  std::vector<FailRule> fail;
  bool chunked = false;
  bool close_early = false;
  bool garbage = false;
  std::size_t log_bytes = 4096;
  bool help = false;
};

// argv without the program name. Errors are one line, ready to print.
std::expected<Options, std::string> parse_options(std::span<const std::string_view> args);

// Parses "PATH=STATUS[:message]" as given to --fail.
std::expected<FailRule, std::string> parse_fail_rule(std::string_view text);

std::optional<AgentState> parse_agent_state(std::string_view text);

// Failures are injected only on the agent's own endpoints, never on the /mock/ controls.
bool is_agent_path(std::string_view path);

std::string_view usage();

}  // namespace kova::mock
