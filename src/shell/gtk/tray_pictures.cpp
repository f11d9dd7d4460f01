#include "shell/gtk/tray_pictures.hpp"

#include <glib/gstdio.h>

#include <string_view>
#include <utility>

// The program's resource bundle (page and pictures), generated at build time.
extern "C" GResource* kova_page_get_resource(void);

namespace kova::gtk {
namespace {

using tray::TrayIconKind;

constexpr std::string_view kPictureDir = "/io/kovalix/desktop/icons/";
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

std::string take_error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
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

std::expected<GdkPixbuf*, std::string> TrayPictures::decode(TrayPicture picture) const {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(png(picture));
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (pixbuf == nullptr) {
    return std::unexpected("cannot decode the tray picture: " + take_error_text(error));
  }
  return pixbuf;
}

std::expected<std::unique_ptr<TrayPictureFiles>, std::string> TrayPictureFiles::write(
    const TrayPictures& pictures) {
  auto files = std::unique_ptr<TrayPictureFiles>(new TrayPictureFiles);
  std::string dir = std::string(g_get_user_runtime_dir()) + "/kova";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || g_access(dir.c_str(), W_OK) != 0) {
    GError* error = nullptr;
    char* tmp = g_dir_make_tmp("kova-tray-XXXXXX", &error);
    if (tmp == nullptr) {
      return std::unexpected("cannot create a directory for the tray pictures: " +
                             take_error_text(error));
    }
    dir = tmp;
    g_free(tmp);
    files->temporary_ = true;
  }
  files->dir_ = dir;
  for (std::size_t slot = 0; slot < files->paths_.size(); ++slot) {
    const TrayPicture picture = picture_of(slot);
    const std::string path = dir + "/" + file_name(picture);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(pictures.png(picture), &size));
    GError* error = nullptr;
    // Written to a temporary name and renamed, so a second program never sees half a file.
    if (!g_file_set_contents(path.c_str(), data, static_cast<gssize>(size), &error)) {
      return std::unexpected("cannot write the tray picture: " + take_error_text(error));
    }
    files->paths_[slot] = path;
  }
  return files;
}

TrayPictureFiles::~TrayPictureFiles() {
  if (!temporary_) return;
  for (const std::string& path : paths_) {
    if (!path.empty()) g_unlink(path.c_str());
  }
  g_rmdir(dir_.c_str());
}

const std::string& TrayPictureFiles::path(TrayPicture picture) const {
  return paths_[slot_of(picture)];
}

}  // namespace kova::gtk
