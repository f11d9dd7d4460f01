// The two loggers of the program and their set-up. Every layer above the agent link may log.
#pragma once

#include <spdlog/logger.h>

namespace kova {

// The two log targets: "kovalix_desktop_lib" (startup, status refresh, the page) and
// "kovalix_desktop_lib::tray" (tray actions). Usable before init_logging, at level info.
spdlog::logger& app_log();
spdlog::logger& tray_log();
// Sets the filter from directives such as "info", "debug" or "kovalix_desktop_lib::tray=debug"
// (null or empty: info) and the colour from "auto", "always" or "never" (null: auto).
void init_logging(const char* filter, const char* style);

}  // namespace kova
