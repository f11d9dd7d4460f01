#include "shell/gtk/window_host.hpp"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "ipc/channel.hpp"
#include "log/log.hpp"
#include "shell/gtk/gerror_text.hpp"
#include "shell/gtk/post_idle.hpp"

namespace kova::gtk {
namespace {

using ipc::Kind;

constexpr const char* kWindowProgramName = "kovalix-desktop-window";
// The fd number the window process finds its end of the socket at.
constexpr int kChildFd = 3;
// A page that does not answer whether it holds input within this time holds nothing.
constexpr std::chrono::seconds kAnswerWait{10};
// How long the program's end waits for the window process to end before it is killed.
constexpr std::chrono::seconds kEndWait{3};

guint millis(std::chrono::milliseconds wait) {
  return static_cast<guint>(std::max<std::int64_t>(wait.count(), 0));
}

std::string exit_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    const char* name = sigabbrev_np(signal);
    return "signal " + std::string(name != nullptr ? name : std::to_string(signal).c_str());
  }
  if (WIFEXITED(wait_status)) return "status " + std::to_string(WEXITSTATUS(wait_status));
  return "an unknown way";
}

}  // namespace

// One window process: the child, its end of the socket, and what it said.
struct WindowHost::Process {
  std::uint64_t generation = 0;
  GSubprocess* child = nullptr;
  GCancellable* cancel_wait = nullptr;
  pid_t pid = -1;
  std::unique_ptr<ipc::Channel> channel;
  bool ending = false;       // Told to quit (or killed): its end is expected.
  bool page_exists = false;  // A document of its page has started.
  bool asked = false;        // Asked whether its page holds input; no answer yet.

  ~Process() {
    if (cancel_wait != nullptr) {
      g_cancellable_cancel(cancel_wait);
      g_object_unref(cancel_wait);
    }
    if (child != nullptr) g_object_unref(child);
  }
};

namespace {

// The answer to one page call, which the application may give from any thread. An answer that
// is never given (its owner dropped it) rejects the call, so the page's promise always settles.
class PendingReply {
 public:
  PendingReply(WindowHost* host, std::uint64_t generation, std::uint64_t id)
      : host_(host), generation_(generation), id_(id) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) deliver(std::unexpected(std::string("the call was dropped")));
  }
  void answer(CallOutcome outcome) {
    if (answered_.exchange(true)) return;
    deliver(std::move(outcome));
  }

 private:
  // Always through the main loop: the host lives as long as the loop runs.
  void deliver(CallOutcome outcome) {
    post_idle([host = host_, generation = generation_, id = id_, outcome = std::move(outcome)] {
      host->send_reply(generation, id, outcome);
    });
  }

  WindowHost* host_;
  std::uint64_t generation_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::string window_program_path() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / kWindowProgramName;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return KOVA_WINDOW_PROGRAM;
}

WindowHost::WindowHost(WindowHostOptions options, WindowHostHandlers handlers)
    : options_(options),
      handlers_(std::move(handlers)),
      release_(options.free_memory_when_hidden, options.release_delay) {}

WindowHost::~WindowHost() {
  for (unsigned source : {release_source_, answer_source_, restart_source_}) {
    if (source != 0) g_source_remove(source);
  }
  shut_down();
}

bool WindowHost::keeps_page() const {
  return options_.automation || !release_.enabled();
}

void WindowHost::start(bool hidden) {
  if (!hidden || keeps_page()) ensure_process();
}

bool WindowHost::visible() const {
  return sight_ != Sight::Hidden;
}

// Out of sight: hidden to the tray, or minimised while the tray shows the icon. A window
// minimised where there is no tray stays in the taskbar, the one way back to it: its page is
// kept, or the taskbar entry would vanish with it.
bool WindowHost::out_of_sight() const {
  return sight_ == Sight::Hidden || (sight_ == Sight::Minimised && tray_shown_);
}

void WindowHost::set_sight(Sight sight) {
  const bool was_visible = visible();
  sight_ = sight;
  update_release();
  if (was_visible != visible() && handlers_.on_visibility) handlers_.on_visibility(visible());
}

void WindowHost::show() {
  set_sight(Sight::Shown);
  ensure_process();
  send(Kind::Show, {});
}

