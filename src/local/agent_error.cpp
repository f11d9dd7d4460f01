/*
 * Builds the error values of the agent link and turns them into display text. Each factory pairs
 * one kind with the detail that belongs to it, and only http takes a status, while the others
 * store 0. text() chooses its wording by kind alone, so a kind and its detail have to be set
 * together.
 */
#include "local/agent_error.hpp"

#include <utility>

namespace kova {

AgentError AgentError::socket_not_found(std::string path) {
  return {AgentErrorKind::SocketNotFound, std::move(path), 0};
}
AgentError AgentError::io(std::string description) {
  return {AgentErrorKind::Io, std::move(description), 0};
}
AgentError AgentError::malformed(std::string detail) {
  return {AgentErrorKind::Malformed, std::move(detail), 0};
}
AgentError AgentError::http(std::uint16_t status, std::string message) {
  return {AgentErrorKind::Http, std::move(message), status};
}
AgentError AgentError::json(std::string description) {
  return {AgentErrorKind::Json, std::move(description), 0};
}
AgentError AgentError::timeout() {
  return {AgentErrorKind::Timeout, {}, 0};
}

// Http with status 404 and detail "no route" gives "agent returned HTTP 404: no route"; Timeout is
// the one kind whose text leaves detail out.
std::string AgentError::text() const {
  switch (kind) {
    case AgentErrorKind::SocketNotFound:
      return "agent socket not found at " + detail;
    case AgentErrorKind::Io:
      return "i/o error talking to the agent: " + detail;
    case AgentErrorKind::Malformed:
      return "malformed HTTP response from the agent: " + detail;
    case AgentErrorKind::Http:
      return "agent returned HTTP " + std::to_string(status) + ": " + detail;
    case AgentErrorKind::Json:
      return "invalid JSON from the agent: " + detail;
    case AgentErrorKind::Timeout:
      return "timed out talking to the agent";
  }
  return "i/o error talking to the agent: " + detail;  // Unreachable: the enum is closed.
}

}  // namespace kova
