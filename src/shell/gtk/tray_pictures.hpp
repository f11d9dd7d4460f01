// The tray's pictures: the PNG bytes of the start picture and of each icon kind from the
// program's resource bundle, drawn by the program where the host cannot recolour them, and the
// theme names of the same glyphs as symbolic icons, which a panel paints in its own foreground
// colour. UI thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tray/tray_model.hpp"

namespace kova::gtk {

// Empty stands for the picture shown before the first status: Disconnected at 44x44.
using TrayPicture = std::optional<tray::TrayIconKind>;

enum class PictureShade { Dark, Light };

// Paints every pixel of `pixbuf` white, keeping its coverage; one without alpha (which has no
// glyph to keep) is left as it is.
void lighten(GdkPixbuf* pixbuf);

class TrayPictures {
 public:
  // Fails when a picture is missing from the bundle.
  static std::expected<TrayPictures, std::string> read();

  TrayPictures(TrayPictures&& other) noexcept;
  TrayPictures& operator=(TrayPictures&&) = delete;
  TrayPictures(const TrayPictures&) = delete;
  ~TrayPictures();

  GBytes* png(TrayPicture picture) const;
  // A new pixbuf the caller owns, or why the PNG does not decode. The pictures are black on
  // transparent; Light gives the same glyph in white, for a dark panel.
  std::expected<GdkPixbuf*, std::string> decode(TrayPicture picture,
                                                PictureShade shade = PictureShade::Dark) const;

  static constexpr std::size_t kCount = 4;  // the start picture and the three kinds

 private:
  TrayPictures() = default;
  std::array<GBytes*, kCount> bytes_{};
};

// The symbolic icon of a picture, by its name in the hicolor theme; the start picture is the
// Disconnected glyph at another size, so it has the same name.
const char* symbolic_icon_name(TrayPicture picture);
// The folder holding the theme (hicolor/scalable/status/...) with those icons: the build tree's
// when this is the program in the build tree, else the installed one.
std::string icon_folder();

}  // namespace kova::gtk
