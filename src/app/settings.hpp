// The user's own choices, kept in a small JSON file under the desktop's configuration folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kova {

struct Settings {
  bool notifications = true;  // Desktop notifications about the connection.
  // The window's page is given up while the window is out of sight, and built again when it is
  // shown.
  bool free_memory_when_hidden = true;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// {"notifications":true,"free_memory_when_hidden":true}
std::string to_json(const Settings& settings);

// One JSON object. `notifications` and `free_memory_when_hidden` must be booleans; unknown
// members are ignored. With `whole` a missing `notifications` fails, else it keeps its default;
// a missing `free_memory_when_hidden` (a record from before the switch) keeps its default. The
// error is one line.
std::expected<Settings, std::string> decode_settings(std::string_view json, bool whole);

// $XDG_CONFIG_HOME/io.kovalix.desktop/settings.json, or ~/.config/... when XDG_CONFIG_HOME is
// unset, empty or relative; empty when there is no home either.
std::string settings_file_path(const char* xdg_config_home, const char* home);

// The settings in the file: the defaults when it is missing, and also when it cannot be read,
// is not a regular file (a FIFO, a device, a directory: never waited on) or holds something
// else than a settings record, then with one warn line that says why. The file is left as it
// is.
Settings load_settings(const std::string& path);

// Replaces the file at once (a temporary file in the same folder, then a rename), creating
// the folder when needed. The error is one line.
std::expected<void, std::string> save_settings(const std::string& path, const Settings& settings);

}  // namespace kova
