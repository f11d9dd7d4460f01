// kovalix-desktop: the tray companion of the local kovalix agent.
#include <fmt/format.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

#include "app.hpp"
#include "commands.hpp"
#include "shell/gtk/shell_gtk.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_model.hpp"

namespace {

constexpr int kWorkerThreads = 2;

bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && wanted == argv[i]) return true;
  }
  return false;
}

int fail_start(std::string_view description) {
  fmt::print(stderr, "error while running Kova: {}\n", description);
  return 1;
}

// The worker threads run every agent exchange, the monitor and the agent commands. A handler
// that throws is logged and the thread goes back to work.
void run_worker(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      kova::app_log().error("worker: {}", e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kova::init_logging(std::getenv("KOVA_LOG"), std::getenv("KOVA_LOG_STYLE"));
  const std::string socket_path = kova::resolve_socket_path();
  kova::app_log().info("agent socket: {}", socket_path);
  const bool hidden = kova::start_hidden(argc, argv, std::getenv("KOVALIX_START_HIDDEN"));

  kova::AppState state(socket_path);
  asio::io_context io(kWorkerThreads);
  auto work = asio::make_work_guard(io);
  std::vector<std::jthread> workers;
  auto stop_workers = [&] {
    work.reset();
    io.stop();
    workers.clear();  // Joins.
  };
  for (int i = 0; i < kWorkerThreads; ++i) workers.emplace_back([&io] { run_worker(io); });

  const char* devtools = std::getenv("KOVA_DEVTOOLS");
  auto shell = kova::gtk::GtkShell::create({
      .automation = has_argument(argc, argv, "--automation"),
      .devtools = devtools != nullptr && std::string_view(devtools) == "1",
  });
  if (!shell) {
    stop_workers();
    return fail_start(shell.error());
  }

  kova::App app(state, **shell, kova::gtk::ui_poster(), io);
  (*shell)->set_call_handler(
      [&app](std::string_view name, std::string_view args, kova::gtk::CallReply reply) {
        return kova::dispatch_command(app, name, args, std::move(reply));
      });
  (*shell)->load_page();

  auto ensure_tray = [&app, &shell]() {
    return (*shell)->ensure_tray(
        [&app](std::string_view id) { kova::handle_tray_menu_event(app, id); },
        [&app](int button, bool released, double x, double y) {
          kova::handle_tray_click(app, button, released, x, y);
        },
        kova::tray::build_tray_menu(kova::StatusSnapshot{}));
  };
  if (auto setup = kova::run_setup_hook(app, ensure_tray, hidden); !setup) {
    stop_workers();
    return fail_start(setup.error());
  }

  const int status = (*shell)->run();
  stop_workers();
  return status;
}
