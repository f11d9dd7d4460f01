// kovalix-mock-agent: serves the agent's endpoints on a Unix socket for `make run` and tests.
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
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

  // Termination is taken as a readable descriptor in the accept loop, never as an asynchronous
  // handler; the mask is set before any thread starts, so every thread inherits it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::perror("kovalix-mock-agent: signalfd");
    return 1;
  }

  auto listener = kova::mock::Listener::open(options->socket_path);
  if (!listener) {
    std::fprintf(stderr, "kovalix-mock-agent: %s\n", listener.error().c_str());
    return 1;
  }
  kova::mock::MockAgent agent(*options, state_dir_of(options->socket_path), host_name());
  kova::mock::Server server(*listener, agent,
                            {.delay = options->delay,
                             .chunked = options->chunked,
                             .close_early = options->close_early,
                             .garbage = options->garbage});
  std::fprintf(stderr, "kovalix-mock-agent: listening on %s (state %s, %zu peers)\n",
               options->socket_path.c_str(), std::string(kova::to_string(options->state)).c_str(),
               options->peers);
  int status = server.run(stop_fd);
  ::close(stop_fd);
  return status;
}
