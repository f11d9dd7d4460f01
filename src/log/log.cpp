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
    made.app = std::make_shared<spdlog::logger>("kovalix_desktop_lib", made.sink);
    made.tray = std::make_shared<spdlog::logger>("kovalix_desktop_lib::tray", made.sink);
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
  const std::string directives = filter != nullptr && *filter != '\0' ? filter : "info";
  try {
    spdlog::cfg::helpers::load_levels(directives);
  } catch (const std::exception& e) {
    // Unparsable directives keep the default level rather than stopping the start.
    made.app->warn("ignoring log filter \"{}\": {}", directives, e.what());
  }
}

}  // namespace kova
