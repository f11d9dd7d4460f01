/*
 * Builds GTK items from the menu model and reports their clicks by item id. The widget list, the
 * flattened model and the update walk share one depth-first order, so a single index finds both a
 * widget and its model item. An update needs a menu for which same_structure holds against the
 * current one. The building_ flag mutes activations that the program itself causes.
 */
#include "shell/gtk/native_menu.hpp"

#include <utility>

namespace kova::gtk {
namespace {

using tray::MenuItem;

// Parent before children, as append_items stores its widgets: A, B with C and D inside, then E
// gives A, B, C, D, E.
void flatten(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const MenuItem& item : items) {
    out.push_back(&item);
    flatten(item.children, out);
  }
}

}  // namespace

// Accelerators count as structure because update_items never touches them; labels, sensitivity and
// marks may differ.
bool same_structure(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].accelerator != b[i].accelerator ||
        !same_structure(a[i].children, b[i].children)) {
      return false;
    }
  }
  return true;
}

NativeMenu::NativeMenu(const tray::TrayMenu& model, Activate on_activate)
    : model_(model), on_activate_(std::move(on_activate)) {
  menu_ = GTK_MENU(gtk_menu_new());
  // Holds a reference of its own, so menu_ stays valid until the destructor.
  g_object_ref_sink(menu_);
  accel_group_ = gtk_accel_group_new();
  gtk_menu_set_accel_group(menu_, accel_group_);
  building_ = true;
  append_items(GTK_MENU_SHELL(menu_), model_.items);
  building_ = false;
  gtk_widget_show_all(GTK_WIDGET(menu_));
}

NativeMenu::~NativeMenu() {
  // Destroying the menu takes its items and their handlers down before slots_, whose entries those
  // handlers point to, is freed.
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
  g_object_unref(accel_group_);
}

void NativeMenu::update(const tray::TrayMenu& next) {
  std::size_t index = 0;
  building_ = true;
  // Compares against the old model, so model_ is replaced only afterwards.
  update_items(model_.items, next.items, index);
  building_ = false;
  model_ = next;
}

void NativeMenu::append_items(GtkMenuShell* shell, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.type) {
      case MenuItem::Type::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItem::Type::Check:
        // Labels are shown literally: "db_server_1" keeps its underscores.
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItem::Type::Plain:
      case MenuItem::Type::Submenu:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.description.empty()) {
      // Said after the label: a peer line names the peer, the description what a click does.
      atk_object_set_description(gtk_widget_get_accessible(widget), item.description.c_str());
    }
    // Counts separators and submenus too: a plain item after one separator has index 1, though its
    // slot is the first.
    const std::size_t index = widgets_.size();
    widgets_.push_back(widget);
    if (item.type != MenuItem::Type::Separator && item.type != MenuItem::Type::Submenu) {
      // Allocated singly, so the address given to the signal survives growth of slots_.
      slots_.push_back(std::make_unique<Slot>(Slot{this, index}));
      g_signal_connect(widget, "activate", G_CALLBACK(&NativeMenu::on_item_activate),
                       slots_.back().get());
    }
    if (!item.accelerator.empty()) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
      // An accelerator that does not parse leaves key at 0, and the item simply has no shortcut.
      if (key != 0) {
        gtk_widget_add_accelerator(widget, "activate", accel_group_, key, mods, GTK_ACCEL_VISIBLE);
      }
    }
    gtk_menu_shell_append(shell, widget);
    // Only submenus may carry children: flatten and update_items descend into every item, and the
    // indexes would drift apart otherwise.
    if (item.type == MenuItem::Type::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      append_items(GTK_MENU_SHELL(submenu), item.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
  }
}

// `index` runs on through the recursion; a differing structure would read past old_items or pair
// the wrong widget.
void NativeMenu::update_items(const std::vector<MenuItem>& old_items,
                              const std::vector<MenuItem>& items, std::size_t& index) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& was = old_items[i];
    const MenuItem& now = items[i];
    GtkWidget* widget = widgets_[index];
    ++index;
    if (now.type != MenuItem::Type::Separator) {
      if (was.label != now.label) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), now.label.c_str());
      if (was.enabled != now.enabled) gtk_widget_set_sensitive(widget, now.enabled);
    }
    if (now.type == MenuItem::Type::Check) {
      // Needs no comparison with `was`, since GTK ignores a mark already in place.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), now.checked);
    }
    update_items(was.children, now.children, index);
  }
}

void NativeMenu::on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  NativeMenu* self = slot->self;
  // Setting a check mark from the program activates the item too; that is no click.
  if (self->building_) return;
  // The temporary list ends with this line, but its pointers lead into model_, so `item` stays
  // valid.
  const MenuItem& item = *self->flat_model()[slot->index];
  if (item.type == MenuItem::Type::Check) {
    // The mark shows the agent's state, not the click: put it back until the next snapshot
    // says otherwise.
    self->building_ = true;
    // Emits "activate" again; the nested call returns at the building_ check.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    self->building_ = false;
  }
  const std::string id = item.id;  // The handler may replace this menu.
  self->on_activate_(id);
}

std::vector<const MenuItem*> NativeMenu::flat_model() const {
  std::vector<const MenuItem*> flat;
  flat.reserve(widgets_.size());
  flatten(model_.items, flat);
  return flat;
}

}  // namespace kova::gtk
