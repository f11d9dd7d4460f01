// kovalix-desktop-window: the window and its page, in a process of their own. The tray process
// (kovalix-desktop) starts it when the window is to be shown, talks to it over the socket it
// hands down (--ipc-fd=N), and ends it when the window has been out of sight for a while: the
// program that runs all day then holds nothing of the web engine. This process ends when told
// to, or as soon as the socket closes (the tray process ended, however): it never outlives the
// tray process.
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/channel.hpp"
#include "log/log.hpp"
#include "window/main_window.hpp"
#include "window/page_view.hpp"

namespace {

using kova::ipc::Kind;
using kova::ipc::Message;

constexpr const char* kIdentifier = "io.kovalix.desktop";

struct Arguments {
  int ipc_fd = -1;
  bool automation = false;
  bool devtools = false;
  std::string language;  // The program's, for the page; empty: English.
};

// A language code is letters, digits and "_@-" ("de", "pt_BR", "sr@latin").
bool is_language_code(std::string_view code) {
  if (code.empty() || code.size() > 32) return false;
  for (char c : code) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '_' && c != '@' && c != '-') return false;
  }
  return true;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.starts_with("--ipc-fd=")) {
      auto fd = kova::ipc::read_int(arg.substr(9));
      if (!fd || *fd < 0 || *fd > 65535) return std::nullopt;
      arguments.ipc_fd = static_cast<int>(*fd);
    } else if (arg == "--automation") {
      arguments.automation = true;
    } else if (arg == "--devtools") {
      arguments.devtools = true;
    } else if (arg.starts_with("--language=")) {
      arguments.language = arg.substr(11);
      if (!is_language_code(arguments.language)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (arguments.ipc_fd < 0) return std::nullopt;
  return arguments;
}

// The window process as the tray process sees it: the page, the window and the socket.
class WindowProcess {
 public:
  WindowProcess(int fd, const kova::window::PageOptions& options, const std::string& language)
      : channel_(
            fd, [this](Message message) { on_message(std::move(message)); },
            [this](std::string reason) { on_closed(std::move(reason)); }) {
    page_ = kova::window::PageView::create(
        options,
        {
            .on_call = [this](std::string_view name, std::string_view args,
                              kova::CallReply reply) { return forward_call(name, args, reply); },
            .on_started = [this] { send(Kind::PageStarted, {}); },
            .on_link = [this](std::string uri) { send(Kind::OpenUrl, {uri}); },
        });
    // The language reaches each document of the page at its start, ahead of everything else: a
    // code of letters, digits and "_@-" is a JSON string as it is quoted.
    if (!language.empty()) page_->set_language_json("\"" + language + "\"");
    window_ = std::make_unique<kova::window::MainWindow>(
        page_->widget(), kova::window::WindowHandlers{
                             .on_sight =
                                 [this](kova::window::Sight sight) {
                                   send(Kind::Visibility, {kova::window::sight_name(sight)});
                                 },
                             .on_moved =
                                 [this](int x, int y) {
                                   send(Kind::Position, {std::to_string(x), std::to_string(y)});
                                 },
                             .on_quit_request = [this] { send(Kind::QuitRequest, {}); },
                         });
  }
  ~WindowProcess() {
    // Calls still waiting are rejected ("the call was dropped") before the page goes.
    replies_.clear();
    window_.reset();
    page_.reset();
  }
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  void start() {
    page_->load();
    window_->realize();
    // The font list is made while the page's process starts, too: its document takes it at its
    // start.
    page_->take_font_families();
    const auto size = window_->outer_size();
    send(Kind::Ready, {size ? std::to_string(size->first) : std::string(),
                       size ? std::to_string(size->second) : std::string()});
  }

  int exit_status() const { return exit_status_; }

 private:
  void send(Kind kind, std::initializer_list<std::string_view> fields) {
    if (auto sent = channel_.send(kind, fields); !sent && channel_.is_open()) {
      kova::app_log().warn("window: could not send {}: {}", kova::ipc::kind_name(kind),
                           sent.error());
    }
  }

  bool forward_call(std::string_view name, std::string_view args, kova::CallReply reply) {
    const std::uint64_t id = ++last_call_;
    replies_.emplace(id, std::move(reply));
    send(Kind::Call, {std::to_string(id), name, args});
    return true;
  }

  void on_message(Message message) {
    auto& f = message.fields;
    switch (message.kind) {
      case Kind::Show:
        window_->show();
        return;
      case Kind::Hide:
        window_->put_away();
        return;
      case Kind::Present:
        window_->present();
        return;
      case Kind::Unminimize:
        window_->unminimize();
        return;
      case Kind::Minimize:
        window_->minimize();
        return;
      case Kind::Move: {
        auto x = kova::ipc::read_int(f[0]);
        auto y = kova::ipc::read_int(f[1]);
        if (x && y && *x >= INT32_MIN && *x <= INT32_MAX && *y >= INT32_MIN && *y <= INT32_MAX) {
          window_->move_to(static_cast<int>(*x), static_cast<int>(*y));
        }
        return;
      }
      case Kind::TrayShown:
        window_->set_tray_shown(kova::ipc::read_bool(f[0]).value_or(false));
        return;
      case Kind::Event: {
        std::optional<std::uint64_t> serial;
        if (!f[1].empty()) {
          auto number = kova::ipc::read_int(f[1]);
          if (!number || *number < 0) break;
          serial = static_cast<std::uint64_t>(*number);
        }
        page_->emit(f[0], f[2], serial);
        return;
      }
      case Kind::Reply: {
        auto id = kova::ipc::read_int(f[0]);
        auto ok = kova::ipc::read_bool(f[1]);
        if (!id || !ok) break;
        auto waiting = replies_.find(static_cast<std::uint64_t>(*id));
        if (waiting == replies_.end()) return;  // Its page has gone meanwhile.
        kova::CallReply reply = std::move(waiting->second);
        replies_.erase(waiting);
        if (*ok) {
          reply(std::move(f[2]));
        } else {
          reply(std::unexpected(std::move(f[2])));
        }
        return;
      }
      case Kind::Quit:
        quit(0);
        return;
      case Kind::ViewState:
        page_->set_view_state(std::move(f[0]));
        return;
      case Kind::AskPageState:
        page_->ask_self([this](kova::window::PageSelf self) {
          send(Kind::PageState, {kova::ipc::bool_field(self.holds_input), self.view_state});
        });
        return;
      default:
        break;
    }
    kova::app_log().warn("window: ignoring a malformed {} message",
                         kova::ipc::kind_name(message.kind));
  }

  void on_closed(std::string reason) {
    if (!reason.empty()) kova::app_log().error("window: the tray process's link broke: {}", reason);
    // The tray process has ended, or asks nothing sensible any more: so does the window.
    quit(reason.empty() ? 0 : 1);
  }

  void quit(int status) {
    exit_status_ = status;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  kova::ipc::Channel channel_;
  std::unique_ptr<kova::window::PageView> page_;
  std::unique_ptr<kova::window::MainWindow> window_;
  std::map<std::uint64_t, kova::CallReply> replies_;
  std::uint64_t last_call_ = 0;
  int exit_status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    fmt::print(stderr,
               "kovalix-desktop-window is started by kovalix-desktop, not by hand "
               "(usage: kovalix-desktop-window --ipc-fd=N [--automation] [--devtools] "
               "[--language=CODE])\n");
    return 2;
  }
  // Belt and braces beside the socket: the window never outlives the tray process.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  auto window_only = kova::window::prepare_page_engine();  // Before any thread starts.
  kova::init_logging(std::getenv("KOVA_LOG"), std::getenv("KOVA_LOG_STYLE"));
  // The window's application id (Wayland) and class (X11) are the desktop entry's name, which
  // docks and taskbars match windows against.
  g_set_prgname(kIdentifier);
  g_set_application_name("Kova");
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "error while running Kova's window: cannot open the display\n");
    return 1;
  }
  gdk_set_program_class(kIdentifier);  // Opening the display named the class after the program.
  // The tray process ends the window with its quit message or by closing the socket; a logout
  // or a terminal's Ctrl-C reaching this process too takes the same clean way out (the page's
  // storage is written).
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  WindowProcess process(arguments->ipc_fd,
                        {.automation = arguments->automation,
                         .devtools = arguments->devtools,
                         .window_only = std::move(window_only)},
                        arguments->language);
  process.start();
  gtk_main();
  return process.exit_status();
}
