/*
 * Looks up the tray PNGs in the resource bundle once, holds a reference to each in a numbered
 * slot, and decodes a new pixbuf from a slot on request, whitened for a light shade. A picture
 * that cannot be looked up fails the whole read, while a broken PNG shows only when it is decoded.
 */
#include "shell/gtk/tray_pictures.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <utility>

#include "shell/gtk/gerror_text.hpp"

// The program's resource bundle (page and pictures), generated at build time.
extern "C" GResource* kova_page_get_resource(void);

namespace kova::gtk {
namespace {

using tray::TrayIconKind;

constexpr std::string_view kPictureDir = "/io/kovalix/desktop/icons/";
// The order must match the enum's values: slot_of adds one to the value, and picture_of undoes
// that by indexing here. A kind of value 1 gets slot 2, which reads kKinds[1]. Slot 0 is the start
// picture, hence the extra one in the check below.
constexpr std::array kKinds = {TrayIconKind::Connected, TrayIconKind::Disconnected,
                               TrayIconKind::Attention};
static_assert(kKinds.size() + 1 == TrayPictures::kCount);

const char* file_name(TrayPicture picture) {
  if (!picture) return "tray-disconnected@2x.png";
  switch (*picture) {
    case TrayIconKind::Connected:
      return "tray-connected.png";
    case TrayIconKind::Disconnected:
      return "tray-disconnected.png";
    case TrayIconKind::Attention:
      return "tray-attention.png";
  }
  return "tray-disconnected.png";
}

std::size_t slot_of(TrayPicture picture) {
  return picture ? static_cast<std::size_t>(*picture) + 1 : 0;
}

TrayPicture picture_of(std::size_t slot) {
  return slot == 0 ? std::nullopt : TrayPicture(kKinds[slot - 1]);
}

// Frees `error`, so the text is taken from it first.
std::string take_error_text(GError* error) {
  std::string text = gerror_text(error);
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::expected<TrayPictures, std::string> TrayPictures::read() {
  TrayPictures pictures;
  for (std::size_t slot = 0; slot < kCount; ++slot) {
    const std::string path = std::string(kPictureDir) + file_name(picture_of(slot));
    GError* error = nullptr;
    pictures.bytes_[slot] = g_resource_lookup_data(kova_page_get_resource(), path.c_str(),
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (pictures.bytes_[slot] == nullptr) {
      // Leaving early destroys `pictures`, which drops the references taken so far.
      return std::unexpected("cannot read the tray picture " + path + ": " +
                             take_error_text(error));
    }
  }
  return pictures;
}

TrayPictures::TrayPictures(TrayPictures&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})) {}

TrayPictures::~TrayPictures() {
  for (GBytes* bytes : bytes_) {
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
}

GBytes* TrayPictures::png(TrayPicture picture) const {
  return bytes_[slot_of(picture)];
}

// The caller owns the returned pixbuf. It is decoded anew each time, so whitening it in place
// leaves the stored bytes as they were.
std::expected<GdkPixbuf*, std::string> TrayPictures::decode(TrayPicture picture,
                                                            PictureShade shade) const {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(png(picture));
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (pixbuf == nullptr) {
    return std::unexpected("cannot decode the tray picture: " + take_error_text(error));
  }
  if (shade == PictureShade::Light) lighten(pixbuf);
  return pixbuf;
}

const char* symbolic_icon_name(TrayPicture picture) {
  switch (picture.value_or(TrayIconKind::Disconnected)) {
    case TrayIconKind::Connected:
      return "io.kovalix.desktop-tray-connected-symbolic";
    case TrayIconKind::Disconnected:
      return "io.kovalix.desktop-tray-disconnected-symbolic";
    case TrayIconKind::Attention:
      return "io.kovalix.desktop-tray-attention-symbolic";
  }
  return "io.kovalix.desktop-tray-disconnected-symbolic";
}

std::string icon_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Only a program directly in the build directory matches; an unreadable link falls through to
  // KOVA_ICON_FOLDER.
  if (!error && exe.parent_path() == std::filesystem::path(KOVA_PROGRAM_BUILD_DIR)) {
    return KOVA_BUILD_ICON_FOLDER;
  }
  return KOVA_ICON_FOLDER;
}

void lighten(GdkPixbuf* pixbuf) {
  // Without alpha, whitening would leave a plain white rectangle.
  if (gdk_pixbuf_get_has_alpha(pixbuf) == FALSE || gdk_pixbuf_get_n_channels(pixbuf) != 4) return;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, not of width * 4.
    guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, pixel += 4) {
      // The alpha in pixel[3] stays, and with it the shape and its soft edges.
      pixel[0] = pixel[1] = pixel[2] = 0xff;
    }
  }
}

}  // namespace kova::gtk
