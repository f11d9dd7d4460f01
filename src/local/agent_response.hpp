// One framed agent reply: what the response parser produces and the client returns.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

struct AgentResponse {
  std::uint16_t status = 0;
  std::string body;  // bytes
};

}  // namespace kova
