// The tray's pictures where the host draws them as they are: the white variant for a dark panel
// keeps each glyph's coverage, and the variant follows the theme. Needs a display (Xvfb).
#include "shell/gtk/tray_pictures.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gtk/status_icon.hpp"

namespace kova::gtk {
namespace {

// The start picture and the three kinds.
const std::array<TrayPicture, 4> kEveryPicture = {std::nullopt, tray::TrayIconKind::Connected,
                                                  tray::TrayIconKind::Disconnected,
                                                  tray::TrayIconKind::Attention};

struct Pixel {
  int r, g, b, a;
};

// Copies the pixels out row by row, so entry i is the pixel at x = i % width, y = i / width, and
// two pictures of one size compare entry by entry. At a width of 22, entry 45 is x 1, y 2.
std::vector<Pixel> pixels_of(GdkPixbuf* pixbuf) {
  std::vector<Pixel> out;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    // Rows may be padded at their end, so each one is found by the rowstride, not by width times
    // channels.
    const guchar* row = data + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      // Without an alpha channel the pixel counts as opaque; p[3] would then be the next pixel's
      // red, or past the end of the data.
      out.push_back({p[0], p[1], p[2], channels == 4 ? p[3] : 255});
    }
  }
  return out;
}

class TrayPicturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  // The settings object outlives each test, so a theme set in one would otherwise carry over to
  // the next.
  void TearDown() override {
    // Back to the look every test starts from.
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita",
                 "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
};

TEST_F(TrayPicturesTest, TheLightVariantIsTheSameGlyphInWhite) {
  auto pictures = TrayPictures::read();
  ASSERT_TRUE(pictures) << pictures.error();
  for (TrayPicture picture : kEveryPicture) {
    auto dark = pictures->decode(picture, PictureShade::Dark);
    auto light = pictures->decode(picture, PictureShade::Light);
    ASSERT_TRUE(dark && light);
    const auto dark_pixels = pixels_of(*dark);
    const auto light_pixels = pixels_of(*light);
    ASSERT_EQ(dark_pixels.size(), light_pixels.size());
    int covered = 0;
    for (std::size_t i = 0; i < dark_pixels.size(); ++i) {
      const Pixel d = dark_pixels[i];
      const Pixel l = light_pixels[i];
      EXPECT_EQ(l.a, d.a) << "pixel " << i;
      // A fully transparent pixel shows no colour, so only its alpha is compared.
      if (d.a == 0) continue;
      ++covered;
      // Channels run from 0 to 255, so this sum is 0 only when all three are 0, and the next is
      // 765 only when all three are 255.
      EXPECT_EQ(d.r + d.g + d.b, 0) << "pixel " << i;
      EXPECT_EQ(l.r + l.g + l.b, 3 * 255) << "pixel " << i;
    }
    // An empty picture would skip every colour check above and pass; this demands some drawn
    // pixels.
    EXPECT_GT(covered, 20);
    g_object_unref(*dark);
    g_object_unref(*light);
  }
}

TEST_F(TrayPicturesTest, TheVariantFollowsTheTheme) {
  struct Case {
    const char* theme;
    gboolean prefer_dark;
    PictureShade expected;
  };
  // The Adwaita pair differs only in the preference and the HighContrast pair only in the theme
  // name, so either one alone is shown to change the shade.
  for (const Case& c :
       {Case{"Adwaita", FALSE, PictureShade::Dark}, Case{"Adwaita", TRUE, PictureShade::Light},
        Case{"HighContrastInverse", FALSE, PictureShade::Light},
        Case{"HighContrast", FALSE, PictureShade::Dark}}) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme,
                 "gtk-application-prefer-dark-theme", c.prefer_dark, nullptr);
    // The theme is loaded again from the main loop.
    while (gtk_events_pending()) gtk_main_iteration();
    EXPECT_EQ(panel_shade(), c.expected) << c.theme << (c.prefer_dark ? " preferring dark" : "");
  }
}

// The symbolic icons are drawn by hand as filled outlines (a panel recolours fills only); drawn
// at the pictures' size they cover the same pixels as the pictures, give or take the edges.
TEST_F(TrayPicturesTest, TheSymbolicIconsDrawTheGlyphsOfThePictures) {
  auto pictures = TrayPictures::read();
  ASSERT_TRUE(pictures) << pictures.error();
  const std::string folder = std::string(KOVA_BUILD_DIR) + "/icons/hicolor/scalable/status/";
  // The start picture is left out because it shares the Disconnected icon, which the last test
  // checks.
  for (auto kind : {tray::TrayIconKind::Connected, tray::TrayIconKind::Disconnected,
                    tray::TrayIconKind::Attention}) {
    auto png = pictures->decode(kind);
    ASSERT_TRUE(png);
    const std::string svg = folder + symbolic_icon_name(kind) + ".svg";
    GError* error = nullptr;
    // The loader keeps the drawing's proportions, so an icon of another shape comes out smaller
    // than asked and fails the size check below.
    GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(svg.c_str(), gdk_pixbuf_get_width(*png),
                                                        gdk_pixbuf_get_height(*png), &error);
    ASSERT_NE(drawn, nullptr) << svg << ": " << (error ? error->message : "");
    const auto want = pixels_of(*png);
    const auto got = pixels_of(drawn);
    ASSERT_EQ(want.size(), got.size()) << svg;
    int worst = 0;
    long total = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const int diff = std::abs(want[i].a - got[i].a);
      worst = std::max(worst, diff);
      total += diff;
    }
    // The worst difference catches a single misplaced pixel, the average a slight shift over the
    // whole glyph. The division drops the remainder: over 100 pixels a total of 480 gives 4 and
    // passes, 500 gives 5 and fails.
    EXPECT_LE(worst, 48) << svg;
    EXPECT_LE(total / static_cast<long>(want.size()), 4) << svg;
    g_object_unref(drawn);
    g_object_unref(*png);
  }
}

TEST(SymbolicIcons, EachPictureNamesAnIconInTheBuildTreesTheme) {
  const std::string folder = std::string(KOVA_BUILD_DIR) + "/icons/hicolor/scalable/status/";
  for (TrayPicture picture : kEveryPicture) {
    const std::string name = symbolic_icon_name(picture);
    EXPECT_TRUE(name.ends_with("-symbolic")) << name;
    EXPECT_TRUE(g_file_test((folder + name + ".svg").c_str(), G_FILE_TEST_IS_REGULAR)) << name;
  }
  EXPECT_STREQ(symbolic_icon_name(std::nullopt),
               symbolic_icon_name(tray::TrayIconKind::Disconnected));
}

}  // namespace
}  // namespace kova::gtk
