#include "tray/tray_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tray/display_name.hpp"

namespace kova::tray {
namespace {

PeerStatus peer(std::string name, std::uint8_t last_octet, bool online,
                PathStatus::Kind kind = PathStatus::Kind::Direct, std::uint32_t relay = 0) {
  PeerStatus p;
  p.name = std::move(name);
  p.ip = Ipv4Addr{{100, 64, 0, last_octet}};
  p.online = online;
  p.path.kind = kind;
  p.path.id = relay;
  return p;
}

StatusSnapshot with_state(AgentState state) {
  StatusSnapshot s;
  s.agent_present = true;
  s.status = LocalStatus{};
  s.status->state = state;
  return s;
}

// One line per item: "id|label|flags", submenu children indented; separators as "---".
std::vector<std::string> render(const std::vector<MenuItem>& items,
                                const std::string& indent = "") {
  std::vector<std::string> lines;
  for (const MenuItem& item : items) {
    if (item.type == MenuItem::Type::Separator) {
      lines.push_back(indent + "---");
      continue;
    }
    std::string flags;
    if (!item.enabled) flags += " disabled";
    if (item.type == MenuItem::Type::Check) flags += item.checked ? " [x]" : " [ ]";
    if (!item.accelerator.empty()) flags += " " + item.accelerator;
    lines.push_back(indent + item.id + "|" + item.label + flags);
    for (auto& child : render(item.children, indent + "  ")) lines.push_back(child);
  }
  return lines;
}

TEST(TrayModel, IconKindAndTooltipFollowTheSnapshot) {
  struct Case {
    StatusSnapshot snapshot;
    TrayIconKind kind;
    std::string tooltip;
  };
  StatusSnapshot absent;
  StatusSnapshot failing;
  failing.agent_present = true;
  const Case cases[] = {
      {absent, TrayIconKind::Disconnected, "Kova: not running"},
      {failing, TrayIconKind::Disconnected, "Kova: agent not responding"},
      {with_state(AgentState::NeedsLogin), TrayIconKind::Attention, "Kova: needs login"},
      {with_state(AgentState::Starting), TrayIconKind::Disconnected, "Kova: starting"},
      {with_state(AgentState::Running), TrayIconKind::Connected, "Kova: connected"},
      {with_state(AgentState::Stopped), TrayIconKind::Disconnected, "Kova: stopped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_icon_kind(c.snapshot), c.kind) << c.tooltip;
    EXPECT_EQ(tray_tooltip(c.snapshot), c.tooltip);
  }
}

TEST(TrayModel, PathLabels) {
  EXPECT_EQ(path_label(peer("a", 1, true, PathStatus::Kind::Direct)), "direct");
  EXPECT_EQ(path_label(peer("a", 1, true, PathStatus::Kind::Relay, 7)), "relay 7");
  EXPECT_EQ(path_label(peer("a", 1, true, PathStatus::Kind::Relay, 4294967295u)),
            "relay 4294967295");
  EXPECT_EQ(path_label(peer("a", 1, true, PathStatus::Kind::None)), "none");
  EXPECT_EQ(path_label(peer("a", 1, false, PathStatus::Kind::Direct)), "offline");
  EXPECT_EQ(path_label(peer("a", 1, false, PathStatus::Kind::Relay, 3)), "offline");
}

TEST(TrayModel, PeerOrderOnlineFirstThenByteOrderStable) {
  const std::vector<PeerStatus> peers = {
      peer("beta", 1, false), peer("alpha", 2, true),  peer("Zed", 3, true),
      peer("al", 4, true),    peer("alpha", 5, true),  peer("\xc3\xa9t\xc3\xa9", 6, true),
      peer("", 7, true),      peer("Alpha", 8, false), peer("alpha", 9, true),
  };
  std::vector<int> octets;
  for (const PeerStatus* p : tray_peer_order(peers)) octets.push_back(p->ip.octets[3]);
  // Online: "" < "Zed" < "al" < "alpha" (x3 in agent order) < UTF-8 "é..." (bytes >= 0x80);
  // then offline: "Alpha" < "beta".
  EXPECT_EQ(octets, (std::vector<int>{7, 3, 4, 2, 5, 9, 6, 8, 1}));
  EXPECT_TRUE(tray_peer_order({}).empty());
}

TEST(TrayModel, MenuWithoutStatus) {
  StatusSnapshot s;
  EXPECT_EQ(render(build_tray_menu(s).items), (std::vector<std::string>{
                                                  "title|Kova: not running disabled",
                                                  "---",
                                                  "login|How to start the agent…",
                                                  "portal|Open portal disabled",
                                                  "show|Show window",
                                                  "---",
                                                  "quit|Quit Kova <Control>q",
                                              }));
  s.agent_present = true;
  s.info = LocalInfo{};
  s.info->control_url = "https://ctl.example";
  const auto lines = render(build_tray_menu(s).items);
  EXPECT_EQ(lines[0], "title|Kova: agent not responding disabled");
  EXPECT_EQ(lines[3], "portal|Open portal");
}

TEST(TrayModel, MenuWithStatus) {
  StatusSnapshot s = with_state(AgentState::Running);
  s.status->self_node = SelfStatus{"laptop", Ipv4Addr{{100, 64, 0, 1}}, {}, {}};
  s.status->peers = {peer("web", 3, false), peer("db_server_1", 2, true),
                     peer("Gate", 4, true, PathStatus::Kind::Relay, 7)};
  EXPECT_EQ(render(build_tray_menu(s).items),
            (std::vector<std::string>{
                "title|Kova: connected disabled",
                "copy:100.64.0.1|This device: laptop  100.64.0.1",
                "peers|Peers (3)",
                "  copy:100.64.0.4|Gate  100.64.0.4  relay 7",
                "  copy:100.64.0.2|db_server_1  100.64.0.2  direct",
                "  copy:100.64.0.3|web  100.64.0.3  offline",
                "---",
                "toggle|Connected [x]",
                "portal|Open portal disabled",
                "show|Show window",
                "---",
                "quit|Quit Kova <Control>q",
            }));
}

// A copy line's label shows a name and a path; its description says what a click does.
TEST(TrayModel, OnlyCopyItemsDescribeTheirAction) {
  StatusSnapshot s = with_state(AgentState::Running);
  s.status->self_node = SelfStatus{"laptop", Ipv4Addr{{100, 64, 0, 1}}, {}, {}};
  s.status->peers = {peer("db_server_1", 2, true), peer("web", 3, false)};
  std::vector<std::string> described;
  const auto walk = [&](const auto& self, const std::vector<MenuItem>& items) -> void {
    for (const MenuItem& item : items) {
      if (!item.description.empty()) described.push_back(item.id + "|" + item.description);
      self(self, item.children);
    }
  };
  walk(walk, build_tray_menu(s).items);
  EXPECT_EQ(described, (std::vector<std::string>{"copy:100.64.0.1|Copy 100.64.0.1",
                                                 "copy:100.64.0.2|Copy 100.64.0.2",
                                                 "copy:100.64.0.3|Copy 100.64.0.3"}));
}

// A name that could fake another peer's line: every control and bidi control becomes U+FFFD, so
// the label stays one line, is not cut short and reads in its own order.
TEST(TrayModel, LabelsReplaceControlsInNames) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {std::string("db_server_1  100.64.0.2  direct\0", 32),
       "db_server_1  100.64.0.2  direct" + fffd},
      {"a\nb", "a" + fffd + "b"},
      {"a\r\tb", "a" + fffd + fffd + "b"},
      {"\x1b[31mred", fffd + "[31mred"},
      {"del\x7f", "del" + fffd},
      {"c1\xC2\x80\xC2\x85\xC2\x9F", "c1" + fffd + fffd + fffd},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},  // U+00A0 is not a control
      {"rlo\xE2\x80\xAE"
       "evil",
       "rlo" + fffd + "evil"},
      {"lre\xE2\x80\xAAx\xE2\x80\xACy", "lre" + fffd + "x" + fffd + "y"},
      {"iso\xE2\x81\xA6x\xE2\x81\xA9", "iso" + fffd + "x" + fffd},
      {"lrm\xE2\x80\x8Eok", "lrm\xE2\x80\x8Eok"},  // marks do not reorder what follows
      {"caf\xC3\xA9 \xF0\x9F\x96\xA5", "caf\xC3\xA9 \xF0\x9F\x96\xA5"},
      {"bad\xFF", "bad" + fffd},
  };
  for (const auto& [name, shown] : cases) {
    StatusSnapshot s = with_state(AgentState::Running);
    s.status->self_node = SelfStatus{name, Ipv4Addr{{100, 64, 0, 1}}, {}, {}};
    s.status->peers = {peer(name, 9, true)};
    const auto lines = render(build_tray_menu(s).items);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "copy:100.64.0.1|This device: " + shown + "  100.64.0.1") << name;
    EXPECT_EQ(lines[3], "  copy:100.64.0.9|" + shown + "  100.64.0.9  direct") << name;
  }
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Names are drawn as the page draws them: 256 grapheme clusters, then "…"; at most 8 marks and
// 32 code points in a cluster. Each case counts clusters the way the page's segmenter does.
TEST(TrayModel, NamesAreBoundedByGraphemeClusters) {
  const std::string ell = "…";
  const std::string e_acute = "e\xCC\x81";  // e + U+0301: one cluster
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D"  // man ZWJ woman ZWJ girl
      "\xF0\x9F\x91\xA9\xE2\x80\x8D"
      "\xF0\x9F\x91\xA7";
  const std::string thumbs_dark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // with a skin tone
  const std::string flag_fr = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";      // two regional indicators
  const std::string hangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";   // L V T jamo: one cluster
  const std::string acute = "\xCC\x81";
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"laptop", "laptop"},
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), std::string(256, 'a') + ell},
      {std::string(100000, 'a'), std::string(256, 'a') + ell},
      {"B\xC3\xBCro-PC \xCA\x83\xC2\xAD", "B\xC3\xBCro-PC \xCA\x83\xC2\xAD"},  // Latin-1, IPA
      {repeat("\xC3\xA9", 256), repeat("\xC3\xA9", 256)},                      // precomposed
      {repeat("\xC3\xA9", 257), repeat("\xC3\xA9", 256) + ell},
      {repeat(e_acute, 256), repeat(e_acute, 256)},
      {repeat(e_acute, 257), repeat(e_acute, 256) + ell},
      {repeat(family, 257), repeat(family, 256) + ell},
      {repeat(thumbs_dark, 256) + "x", repeat(thumbs_dark, 256) + ell},
      {repeat(flag_fr, 256), repeat(flag_fr, 256)},
      {repeat(flag_fr, 256) + "\xF0\x9F\x87\xAB", repeat(flag_fr, 256) + ell},
      {repeat(hangul, 257), repeat(hangul, 256) + ell},
      // A flood of marks draws the first 8 on its base and still counts as one cluster.
      {"a" + repeat(acute, 5000) + "b", "a" + repeat(acute, 8) + "b"},
      // A cluster longer than any real one draws its first 32 code points.
      {repeat("\xF0\x9F\x91\xA8\xE2\x80\x8D", 40), repeat("\xF0\x9F\x91\xA8\xE2\x80\x8D", 16)},
      // Controls become U+FFFD first, which counts as one cluster like any character.
      {std::string(255, 'a') + "\n\n", std::string(255, 'a') + fffd + ell},
      {std::string(256, 'a') + "\n", std::string(256, 'a') + ell},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(display_name(name), shown) << name.substr(0, 40) << " (" << name.size() << " bytes)";
  }
}

