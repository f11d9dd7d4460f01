// The tray's pictures: the PNG bytes of the start picture and of each icon kind from the
// program's resource bundle, and, for the application indicator, which names its picture by
// file path, a file for each. UI thread only.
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

class TrayPictures {
 public:
  // Fails when a picture is missing from the bundle.
  static std::expected<TrayPictures, std::string> read();

  TrayPictures(TrayPictures&& other) noexcept;
  TrayPictures& operator=(TrayPictures&&) = delete;
  TrayPictures(const TrayPictures&) = delete;
  ~TrayPictures();

  GBytes* png(TrayPicture picture) const;
  // A new pixbuf the caller owns, or why the PNG does not decode.
  std::expected<GdkPixbuf*, std::string> decode(TrayPicture picture) const;

  static constexpr std::size_t kCount = 4;  // the start picture and the three kinds

 private:
  TrayPictures() = default;
  std::array<GBytes*, kCount> bytes_{};
};

// A file for each picture: the indicator sends no update when the same path is set again, so
// each picture gets its own. Under $XDG_RUNTIME_DIR/kova when that is usable, else in a private
// temporary directory that is removed with this object.
class TrayPictureFiles {
 public:
  static std::expected<std::unique_ptr<TrayPictureFiles>, std::string> write(
      const TrayPictures& pictures);
  TrayPictureFiles(const TrayPictureFiles&) = delete;
  TrayPictureFiles& operator=(const TrayPictureFiles&) = delete;
  ~TrayPictureFiles();

  const std::string& path(TrayPicture picture) const;

 private:
  TrayPictureFiles() = default;

  std::string dir_;
  bool temporary_ = false;
  std::array<std::string, TrayPictures::kCount> paths_;
};

}  // namespace kova::gtk
