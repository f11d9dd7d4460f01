#include "app/settings.hpp"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "log/log.hpp"
#include "records/json_reader.hpp"

namespace kova {
namespace {

constexpr std::string_view kFolder = "io.kovalix.desktop";
constexpr std::string_view kFile = "settings.json";
constexpr std::size_t kMaxFileSize = 64 * 1024;  // A settings record is a few bytes.

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// Writes all of `text`, retrying short writes and interruptions.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Why a name that exists is not read as the settings file.
std::string_view kind_of_non_file(mode_t mode) {
  return S_ISDIR(mode) ? "is a directory" : "not a regular file";
}

// Closes the descriptor when the reading ends, however it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string to_json(const Settings& settings) {
  return std::string(R"({"notifications":)") + (settings.notifications ? "true" : "false") +
         R"(,"free_memory_when_hidden":)" + (settings.free_memory_when_hidden ? "true" : "false") +
         "}";
}

std::expected<Settings, std::string> decode_settings(std::string_view text, bool whole) {
  // A whole record names every member; a file may predate one (unknown members are ignored).
  const json::Members<2> members{{"notifications", "free_memory_when_hidden"},
                                 whole ? json::bits({0}) : 0u};
  return json::read_document(
      text,
      [&](json::sj::object& object) -> std::expected<Settings, std::string> {
        Settings settings;
        if (auto failure =
                json::for_each_member(object, members, [&](std::size_t index, auto& value) {
                  return json::assign(
                      index == 0 ? settings.notifications : settings.free_memory_when_hidden,
                      json::read_bool(value));
                })) {
          return std::unexpected(std::move(*failure));
        }
        return settings;
      },
      "a JSON object");
}

std::string settings_file_path(const char* xdg_config_home, const char* home) {
  std::filesystem::path base;
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    base = xdg_config_home;
  } else if (home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return (base / kFolder / kFile).string();
}

Settings load_settings(const std::string& path) {
  if (path.empty()) return {};
  const auto unreadable = [&path](std::string_view reason) {
    app_log().warn("settings file {} could not be read ({}); using the defaults", path, reason);
    return Settings{};
  };
  // Only a regular file is read. Anything else at that name (a FIFO, a device, a socket) could
  // block the start for ever or read without end; the first look decides without opening it,
  // and the descriptor is checked again, as the name may have changed in between. Opening does
  // not block (a FIFO that took the file's place between the two looks opens at once), and a
  // symbolic link is followed: the user's own file may live elsewhere.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    return unreadable(errno_text(error));
  }
  if (!S_ISREG(info.st_mode)) return unreadable(kind_of_non_file(info.st_mode));
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    return unreadable(errno_text(error));
  }
  if (::fstat(fd.get(), &info) != 0) return unreadable(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return unreadable(kind_of_non_file(info.st_mode));
  if (info.st_size > static_cast<off_t>(kMaxFileSize)) {
    app_log().warn("settings file {} is too large; using the defaults", path);
    return {};
  }
  // One byte more than may be read tells a file that grew meanwhile.
  std::string text(kMaxFileSize + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + size, text.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno_text(errno));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  if (text.size() > kMaxFileSize) {
    app_log().warn("settings file {} is too large; using the defaults", path);
    return {};
  }
  auto settings = decode_settings(text, false);
  if (!settings) {
    app_log().warn("settings file {} is not valid ({}); using the defaults", path,
                   settings.error());
    return {};
  }
  return *settings;
}

std::expected<void, std::string> save_settings(const std::string& path, const Settings& settings) {
  if (path.empty()) return std::unexpected(std::string("no folder for the settings (HOME unset)"));
  const std::filesystem::path target(path);
  std::error_code made;
  std::filesystem::create_directories(target.parent_path(), made);
  if (made) {
    return std::unexpected("could not create " + target.parent_path().string() + ": " +
                           made.message());
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected("could not write " + path + ": " + errno_text(errno));
  const std::string text = to_json(settings) + "\n";
  // The rename happens only after the new content is on disk, so a crash leaves either the
  // old file or the new one, never a part of one.
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected("could not write " + path + ": " + errno_text(error));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected("could not write " + path + ": " + errno_text(error));
  }
  return {};
}

}  // namespace kova
