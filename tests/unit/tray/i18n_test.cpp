#include "tray/i18n.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tray/tray_model.hpp"

namespace kova::i18n {
namespace {

namespace fs = std::filesystem;

TEST(HeaderLanguage, ReadsTheLanguageFieldOfACatalogueHeader) {
  struct Case {
    const char* header;
    const char* language;
  };
  for (const Case& c : {
           Case{"", "en"},
           Case{"Project-Id-Version: x\nLanguage: de\nPlural-Forms: nplurals=2;\n", "de"},
           Case{"Language: pt_BR\n", "pt_BR"},
           Case{"Language:  sr@latin \r\n", "sr@latin"},
           Case{"Language: \n", "en"},
           Case{"Language-Team: German\n", "en"},
           // Only a code reaches the page: nothing that could close its JSON string.
           Case{"Language: de\"};alert(1)\n", "en"},
       }) {
    EXPECT_EQ(header_language(c.header), c.language) << c.header;
  }
}

TEST(Fill, ReplacesEachPlaceholderOnceAndLeavesValuesAlone) {
  EXPECT_EQ(fill("relay {id}", {{"id", "7"}}), "relay 7");
  EXPECT_EQ(fill("{n}/{n} {x} {", {{"n", "3"}}), "3/3 {x} {");
  // A value holding another placeholder's spelling is not filled in again: names come from
  // other devices.
  EXPECT_EQ(fill("This device: {name}  {address}", {{"name", "{address}"}, {"address", "1.2.3.4"}}),
            "This device: {address}  1.2.3.4");
}

TEST(RtlLanguage, KnowsTheRightToLeftLanguages) {
  EXPECT_TRUE(is_rtl_language("ar"));
  EXPECT_TRUE(is_rtl_language("he_IL"));
  EXPECT_TRUE(is_rtl_language("fa@latin"));
  EXPECT_FALSE(is_rtl_language("de"));
  EXPECT_FALSE(is_rtl_language("en"));
  EXPECT_FALSE(is_rtl_language("arn"));  // Mapudungun is written left to right.
}

TEST(PeerLines, SetARightToLeftNameApartFromTheAddressAfterIt) {
  StatusSnapshot snapshot;
  snapshot.agent_present = true;
  snapshot.status = LocalStatus{};
  snapshot.status->state = AgentState::Running;
  const auto add = [&](std::string name, std::uint8_t octet) {
    PeerStatus p;
    p.name = std::move(name);
    p.ip = Ipv4Addr{{100, 64, 0, octet}};
    p.online = true;
    p.path.kind = PathStatus::Kind::Direct;
    snapshot.status->peers.push_back(std::move(p));
  };
  add("\u0645\u062e\u062a\u0628\u0631", 1);  // Arabic
  add("\u05e9\u05e8\u05ea 2", 2);            // Hebrew, then a number
  add("laptop", 3);
  snapshot.status->self_node = SelfStatus{};
  snapshot.status->self_node->name = "\u062c\u0647\u0627\u0632\u064a";
  snapshot.status->self_node->ip = Ipv4Addr{{100, 64, 0, 9}};

  const tray::TrayMenu menu = tray::build_tray_menu(snapshot);
  const auto& self = menu.items.at(1);
  EXPECT_EQ(self.label, "This device: \u2068\u062c\u0647\u0627\u0632\u064a\u2069  100.64.0.9");
  const auto& peers = menu.items.at(2).children;
  ASSERT_EQ(peers.size(), 3U);
  // Names sort by their bytes: the Latin name first, then Hebrew, then Arabic.
  EXPECT_EQ(peers[0].label, "laptop  100.64.0.3  direct");
  EXPECT_EQ(peers[1].label, "\u2068\u05e9\u05e8\u05ea 2\u2069  100.64.0.2  direct");
  EXPECT_EQ(peers[2].label, "\u2068\u0645\u062e\u062a\u0628\u0631\u2069  100.64.0.1  direct");
}

// Binds the program's text domain to a folder of this test's own, with the language `lang`
// chosen through LANGUAGE (which glibc reads with any locale but "C"), and undoes it after.
class Catalogue : public ::testing::Test {
 protected:
  // A folder per test: glibc keeps what it loaded from a catalogue's path for the process's life.
  static inline int made = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("kova-i18n-" + std::to_string(::getpid()) + "-" + std::to_string(++made));

  void SetUp() override { fs::create_directories(dir); }

  void TearDown() override {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, "C");
    bindtextdomain(kTextDomain, "/nonexistent");
    fs::remove_all(dir);
  }

  fs::path mo_path(const std::string& lang) {
    fs::path folder = dir / lang / "LC_MESSAGES";
    fs::create_directories(folder);
    return folder / (std::string(kTextDomain) + ".mo");
  }

  void use(const std::string& lang) {
    ::setenv("LANGUAGE", lang.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
    bindtextdomain(kTextDomain, dir.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
  }
};

TEST_F(Catalogue, APartialCatalogueTranslatesWhatItHasAndLeavesTheRestEnglish) {
  const fs::path po = dir / "xx.po";
  std::ofstream(po) << "msgid \"\"\nmsgstr \"\"\n"
                       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                       "\"Language: xx\\n\"\n"
                       "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                       "msgid \"Quit Kova\"\nmsgstr \"Kova beenden\"\n";
  const std::string compile = "msgfmt -o '" + mo_path("xx").string() + "' '" + po.string() + "'";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  use("xx");
  EXPECT_EQ(catalogue_language(), "xx");
  const tray::TrayMenu menu = tray::build_tray_menu(StatusSnapshot{});
  ASSERT_FALSE(menu.items.empty());
  EXPECT_EQ(menu.items.back().label, "Kova beenden");
  EXPECT_EQ(menu.items.front().label, "Kova: not running");
}

TEST_F(Catalogue, ADamagedOrMissingCatalogueMeansEnglish) {
  std::ofstream(mo_path("xx"), std::ios::binary) << "\xde\x12\x04\x95 not a catalogue";
  for (const char* lang : {"xx", "yy"}) {
    use(lang);
    SCOPED_TRACE(lang);
    EXPECT_EQ(catalogue_language(), "en");
    EXPECT_EQ(tray::build_tray_menu(StatusSnapshot{}).items.back().label, "Quit Kova");
  }
}

}  // namespace
}  // namespace kova::i18n
