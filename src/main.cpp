// kovalix-desktop: the tray companion of the local kovalix agent.
#include <fmt/format.h>
#include <malloc.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/monitor.hpp"
#include "app/tray_actions.hpp"
#include "log/log.hpp"
#include "records/text.hpp"
#include "shell/gtk/shell_gtk.hpp"
#include "shell/gtk/single_instance.hpp"
#include "tray/i18n.hpp"
#include "tray/tray_model.hpp"

namespace {

// One worker thread runs every agent exchange, the monitor and the agent commands. Nothing
// there blocks for long (the longest step, decoding the status of 10,000 peers, takes about
// 15 ms), and a second thread costs wake-ups: while the window is hidden the whole program
// wakes only for the poll, and a second worker was woken for half of the first one's steps.
constexpr int kWorkerThreads = 1;

bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && wanted == argv[i]) return true;
  }
  return false;
}

// What --help prints: the flags, the environment and where the agent is looked for. One text
// for the translators, so that they may order it as their language needs.
constexpr const char* kUsage = N_(R"(Usage: kovalix-desktop [--hidden | --minimized | --autostart]

The tray companion of the local kovalix agent: a tray icon and one window that show whether
the agent runs, whether this device is signed in, and which peers exist.

Options:
  --hidden, --minimized, --autostart
                 keep the window hidden at start
  --help         print this help and exit
  --version      print the version and exit

Environment:
  KOVALIX_SOCKET        the agent's socket path
  KOVALIX_START_HIDDEN  1 keeps the window hidden at start (as the three flags above do)
  KOVA_LOG              log filter: info (default), debug, kova::tray=debug, ...
  KOVA_LOG_STYLE        log colours: auto (default), always, never
  KOVA_DEVTOOLS         1 enables the web inspector
  XDG_CONFIG_HOME       where the settings file lives (default ~/.config)

The agent is reached at KOVALIX_SOCKET when set, else at the first existing of
/var/lib/kovalix/kovalix.sock and ~/.kovalix/kovalix.sock.
One instance runs per agent socket: a second start shows the running window and exits.
)");

// --help and --version answer before anything else starts: no display, no session bus, no
// agent. The first of them wins; every other argument is left to the start itself.
std::optional<std::string> informational_output(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg = argv[i];
    if (arg == "--help") return std::string(_(kUsage));
    if (arg == "--version") return fmt::format("kovalix-desktop {}\n", KOVA_VERSION);
  }
  return std::nullopt;
}

// The program's catalogues: those the build compiled when this is the program in the build
// tree, else the installed ones.
std::string locale_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && exe.parent_path() == std::filesystem::path(KOVA_BUILD_DIR)) {
    return KOVA_BUILD_DIR "/locale";
  }
  return KOVA_LOCALE_DIR;
}

int fail_start(std::string_view description) {
  fmt::print(stderr, "error while running Kova: {}\n", description);
  return 1;
}

// A worker thread runs the io_context. A handler that throws is logged and the thread goes
// back to work.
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
  // One malloc arena for every thread. By default each thread that meets contention gets an
  // arena of its own, and each keeps the pages of the megabytes a large network's refresh frees
  // (reply, records, page text): at 10,000 peers that held over 20 MiB more than one shared
  // arena, for no measurable CPU, as the threads rarely allocate at the same time.
  mallopt(M_ARENA_MAX, 1);
  kova::i18n::use_user_language(locale_dir());  // Before any thread starts.
  if (auto text = informational_output(argc, argv)) {
    fmt::print("{}", *text);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  kova::init_logging(std::getenv("KOVA_LOG"), std::getenv("KOVA_LOG_STYLE"));
  const std::string socket_path =
      kova::resolve_socket_path(std::getenv("KOVALIX_SOCKET"), std::getenv("HOME"));
  kova::app_log().info("agent socket: {}", kova::text::escape_for_log(socket_path));
  const bool hidden = kova::start_hidden(argc, argv, std::getenv("KOVALIX_START_HIDDEN"));

  // Before the display: a second start for the same agent only hands over and ends.
  auto instance = kova::gtk::SingleInstance::claim(socket_path, hidden);
  if (instance->role() == kova::gtk::SingleInstance::Role::HandedOver) {
    kova::app_log().info("Kova already runs for this agent; {}",
                         hidden ? "leaving it as it is" : "showing its window");
    return 0;
  }
  if (instance->role() == kova::gtk::SingleInstance::Role::Unresponsive) {
    kova::app_log().error("Kova already runs for this agent but does not answer; not starting");
    return 1;
  }

  kova::AppState state(socket_path);
  state.settings_path =
      kova::settings_file_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  state.settings.set(kova::load_settings(state.settings_path));
  // With a hint of one, work that the worker posts for itself is queued without a lock.
  asio::io_context io(kWorkerThreads);
  auto work = asio::make_work_guard(io);
  std::vector<std::jthread> workers;
  auto stop_workers = [&] {
    work.reset();
    io.stop();
    workers.clear();  // Joins.
  };
  for (int i = 0; i < kWorkerThreads; ++i) workers.emplace_back([&io] { run_worker(io); });

  const char* devtools_env = std::getenv("KOVA_DEVTOOLS");
  const bool devtools = devtools_env != nullptr && std::string_view(devtools_env) == "1";
  if (devtools) {
    kova::app_log().warn("KOVA_DEVTOOLS=1: the web inspector is enabled for the page");
  }
  // --automation (WebDriver, the end-to-end tests) starts the window process at once and never
  // gives its page up: the automation session lives in that process.
  auto shell = kova::gtk::GtkShell::create({
      .automation = has_argument(argc, argv, "--automation"),
      .devtools = devtools,
      .free_memory_when_hidden = state.settings.get().free_memory_when_hidden,
      .release_delay = kova::gtk::page_release_delay(std::getenv("KOVA_PAGE_RELEASE_SECONDS")),
  });
  if (!shell) {
    stop_workers();
    return fail_start(shell.error());
  }

  kova::App app(state, **shell, kova::gtk::ui_poster(), io);
  (*shell)->set_call_handler(
      [&app](std::string_view name, std::string_view args, kova::CallReply reply) {
        return kova::dispatch_command(app, name, args, std::move(reply));
      });
  (*shell)->set_page_started_handler([&app] { kova::replay_status(app); });
  (*shell)->set_visibility_handler(
      [&app](bool shown) { kova::window_visibility_changed(app, shown); });
  (*shell)->start_window(hidden);
  // A later start for the same agent opens the window as the tray's open item does.
  instance->on_show_request([&app] { kova::show_main_window(app, std::nullopt); });
  // A click on a notification shows the window as the tray's open item does.
  (*shell)->set_notification_handler([&app] { kova::show_main_window(app, std::nullopt); });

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
