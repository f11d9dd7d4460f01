#include "log/log.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace kova {
namespace {

constexpr std::string_view kAppLogger = "kova";
constexpr std::string_view kTrayLogger = "kova::tray";
// The loggers' names before they were renamed; filters written for them keep working.
constexpr std::string_view kOldAppLogger = "kovalix_desktop_lib";
constexpr std::string_view kOldTrayLogger = "kovalix_desktop_lib::tray";

// `directives` with each old logger name in a "name=level" directive replaced by its new name.
std::string with_current_names(std::string_view directives) {
  std::string result;
  while (true) {
    const auto comma = directives.find(',');
    std::string_view directive = directives.substr(0, comma);
    if (const auto equals = directive.find('='); equals != std::string_view::npos) {
      const std::string_view name = directive.substr(0, equals);
      if (name == kOldAppLogger || name == kOldTrayLogger) {
        result += name == kOldAppLogger ? kAppLogger : kTrayLogger;
        directive.remove_prefix(equals);
      }
    }
    result += directive;
    if (comma == std::string_view::npos) return result;
    result += ',';
    directives.remove_prefix(comma + 1);
  }
}

struct Loggers {
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink;
  std::shared_ptr<spdlog::logger> app;
  std::shared_ptr<spdlog::logger> tray;
};

// Both loggers share one stderr sink and live in spdlog's registry, so that the filter
// directives of init_logging reach them by name. Built once, on first use, thread-safely.
const Loggers& loggers() {
  static const Loggers instance = [] {
    Loggers made;
    made.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    made.app = std::make_shared<spdlog::logger>(std::string(kAppLogger), made.sink);
    made.tray = std::make_shared<spdlog::logger>(std::string(kTrayLogger), made.sink);
    for (const auto& logger : {made.app, made.tray}) {
      logger->set_level(spdlog::level::info);
      spdlog::register_logger(logger);
    }
    return made;
  }();
  return instance;
}

}  // namespace

spdlog::logger& app_log() {
  return *loggers().app;
}
spdlog::logger& tray_log() {
  return *loggers().tray;
}

void init_logging(const char* filter, const char* style) {
  const Loggers& made = loggers();
  const std::string_view colour = style != nullptr ? style : "auto";
  if (colour == "always") {
    made.sink->set_color_mode(spdlog::color_mode::always);
  } else if (colour == "never") {
    made.sink->set_color_mode(spdlog::color_mode::never);
  } else {
    made.sink->set_color_mode(spdlog::color_mode::automatic);
  }
  const std::string directives =
      with_current_names(filter != nullptr && *filter != '\0' ? filter : "info");
  try {
    spdlog::cfg::helpers::load_levels(directives);
  } catch (const std::exception& e) {
    // Unparsable directives keep the default level rather than stopping the start.
    made.app->warn("ignoring log filter \"{}\": {}", directives, e.what());
  }
}

}  // namespace kova
