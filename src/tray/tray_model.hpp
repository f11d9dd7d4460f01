// The tray's content as pure functions of a snapshot: no GTK here. The shell turns a TrayMenu
// into native items and reports clicks back by item id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace kova::tray {

enum class TrayIconKind : std::uint8_t { Connected = 0, Disconnected = 1, Attention = 2 };

struct MenuItem {
  enum class Type : std::uint8_t { Plain, Check, Submenu, Separator };
  Type type = Type::Plain;
  std::string id;  // Empty for separators.
  std::string label;
  bool enabled = true;
  bool checked = false;     // Check items only.
  std::string accelerator;  // e.g. "<Control>q"; empty for none.
  // What activating the item does, for assistive technology, where the label does not say it
  // ("Copy 100.64.0.2" for a peer line); empty for none.
  std::string description;
  std::vector<MenuItem> children;  // Submenu only.
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct TrayMenu {
  std::vector<MenuItem> items;
  friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

TrayIconKind tray_icon_kind(const StatusSnapshot& snapshot);
// The state in words ("Kova: connected"): the icon's tooltip, its accessible description and the
// menu's title.
std::string tray_tooltip(const StatusSnapshot& snapshot);
std::string path_label(const PeerStatus& peer);
// The peers submenu lists at most this many; a longer list ends with an item that opens the
// window (a menu of thousands is no use to a person, and the tray host reads it whole).
inline constexpr std::size_t kMenuPeerLimit = 100;

// Online first, then by name in byte order; stable. With a limit, only the first `limit` of
// that order.
std::vector<const PeerStatus*> tray_peer_order(const std::vector<PeerStatus>& peers,
                                               std::size_t limit = SIZE_MAX);
// The menu shows only what a person reads in it (no counters, no update stamp), so two snapshots
// that look alike in the tray give equal menus, and the app compares menus to skip sending one
// unchanged.
TrayMenu build_tray_menu(const StatusSnapshot& snapshot);

}  // namespace kova::tray
