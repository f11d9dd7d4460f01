// The window from the tray process's side. The window and its page live in a process of their
// own (kovalix-desktop-window), which links the web engine; this process does not. The host
// starts that process when the window is to be shown, talks to it over a private socket, keeps
// what the application asks of the window without waiting (whether it is shown, its size and
// place, the page's small view state), and ends it once the window has been out of sight for a
// while and the page holds nothing the user would lose, so that the program that runs all day
// holds nothing of the engine. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/frame.hpp"
#include "shell/page_release.hpp"
#include "shell/page_restarts.hpp"
#include "shell/shell.hpp"

namespace kova::gtk {

struct WindowHostOptions {
  // WebDriver drives the page: the window process starts at once and its page is never given
  // up (an automation session lives in that process).
  bool automation = false;
  bool devtools = false;  // The web inspector.
  // The user's switch "Free memory while the window is hidden".
  bool free_memory_when_hidden = true;
  std::chrono::milliseconds release_delay = PageRelease::kDefaultDelay;
  // The language the program runs in, for the page (a code such as "de" or "pt_BR").
  std::string language;
};

struct WindowHostHandlers {
  const CallHandler* on_call = nullptr;           // Must outlive the host.
  std::function<void()> on_page_started;          // A document of the page has started.
  std::function<void(bool shown)> on_visibility;  // Each change of window_visible().
  std::function<void()> on_quit_request;          // Ctrl+Q in a window without a tray.
  std::function<void(std::string)> on_open_url;   // A link the user opens outside the window.
};

class WindowHost {
 public:
  WindowHost(WindowHostOptions options, WindowHostHandlers handlers);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // At the program's start: a start that shows the window, or keeps its page loaded (switch off,
  // automation), starts the window process now; a hidden start starts none.
  void start(bool hidden);
  // Whether the window is shown (minimised counts as shown).
  bool visible() const;
  void show();
  void hide();
  void unminimize();
  void focus();
  std::optional<std::pair<int, int>> outer_size() const { return outer_size_; }
  void move(int x, int y);
  ShellResult emit(std::string_view name, std::string_view payload,
                   std::optional<std::uint64_t> serial);
  void set_tray_shown(bool shown);
  void set_free_memory_when_hidden(bool enabled);
  // Ends the window process and waits a moment for it: called once the main loop has ended.
  void shut_down();

  struct Process;  // In the implementation.

 private:
  enum class Sight { Shown, Hidden, Minimised };

  void ensure_process();
  void spawn();
  // Sends one message to the running process, if there is one that is not ending.
  void send(ipc::Kind kind, std::initializer_list<std::string_view> fields);
  void on_message(ipc::Message message);
  void on_call(std::string_view id, std::string_view name, std::string_view args);
  void on_channel_closed(std::uint64_t generation, const std::string& reason);
  void on_exited(std::uint64_t generation, int wait_status);
  void set_sight(Sight sight);
  bool out_of_sight() const;
  bool keeps_page() const;
  void update_release();
  void on_release_due();
  void on_page_state(bool holds, std::string view_state);
  void schedule_restart(std::chrono::milliseconds wait);

 public:
  // For the answers of page calls, which may come from any thread (through the UI thread).
  void send_reply(std::uint64_t generation, std::uint64_t id, const CallOutcome& outcome);

 private:
  WindowHostOptions options_;
  WindowHostHandlers handlers_;
  std::unique_ptr<Process> process_;
  std::uint64_t generation_ = 0;  // Of the newest process; replies for older ones are dropped.
  Sight sight_ = Sight::Hidden;
  bool tray_shown_ = false;
  bool given_up_ = false;  // The last process was ended because its page was given up.
  std::optional<std::pair<int, int>> outer_size_;
  std::optional<std::pair<int, int>> position_;  // Where the window was last placed.
  std::string view_state_;  // The page's own, handed back to the next page at its start.
  PageRelease release_;
  PageRestarts restarts_;
  unsigned release_source_ = 0;
  unsigned answer_source_ = 0;   // While the page is asked whether it may be given up.
  unsigned restart_source_ = 0;  // The wait before starting a window process that ended.
};

// The window process's program: beside this program (the build tree), else where the package
// installs it.
std::string window_program_path();

}  // namespace kova::gtk