void WindowHost::hide() {
  if (!process_ || process_->ending) {
    set_sight(Sight::Hidden);
    return;
  }
  send(Kind::Hide, {});
  // As the window process does: closing hides to the tray, or minimises without one.
  set_sight(tray_shown_ ? Sight::Hidden : Sight::Minimised);
}

void WindowHost::unminimize() {
  send(Kind::Unminimize, {});
}

void WindowHost::focus() {
  send(Kind::Present, {});
}

void WindowHost::move(int x, int y) {
  position_ = std::pair{x, y};
  send(Kind::Move, {std::to_string(x), std::to_string(y)});
}

ShellResult WindowHost::emit(std::string_view name, std::string_view payload,
                             std::optional<std::uint64_t> serial) {
  // Until a document of the page has started there is nobody to tell; the page is handed the
  // newest status when it starts.
  if (!process_ || process_->ending || !process_->page_exists) return {};
  const std::string number = serial ? std::to_string(*serial) : std::string();
  if (auto sent = process_->channel->send(Kind::Event, {name, number, payload}); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return {};
}

void WindowHost::set_tray_shown(bool shown) {
  const bool had_tray = tray_shown_;
  tray_shown_ = shown;
  send(Kind::TrayShown, {ipc::bool_field(shown)});
  // A window hidden into a tray that has gone comes back minimised, to the taskbar.
  if (had_tray && !shown && sight_ == Sight::Hidden) {
    set_sight(Sight::Minimised);
    ensure_process();
    send(Kind::Show, {});
    send(Kind::Minimize, {});
  } else {
    update_release();
  }
}

void WindowHost::set_free_memory_when_hidden(bool enabled) {
  if (enabled == release_.enabled()) return;
  release_.set_enabled(enabled, PageRelease::Clock::now());
  update_release();
  // Off, the page stays loaded, as it was before the switch existed.
  if (!enabled) ensure_process();
}

void WindowHost::send(Kind kind, std::initializer_list<std::string_view> fields) {
  if (!process_ || process_->ending) return;
  if (auto sent = process_->channel->send(kind, fields); !sent) {
    app_log().warn("window: could not send {}: {}", ipc::kind_name(kind), sent.error());
  }
}

void WindowHost::ensure_process() {
  // A process that is ending is replaced once it has ended; one that ended unexpectedly comes
  // back after its wait.
  if (process_ || restart_source_ != 0) return;
  spawn();
}

void WindowHost::spawn() {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    app_log().error("window: no socket for the window process: {}",
                    std::generic_category().message(errno));
    return;
  }
  const std::string program = window_program_path();
  std::vector<std::string> args = {program, "--ipc-fd=" + std::to_string(kChildFd)};
  if (options_.automation) args.emplace_back("--automation");
  if (options_.devtools) args.emplace_back("--devtools");
  if (!options_.language.empty()) args.emplace_back("--language=" + options_.language);
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_take_fd(launcher, fds[1], kChildFd);  // Closed here once started.
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  restarts_.started(PageRestarts::Clock::now());
  if (child == nullptr) {
    app_log().error("window: could not start {}: {}", program, gerror_text(error));
    if (error != nullptr) g_error_free(error);
    ::close(fds[0]);
    schedule_restart(restarts_.ended(PageRestarts::Clock::now()));
    return;
  }

  auto process = std::make_unique<Process>();
  process->generation = ++generation_;
  process->child = child;
  const char* pid_text = g_subprocess_get_identifier(child);
  process->pid = pid_text != nullptr ? static_cast<pid_t>(std::atoi(pid_text)) : -1;
  const std::uint64_t generation = process->generation;
  process->channel = std::make_unique<ipc::Channel>(
      fds[0], [this](ipc::Message message) { on_message(std::move(message)); },
      [this, generation](std::string reason) { on_channel_closed(generation, reason); });
  process->cancel_wait = g_cancellable_new();
  struct WaitData {
    WindowHost* host;
    std::uint64_t generation;
  };
  g_subprocess_wait_async(
      child, process->cancel_wait,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WaitData> wait(static_cast<WaitData*>(data));
        GError* failed = nullptr;
        if (!g_subprocess_wait_finish(G_SUBPROCESS(source), result, &failed)) {
          // Cancelled: the host let the process go.
          g_error_free(failed);
          return;
        }
        wait->host->on_exited(wait->generation, g_subprocess_get_status(G_SUBPROCESS(source)));
      },
      new WaitData{this, generation});
  process_ = std::move(process);
  if (given_up_) app_log().info("window: building the page again");

  // What the new window starts from: whether a tray shows the icon, the page's view and the
  // window's place as they were. The socket keeps these until the process reads them.
  send(Kind::TrayShown, {ipc::bool_field(tray_shown_)});
  if (!view_state_.empty()) send(Kind::ViewState, {view_state_});
  if (position_) {
    send(Kind::Move, {std::to_string(position_->first), std::to_string(position_->second)});
  }
  if (sight_ != Sight::Hidden) send(Kind::Show, {});
  if (sight_ == Sight::Minimised) send(Kind::Minimize, {});
}

