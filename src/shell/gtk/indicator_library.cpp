/*
 * Binds the indicator library at run time, so a desktop that lacks it gives an empty result from
 * open() and not a failure to link. open() tries two library names and keeps the first in which
 * all seven functions are found. The resulting object owns the library handle, and its other
 * methods call through the stored pointers, so they need an object that open() returned.
 */
#include "shell/gtk/indicator_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace kova::gtk {
namespace {

// The enum values of the library's public interface.
constexpr int kCategoryApplicationStatus = 0;
// One status holds all three, so set_active and set_attention overwrite each other's choice and
// the last call wins.
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;
constexpr int kStatusAttention = 2;

// Fn is deduced from the member that receives the address. Nothing checks that type against the
// library's real signature, so the declared pointer types must match it.
template <class Fn>
bool resolve(void* handle, const char* symbol, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
  return fn != nullptr;
}

}  // namespace

std::optional<IndicatorLibrary> IndicatorLibrary::open() {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    // The library registers GObject types, which outlive any close: RTLD_NODELETE keeps its
    // code mapped, so the close in the destructor only drops our reference.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) continue;
    // The handle is handed over before the lookups, so that a missing function ends the round with
    // the library closed and the next name tried.
    IndicatorLibrary library;
    library.handle_ = handle;
    if (resolve(handle, "app_indicator_new", library.new_indicator_) &&
        resolve(handle, "app_indicator_set_status", library.set_status_) &&
        resolve(handle, "app_indicator_set_icon_full", library.set_icon_full_) &&
        resolve(handle, "app_indicator_set_attention_icon_full",
                library.set_attention_icon_full_) &&
        resolve(handle, "app_indicator_set_title", library.set_title_) &&
        resolve(handle, "app_indicator_set_menu", library.set_menu_) &&
        resolve(handle, "app_indicator_set_icon_theme_path", library.set_icon_theme_path_)) {
      // Returning moves the local into the optional and leaves its handle null, so its destructor
      // does not close the library.
      return library;
    }
    // The destructor of `library` closes the handle.
  }
  return std::nullopt;
}

IndicatorLibrary::~IndicatorLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

// Emptying the source's handle leaves one owner, so the library is closed once per successful
// dlopen. The function pointers are plain addresses and are just copied.
IndicatorLibrary::IndicatorLibrary(IndicatorLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      new_indicator_(other.new_indicator_),
      set_status_(other.set_status_),
      set_icon_full_(other.set_icon_full_),
      set_attention_icon_full_(other.set_attention_icon_full_),
      set_title_(other.set_title_),
      set_menu_(other.set_menu_),
      set_icon_theme_path_(other.set_icon_theme_path_) {}

IndicatorLibrary& IndicatorLibrary::operator=(IndicatorLibrary&& other) noexcept {
  // Without this test, a self-assignment would close the handle and then keep it.
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    new_indicator_ = other.new_indicator_;
    set_status_ = other.set_status_;
    set_icon_full_ = other.set_icon_full_;
    set_attention_icon_full_ = other.set_attention_icon_full_;
    set_title_ = other.set_title_;
    set_menu_ = other.set_menu_;
    set_icon_theme_path_ = other.set_icon_theme_path_;
  }
  return *this;
}

GObject* IndicatorLibrary::create(const char* id, const char* icon_name, const char* icon_folder,
                                  const char* title) const {
  GObject* indicator = new_indicator_(id, icon_name, kCategoryApplicationStatus);
  set_icon_theme_path_(indicator, icon_folder);
  set_title_(indicator, title);
  // Activated last, when the icon folder and title are already set. The caller owns the returned
  // reference; IndicatorIcon drops it in its destructor.
  set_status_(indicator, kStatusActive);
  return indicator;
}

void IndicatorLibrary::set_active(GObject* indicator, bool active) const {
  set_status_(indicator, active ? kStatusActive : kStatusPassive);
}

void IndicatorLibrary::set_icon(GObject* indicator, const char* icon_name,
                                const char* description) const {
  set_icon_full_(indicator, icon_name, description);
}

void IndicatorLibrary::set_attention(GObject* indicator, bool wanted, const char* icon_name,
                                     const char* description) const {
  // The icon goes in before the status, so the switch to attention finds the new picture. When
  // attention is not wanted the status becomes active, which also brings back an indicator that
  // was set passive.
  if (wanted) set_attention_icon_full_(indicator, icon_name, description);
  set_status_(indicator, wanted ? kStatusAttention : kStatusActive);
}

void IndicatorLibrary::set_title(GObject* indicator, const char* title) const {
  set_title_(indicator, title);
}

void IndicatorLibrary::set_menu(GObject* indicator, GtkMenu* menu) const {
  set_menu_(indicator, menu);
}

}  // namespace kova::gtk
