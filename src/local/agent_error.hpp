// The single error type of the agent link. Its display text is the only outward form: commands
// hand it to the page unchanged, the monitor stores it in the snapshot, and the page reads the
// HTTP status code back out of it, so the wording below is fixed.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

enum class AgentErrorKind : std::uint8_t { SocketNotFound, Io, Malformed, Http, Json, Timeout };

struct AgentError {
  AgentErrorKind kind = AgentErrorKind::Io;
  // SocketNotFound: the socket path; Io: the system's description; Malformed: the detail;
  // Http: the agent's message; Json: the decoder's description; Timeout: empty.
  std::string detail;
  std::uint16_t status = 0;  // Http only.

  static AgentError socket_not_found(std::string path);
  static AgentError io(std::string description);
  static AgentError malformed(std::string detail);
  static AgentError http(std::uint16_t status, std::string message);
  static AgentError json(std::string description);
  static AgentError timeout();

  // "agent socket not found at {}", "i/o error talking to the agent: {}", ...
  [[nodiscard]] std::string text() const;

  friend bool operator==(const AgentError&, const AgentError&) = default;
};

}  // namespace kova