void WindowHost::on_message(ipc::Message message) {
  if (!process_) return;
  auto& f = message.fields;
  switch (message.kind) {
    case Kind::Ready: {
      auto width = ipc::read_int(f[0]);
      auto height = ipc::read_int(f[1]);
      if (width && height && *width > 0 && *height > 0 && *width < 1 << 20 && *height < 1 << 20) {
        outer_size_ = std::pair{static_cast<int>(*width), static_cast<int>(*height)};
      }
      return;
    }
    case Kind::PageStarted:
      process_->page_exists = true;
      if (given_up_) {
        given_up_ = false;
        app_log().info("window: page built again");
      }
      if (handlers_.on_page_started) handlers_.on_page_started();
      return;
    case Kind::Visibility:
      if (process_->ending) return;
      if (f[0] == "shown") {
        set_sight(Sight::Shown);
      } else if (f[0] == "hidden") {
        set_sight(Sight::Hidden);
      } else if (f[0] == "minimised") {
        set_sight(Sight::Minimised);
      } else {
        break;
      }
      return;
    case Kind::Position: {
      auto x = ipc::read_int(f[0]);
      auto y = ipc::read_int(f[1]);
      if (!x || !y || *x < INT32_MIN || *x > INT32_MAX || *y < INT32_MIN || *y > INT32_MAX) break;
      position_ = std::pair{static_cast<int>(*x), static_cast<int>(*y)};
      return;
    }
    case Kind::Call:
      on_call(f[0], f[1], f[2]);
      return;
    case Kind::PageState: {
      auto holds = ipc::read_bool(f[0]);
      if (!holds) break;
      on_page_state(*holds, std::move(f[1]));
      return;
    }
    case Kind::QuitRequest:
      if (handlers_.on_quit_request) handlers_.on_quit_request();
      return;
    case Kind::OpenUrl:
      if (handlers_.on_open_url) handlers_.on_open_url(std::move(f[0]));
      return;
    default:
      break;
  }
  app_log().warn("window: ignoring a malformed {} message", ipc::kind_name(message.kind));
}

void WindowHost::on_call(std::string_view id_text, std::string_view name, std::string_view args) {
  auto id = ipc::read_int(id_text);
  if (!id || *id < 0) {
    app_log().warn("window: ignoring a call without a number");
    return;
  }
  const auto call = static_cast<std::uint64_t>(*id);
  auto pending = std::make_shared<PendingReply>(this, process_->generation, call);
  CallReply reply = [pending](CallOutcome outcome) { pending->answer(std::move(outcome)); };
  if (handlers_.on_call == nullptr || !(*handlers_.on_call)(name, args, reply)) {
    reply(std::unexpected("unknown command `" + std::string(name) + "`"));
  }
}

void WindowHost::send_reply(std::uint64_t generation, std::uint64_t id,
                            const CallOutcome& outcome) {
  // The page that asked went with its process.
  if (!process_ || process_->generation != generation || process_->ending) return;
  send(Kind::Reply, {std::to_string(id), ipc::bool_field(outcome.has_value()),
                     outcome ? std::string_view(*outcome) : std::string_view(outcome.error())});
}

