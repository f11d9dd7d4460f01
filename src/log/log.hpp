// The two loggers of the program and their set-up. Every layer above the agent link may log.
#pragma once

#include <spdlog/logger.h>

namespace kova {

// The two log targets: "kova" (startup, status refresh, the page) and "kova::tray" (tray
// actions). Usable before init_logging, at level info.
spdlog::logger& app_log();
spdlog::logger& tray_log();
// Sets the filter from directives such as "info", "debug" or "kova::tray=debug" (null or empty:
// info; the loggers' former names "kovalix_desktop_lib" and "kovalix_desktop_lib::tray" still
// name them) and the colour from "auto", "always" or "never" (null: auto).
void init_logging(const char* filter, const char* style);

}  // namespace kova
