#include "tray/tray_model.hpp"

#include <algorithm>
#include <string_view>

#include "local/text.hpp"

namespace kova::tray {
namespace {

std::string_view state_label(AgentState state) {
  switch (state) {
    case AgentState::NeedsLogin:
      return "needs login";
    case AgentState::Starting:
      return "starting";
    case AgentState::Running:
      return "connected";
    case AgentState::Stopped:
      return "stopped";
  }
  return "stopped";
}

MenuItem plain(std::string id, std::string label, bool enabled = true) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.enabled = enabled;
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

// Names come from other devices: drawn without controls, so that a name can neither cut its
// line short (a NUL), push the address to a line of its own nor turn the text after it around.
std::string label_name(std::string_view name) {
  return text::replace_line_controls(name);
}

// The peer line of the menu and of the signature: name, address and path, two blanks apart.
std::string peer_line(const PeerStatus& peer, std::string_view sep) {
  std::string line = label_name(peer.name);
  line += sep;
  line += to_string(peer.ip);
  line += sep;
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
    return snapshot.agent_present ? "Kova: agent not responding" : "Kova: not running";
  }
  return "Kova: " + std::string(state_label(snapshot.status->state));
}

std::string path_label(const PeerStatus& peer) {
  if (!peer.online) return "offline";
  switch (peer.path.kind) {
    case PathStatus::Kind::Direct:
      return "direct";
    case PathStatus::Kind::Relay:
      return "relay " + std::to_string(peer.path.id);
    case PathStatus::Kind::None:
      return "none";
  }
  return "none";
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

std::string tray_signature(const StatusSnapshot& snapshot) {
  std::string sig = tray_tooltip(snapshot);
  if (const auto& status = snapshot.status) {
    if (status->self_node) {
      sig += "|me=";
      sig += status->self_node->name;
      sig += ' ';
      sig += to_string(status->self_node->ip);
    }
    for (const PeerStatus* peer : tray_peer_order(status->peers, kMenuPeerLimit)) {
      sig += '|';
      sig += peer_line(*peer, " ");
    }
    if (status->peers.size() > kMenuPeerLimit) {
      sig += "|all=";
      sig += std::to_string(status->peers.size());
    }
  }
  if (has_portal(snapshot)) {
    sig += "|portal=";
    sig += *snapshot.info->control_url;
  }
  return sig;
}

TrayMenu build_tray_menu(const StatusSnapshot& snapshot) {
  TrayMenu menu;
  auto& items = menu.items;
  items.push_back(plain("title", tray_tooltip(snapshot), false));

  if (!snapshot.status) {
    items.push_back(separator());
    items.push_back(plain("login", "How to start the agent…"));
  } else {
    const LocalStatus& status = *snapshot.status;
    if (status.self_node) {
      const std::string ip = to_string(status.self_node->ip);
      items.push_back(
          plain("copy:" + ip, "This device: " + label_name(status.self_node->name) + "  " + ip));
    }
    MenuItem peers;
    peers.type = MenuItem::Type::Submenu;
    peers.id = "peers";
    peers.label = status.peers.empty() ? std::string("Peers (none)")
                                       : "Peers (" + std::to_string(status.peers.size()) + ")";
    peers.enabled = !status.peers.empty();
    for (const PeerStatus* peer : tray_peer_order(status.peers, kMenuPeerLimit)) {
      peers.children.push_back(plain("copy:" + to_string(peer->ip), peer_line(*peer, "  ")));
    }
    if (status.peers.size() > kMenuPeerLimit) {
      peers.children.push_back(
          plain("show", "Show all " + std::to_string(status.peers.size()) + " peers…"));
    }
    items.push_back(std::move(peers));
    items.push_back(separator());
    switch (status.state) {
      case AgentState::NeedsLogin:
        items.push_back(plain("login", "Log in…"));
        break;
      case AgentState::Starting:
      case AgentState::Running:
        items.push_back(check("Connected", true));
        break;
      case AgentState::Stopped:
        items.push_back(check("Connect", false));
        break;
    }
  }

  items.push_back(plain("portal", "Open portal", has_portal(snapshot)));
  items.push_back(plain("show", "Show window"));
  items.push_back(separator());
  MenuItem quit = plain("quit", "Quit Kova");
  quit.accelerator = "<Control>q";
  items.push_back(std::move(quit));
  return menu;
}

}  // namespace kova::tray