void WindowHost::update_release() {
  release_.set_out_of_sight(out_of_sight() && !options_.automation, PageRelease::Clock::now());
  if (release_source_ != 0) {
    g_source_remove(release_source_);
    release_source_ = 0;
  }
  const auto wait = release_.wait_until_due(PageRelease::Clock::now());
  if (!wait || !process_) return;
  release_source_ = g_timeout_add(
      millis(*wait),
      [](gpointer host) -> gboolean {
        auto* self = static_cast<WindowHost*>(host);
        self->release_source_ = 0;
        self->on_release_due();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowHost::on_release_due() {
  if (!process_ || process_->ending) return;
  // A timer that still fired early waits for the rest, rather than leaving the page for good.
  if (!release_.due(PageRelease::Clock::now())) {
    update_release();
    return;
  }
  // The page says whether it holds the user's unfinished input, and its view state with it.
  process_->asked = true;
  send(Kind::AskPageState, {});
  if (answer_source_ != 0) g_source_remove(answer_source_);
  answer_source_ = g_timeout_add(
      millis(kAnswerWait),
      [](gpointer host) -> gboolean {
        auto* self = static_cast<WindowHost*>(host);
        self->answer_source_ = 0;
        if (self->process_ && self->process_->asked) {
          app_log().warn("window: the page did not say whether it holds input");
          self->on_page_state(false, {});
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowHost::on_page_state(bool holds, std::string view_state) {
  if (!process_ || !process_->asked) return;
  process_->asked = false;
  if (answer_source_ != 0) {
    g_source_remove(answer_source_);
    answer_source_ = 0;
  }
  if (!view_state.empty()) view_state_ = std::move(view_state);
  // Shown again, or the switch turned off, while the page was asked.
  if (!release_.due(PageRelease::Clock::now())) return;
  if (holds) {
    app_log().debug("window: the page holds the user's input; kept");
    release_.page_holds(PageRelease::Clock::now());
    update_release();
    return;
  }
  app_log().info("window: page given up after {} s out of sight",
                 std::chrono::duration_cast<std::chrono::seconds>(release_.delay()).count());
  given_up_ = true;
  send(Kind::Quit, {});
  process_->ending = true;
  process_->page_exists = false;
}

void WindowHost::on_channel_closed(std::uint64_t generation, const std::string& reason) {
  if (!process_ || process_->generation != generation) return;
  process_->page_exists = false;
  if (!reason.empty()) {
    app_log().error("window: the window process's link broke ({}); ending it", reason);
    g_subprocess_force_exit(process_->child);
  }
}

void WindowHost::on_exited(std::uint64_t generation, int wait_status) {
  if (!process_ || process_->generation != generation) return;
  const bool expected = process_->ending;
  process_.reset();
  if (answer_source_ != 0) {
    g_source_remove(answer_source_);
    answer_source_ = 0;
  }
  if (expected) {
    // Shown again while it was ending: a new one starts now.
    if (visible() || keeps_page()) ensure_process();
    return;
  }
  given_up_ = false;
  const auto wait = restarts_.ended(PageRestarts::Clock::now());
  // A hidden window whose page may be given up needs no process until it is shown again.
  if (!visible() && !keeps_page()) {
    app_log().error("window: the window process ended ({}); it starts again when shown",
                    exit_text(wait_status));
    return;
  }
  if (wait.count() == 0) {
    app_log().error("window: the window process ended ({}); starting it again",
                    exit_text(wait_status));
  } else {
    app_log().error(
        "window: the window process ended ({}) soon after its start; starting it again in {} s",
        exit_text(wait_status), wait.count() / 1000);
  }
  schedule_restart(wait);
}

void WindowHost::schedule_restart(std::chrono::milliseconds wait) {
  if (restart_source_ != 0) g_source_remove(restart_source_);
  restart_source_ = g_timeout_add(
      millis(wait),
      [](gpointer host) -> gboolean {
        auto* self = static_cast<WindowHost*>(host);
        self->restart_source_ = 0;
        if (self->visible() || self->keeps_page()) self->ensure_process();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowHost::shut_down() {
  if (!process_) return;
  auto process = std::move(process_);
  // Closing the socket ends the window process the clean way (its page's storage is written);
  // the program's end waits a moment for it, so that nothing of the engine outlives it.
  process->channel.reset();
  const pid_t pid = process->pid;
  if (pid <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kEndWait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // ECHILD: the main loop's child watch has reaped it already.
    if (done == pid || (done < 0 && errno == ECHILD)) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  app_log().warn("window: the window process did not end; killing it");
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace kova::gtk
