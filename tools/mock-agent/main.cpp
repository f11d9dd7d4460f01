// kovalix-mock-agent: serves the agent's endpoints on a Unix socket for `make run` and tests.
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent.hpp"
#include "options.hpp"
#include "server.hpp"

namespace {

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "kova-desktop";
  return name;
}

// The directory that holds the socket, reported as the agent's state directory.
std::string state_dir_of(const std::string& socket_path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(socket_path, error);
  if (error) return ".";
  return absolute.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = kova::mock::parse_options(args);
  if (!options) {
    std::fprintf(stderr, "kovalix-mock-agent: %s\nTry --help.\n", options.error().c_str());
    return 2;
  }
  if (options->help) {
    std::fwrite(kova::mock::usage().data(), 1, kova::mock::usage().size(), stdout);
    return 0;
  }

  // A client that leaves mid-reply must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io(1);
  // Termination is watched before the socket exists, so that it always ends in an orderly stop
  // that removes the socket file.
  asio::signal_set stop_signals(io);
  std::error_code watch_error;
  stop_signals.add(SIGTERM, watch_error);
  if (!watch_error) stop_signals.add(SIGINT, watch_error);
  if (watch_error) {
    std::fprintf(stderr, "kovalix-mock-agent: cannot watch for termination: %s\n",
                 watch_error.message().c_str());
    return 1;
  }
  auto listener = kova::mock::Listener::open(io, options->socket_path);
  if (!listener) {
    std::fprintf(stderr, "kovalix-mock-agent: %s\n", listener.error().c_str());
    return 1;
  }
  kova::mock::MockAgent agent(*options, state_dir_of(options->socket_path), host_name());
  kova::mock::Server server(io, stop_signals, *listener, agent,
                            {.delay = options->delay,
                             .chunked = options->chunked,
                             .close_early = options->close_early,
                             .garbage = options->garbage});
  std::fprintf(stderr, "kovalix-mock-agent: listening on %s (state %s, %zu peers)\n",
               options->socket_path.c_str(), std::string(kova::to_string(options->state)).c_str(),
               options->peers);
  return server.run();
}
