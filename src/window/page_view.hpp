// The page: the web context, the view of the compiled-in page, its start handshake, the command
// bridge, what the page may navigate to, and loading it again when its process ends. UI thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace kova::window {

// Variables that prepare_page_engine() put in the environment for this process alone. Every
// process started from here inherits the environment: PageView::create() takes them out once
// the view exists, before the page's process is started.
struct WindowOnlyEnvironment {
  std::vector<std::string> names;
};

struct PageOptions {
  bool automation = false;  // WebDriver may drive the view.
  bool devtools = false;    // The web inspector and the context menu.
  WindowOnlyEnvironment window_only;
};

struct PageHandlers {
  CallHandler on_call;                       // A call from the page.
  std::function<void()> on_started;          // A document of the page has started.
  std::function<void(std::string)> on_link;  // A link the user opens outside the window.
};

// What the page says of itself when asked: whether it holds something the user would lose
// (typed text, a sign-in under way, an open dialog), and its small view state (JSON text, empty
// when it has none).
struct PageSelf {
  bool holds_input = false;
  std::string view_state;
};

class PageView {
 public:
  // Makes the context and the view; nothing is loaded yet.
  static std::unique_ptr<PageView> create(const PageOptions& options, PageHandlers handlers);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const;
  // Starts loading the page (which starts its process).
  void load();
  // Makes the desktop's font list, handed to each document of the page at its start. Done
  // while the page's process starts.
  void take_font_families();
  // The program's language (JSON text), handed to each document of the page first at its start.
  void set_language_json(std::string json);
  // The view state handed to each document of the page at its start, ahead of the status.
  void set_view_state(std::string json);
  // Hands an event to the page when a document of it exists; dropped otherwise (the page gets
  // the newest status at its start).
  void emit(std::string_view name, std::string_view payload, std::optional<std::uint64_t> serial);
  // Asks the page about itself; `answer` runs once, on the UI thread. A page that does not exist
  // or does not answer holds nothing.
  void ask_self(std::function<void(PageSelf)> answer);

  struct State;  // In the implementation; public for its signal handlers.

 private:
  explicit PageView(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Settings of the web engine that its processes read from the environment when they start, so
// they must be in place before any thread or web process exists: call first thing in main. The
// page runs its script without the optimising compilers, and this process loads no GL driver
// (see the implementation); the latter is for this process only, and what it set is returned
// for PageView::create() to take out again.
[[nodiscard]] WindowOnlyEnvironment prepare_page_engine();

}  // namespace kova::window
