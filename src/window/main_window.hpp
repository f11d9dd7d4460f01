// The window "main" of the window process: a fixed-size toplevel holding the page, its title,
// icon, taskbar hint and placement, and what closing it does. It reports to its owner whether it
// is shown, hidden or minimised, and where it was moved. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kova::window {

enum class Sight { Shown, Hidden, Minimised };
std::string_view sight_name(Sight sight);

struct WindowHandlers {
  std::function<void(Sight)> on_sight;         // Each change, by whatever path.
  std::function<void(int x, int y)> on_moved;  // Physical pixels; only where placed.
  std::function<void()> on_quit_request;       // Ctrl+Q while no tray shows the icon.
};

class MainWindow {
 public:
  MainWindow(GtkWidget* content, WindowHandlers handlers);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Applies the dark theme and realizes the (still hidden) window: both keep the UI thread busy
  // for tens of ms, so they are done once the page's process is on its way.
  void realize();
  void show();
  // Closing only hides: the tray shows the window again. On a desktop without a tray the window
  // is minimised instead, so that the taskbar still has it.
  void put_away();
  void present();
  void unminimize();
  void minimize();
  void move_to(int x, int y);  // physical pixels; nothing where the window cannot be placed
  void set_tray_shown(bool shown);
  bool tray_shown() const { return tray_shown_; }
  // The outer size in physical pixels, where this program places its window.
  std::optional<std::pair<int, int>> outer_size() const;

  struct Signals;  // In the implementation.

 private:
  void report(Sight sight);

  GtkWidget* window_ = nullptr;
  WindowHandlers handlers_;
  bool tray_shown_ = false;  // Until the tray process says so, the window has no tray.
  bool iconified_ = false;
  std::optional<Sight> reported_;
  std::optional<std::pair<int, int>> last_position_;
};

}  // namespace kova::window