// The one bound holds for every label that shows a name.
TEST(TrayModel, EveryNameLabelIsBounded) {
  const std::string name(300, 'n');
  const std::string shown = std::string(256, 'n') + "…";
  StatusSnapshot s = with_state(AgentState::Running);
  s.status->self_node = SelfStatus{name, Ipv4Addr{{100, 64, 0, 1}}, {}, {}};
  s.status->peers = {peer(name, 9, true)};
  const auto lines = render(build_tray_menu(s).items);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "copy:100.64.0.1|This device: " + shown + "  100.64.0.1");
  EXPECT_EQ(lines[3], "  copy:100.64.0.9|" + shown + "  100.64.0.9  direct");
}

// A network of `count` peers named p0000..., every third one offline, listed in reverse.
StatusSnapshot network(std::size_t count) {
  StatusSnapshot s = with_state(AgentState::Running);
  for (std::size_t i = count; i-- > 0;) {
    char name[32];  // room for any size_t
    std::snprintf(name, sizeof name, "p%04zu", i);
    s.status->peers.push_back(peer(name, static_cast<std::uint8_t>(i % 250), i % 3 != 2));
  }
  return s;
}

TEST(TrayModel, LongPeerListsShowTheFirstHundredAndAnItemForTheRest) {
  struct Case {
    std::size_t count;
    std::size_t rows;       // peer rows in the submenu
    std::string last_line;  // the submenu's last line
  };
  const Case cases[] = {
      {99, 99, "  copy:100.64.0.98|p0098  100.64.0.98  offline"},
      {100, 100, "  copy:100.64.0.98|p0098  100.64.0.98  offline"},
      {101, 100, "  show|Show all 101 peers…"},
      {10000, 100, "  show|Show all 10000 peers…"},
  };
  for (const Case& c : cases) {
    const StatusSnapshot s = network(c.count);
    const TrayMenu menu = build_tray_menu(s);
    const auto lines = render(menu.items[1].children, "  ");
    EXPECT_EQ(lines.size(), c.count > kMenuPeerLimit ? c.rows + 1 : c.rows) << c.count;
    EXPECT_EQ(lines.back(), c.last_line) << c.count;
    // Online peers first, by name: p0000, p0001, p0003, ...
    EXPECT_EQ(lines[0], "  copy:100.64.0.0|p0000  100.64.0.0  direct") << c.count;
    EXPECT_EQ(lines[2], "  copy:100.64.0.3|p0003  100.64.0.3  direct") << c.count;
    EXPECT_EQ(menu.items[1].label, "Peers (" + std::to_string(c.count) + ")");
  }

  // The first hundred are the first hundred of the whole order.
  const StatusSnapshot big = network(1000);
  const auto all = tray_peer_order(big.status->peers);
  const auto first = tray_peer_order(big.status->peers, kMenuPeerLimit);
  ASSERT_EQ(first.size(), kMenuPeerLimit);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
}

TEST(TrayModel, MenuActionItemByState) {
  struct Case {
    AgentState state;
    std::string line;
  };
  const Case cases[] = {
      {AgentState::NeedsLogin, "login|Log in…"},
      {AgentState::Starting, "toggle|Connected [x]"},
      {AgentState::Running, "toggle|Connected [x]"},
      {AgentState::Stopped, "toggle|Connect [ ]"},
  };
  for (const Case& c : cases) {
    // No self node, no peers: title, disabled "Peers (none)", separator, the action item.
    const auto lines = render(build_tray_menu(with_state(c.state)).items);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "peers|Peers (none) disabled");
    EXPECT_EQ(lines[2], "---");
    EXPECT_EQ(lines[3], c.line);
  }
}

}  // namespace
}  // namespace kova::tray
