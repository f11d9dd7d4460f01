#include "tray/tray_model.hpp"

#include <algorithm>
#include <string_view>

#include "tray/display_name.hpp"
#include "tray/i18n.hpp"

namespace kova::tray {
namespace {

// The tooltip per state, whole, so that each language may put the words where it needs them.
const char* state_tooltip(AgentState state) {
  switch (state) {
    case AgentState::NeedsLogin:
      return _("Kova: needs login");
    case AgentState::Starting:
      return _("Kova: starting");
    case AgentState::Running:
      return _("Kova: connected");
    case AgentState::Stopped:
      return _("Kova: stopped");
  }
  return _("Kova: stopped");
}

MenuItem plain(std::string id, std::string label, bool enabled = true) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.enabled = enabled;
  return item;
}

// A line that copies `ip` when activated; its label shows more than the address.
MenuItem copy_item(const std::string& ip, std::string label) {
  MenuItem item = plain("copy:" + ip, std::move(label));
  item.description = i18n::fill(_("Copy {address}"), {{"address", ip}});
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.type = MenuItem::Type::Separator;
  return item;
}

MenuItem check(std::string label, bool checked) {
  MenuItem item = plain("toggle", std::move(label));
  item.type = MenuItem::Type::Check;
  item.checked = checked;
  return item;
}

bool has_portal(const StatusSnapshot& snapshot) {
  return snapshot.info && snapshot.info->control_url.has_value();
}

// Names come from other devices: drawn as the page draws them (see display_name), bounded and
// without controls, so that a name can neither cut its line short (a NUL), push the address to
// a line of its own nor turn the text after it around.
std::string label_name(std::string_view name) {
  return display_name(name);
}

// Whether UTF-8 text holds a letter written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their presentation forms, the right-to-left scripts beyond the first plane) or the
// right-to-left mark.
bool has_rtl(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t c = *p;
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra > 0) c &= (0x3F >> extra);
    ++p;
    for (; extra > 0 && p < end; --extra, ++p) c = (c << 6) | (*p & 0x3F);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F) {
      return true;
    }
  }
  return false;
}

// A name as a menu line shows it next to an address: set apart by the Unicode isolates
// (FSI ... PDI) when its direction could carry the address and path along with it (a
// right-to-left name, or a right-to-left menu), so that "name  address  path" keeps its order.
std::string isolated_name(std::string_view name, bool rtl_menu) {
  std::string shown = label_name(name);
  if (!rtl_menu && !has_rtl(shown)) return shown;
  return "\u2068" + shown + "\u2069";
}

bool rtl_menu() {
  return i18n::is_rtl_language(i18n::catalogue_language());
}

// A peer's line of the menu: name, address and path, two blanks apart.
std::string peer_line(const PeerStatus& peer, bool rtl) {
  std::string line = isolated_name(peer.name, rtl);
  line += "  ";
  line += to_string(peer.ip);
  line += "  ";
  line += path_label(peer);
  return line;
}

}  // namespace

TrayIconKind tray_icon_kind(const StatusSnapshot& snapshot) {
  if (!snapshot.status) return TrayIconKind::Disconnected;
  switch (snapshot.status->state) {
    case AgentState::Running:
      return TrayIconKind::Connected;
    case AgentState::NeedsLogin:
      return TrayIconKind::Attention;
    case AgentState::Starting:
    case AgentState::Stopped:
      return TrayIconKind::Disconnected;
  }
  return TrayIconKind::Disconnected;
}

std::string tray_tooltip(const StatusSnapshot& snapshot) {
  if (!snapshot.status) {
    return snapshot.agent_present ? _("Kova: agent not responding") : _("Kova: not running");
  }
  return state_tooltip(snapshot.status->state);
}

std::string path_label(const PeerStatus& peer) {
  if (!peer.online) return _("offline");
  switch (peer.path.kind) {
    case PathStatus::Kind::Direct:
      return _("direct");
    case PathStatus::Kind::Relay:
      return i18n::fill(_("relay {id}"), {{"id", std::to_string(peer.path.id)}});
    case PathStatus::Kind::None:
      return _("none");
  }
  return _("none");
}

std::vector<const PeerStatus*> tray_peer_order(const std::vector<PeerStatus>& peers,
                                               std::size_t limit) {
  std::vector<const PeerStatus*> order;
  order.reserve(peers.size());
  for (const PeerStatus& peer : peers) order.push_back(&peer);
  // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like), so
  // upper-case names sort before lower-case ones and a prefix sorts first. Equal names keep
  // the agent's order: the pointers into the one vector break the tie.
  const auto before = [](const PeerStatus* a, const PeerStatus* b) {
    if (a->online != b->online) return a->online;
    const int names = std::string_view(a->name).compare(b->name);
    return names != 0 ? names < 0 : a < b;
  };
  if (limit < order.size()) {
    // The first few of a long list without ordering the rest.
    std::ranges::partial_sort(order, order.begin() + static_cast<std::ptrdiff_t>(limit), before);
    order.resize(limit);
  } else {
    std::ranges::sort(order, before);
  }
  return order;
}

TrayMenu build_tray_menu(const StatusSnapshot& snapshot) {
  TrayMenu menu;
  auto& items = menu.items;
  items.push_back(plain("title", tray_tooltip(snapshot), false));

  if (!snapshot.status) {
    items.push_back(separator());
    items.push_back(plain("login", _("How to start the agent…")));
  } else {
    const LocalStatus& status = *snapshot.status;
    const bool rtl = rtl_menu();
    if (status.self_node) {
      const std::string ip = to_string(status.self_node->ip);
      items.push_back(copy_item(
          ip, i18n::fill(_("This device: {name}  {address}"),
                         {{"name", isolated_name(status.self_node->name, rtl)}, {"address", ip}})));
    }
    MenuItem peers;
    peers.type = MenuItem::Type::Submenu;
    peers.id = "peers";
    const std::string count = std::to_string(status.peers.size());
    peers.label = status.peers.empty() ? std::string(_("Peers (none)"))
                                       : i18n::fill(_("Peers ({n})"), {{"n", count}});
    peers.enabled = !status.peers.empty();
    for (const PeerStatus* peer : tray_peer_order(status.peers, kMenuPeerLimit)) {
      peers.children.push_back(copy_item(to_string(peer->ip), peer_line(*peer, rtl)));
    }
    if (status.peers.size() > kMenuPeerLimit) {
      peers.children.push_back(
          plain("show", i18n::fill(i18n::trn("Show all {n} peer…", "Show all {n} peers…",
                                             static_cast<unsigned long>(status.peers.size())),
                                   {{"n", count}})));
    }
    items.push_back(std::move(peers));
    items.push_back(separator());
    switch (status.state) {
      case AgentState::NeedsLogin:
        items.push_back(plain("login", _("Log in…")));
        break;
      case AgentState::Starting:
      case AgentState::Running:
        items.push_back(check(_("Connected"), true));
        break;
      case AgentState::Stopped:
        items.push_back(check(_("Connect"), false));
        break;
    }
  }

  items.push_back(plain("portal", _("Open portal"), has_portal(snapshot)));
  items.push_back(plain("show", _("Show window")));
  items.push_back(separator());
  MenuItem quit = plain("quit", _("Quit Kova"));
  quit.accelerator = "<Control>q";
  items.push_back(std::move(quit));
  return menu;
}

}  // namespace kova::tray
