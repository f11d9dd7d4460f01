// The tray menu as native GTK items, built from the pure menu model and updated in place when
// only labels, sensitivity or check marks change. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tray/tray_model.hpp"

namespace kova::gtk {

// Same item types and ids in the same places: the native items can then be updated in place,
// which keeps an open submenu open on desktops that collapse it when the menu is replaced.
bool same_structure(const std::vector<tray::MenuItem>& a, const std::vector<tray::MenuItem>& b);

// The native menu with its items in the order of the description, flattened depth first.
class NativeMenu {
 public:
  // Called from inside the item's "activate" signal with the item's id.
  using Activate = std::function<void(const std::string& id)>;

  NativeMenu(const tray::TrayMenu& model, Activate on_activate);
  ~NativeMenu();
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  GtkMenu* widget() const { return menu_; }
  const tray::TrayMenu& model() const { return model_; }

  // Brings labels, sensitivity and check marks up to date; the structure must be the same.
  void update(const tray::TrayMenu& next);

 private:
  struct Slot {
    NativeMenu* self;
    std::size_t index;
  };

  void append_items(GtkMenuShell* shell, const std::vector<tray::MenuItem>& items);
  void update_items(const std::vector<tray::MenuItem>& old_items,
                    const std::vector<tray::MenuItem>& items, std::size_t& index);
  static void on_item_activate(GtkMenuItem* widget, gpointer data);
  // The model's items in widget order.
  std::vector<const tray::MenuItem*> flat_model() const;

  tray::TrayMenu model_;
  Activate on_activate_;
  GtkMenu* menu_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  std::vector<GtkWidget*> widgets_;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool building_ = false;  // Set while the program itself changes items: no click then.
};

}  // namespace kova::gtk
