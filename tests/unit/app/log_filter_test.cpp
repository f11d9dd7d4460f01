// The log filter of KOVA_LOG as it reaches the program's two loggers, by their names and by the
// names they had before.
#include <gtest/gtest.h>

#include "log/log.hpp"

namespace kova {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, DirectivesReachEachLoggerByName) {
  struct Case {
    const char* filter;
    level_enum app;
    level_enum tray;
  };
  const Case cases[] = {
      {nullptr, level_enum::info, level_enum::info},
      {"", level_enum::info, level_enum::info},
      {"debug", level_enum::debug, level_enum::debug},
      {"warn,kova::tray=debug", level_enum::warn, level_enum::debug},
      {"warn,kova=debug", level_enum::debug, level_enum::warn},
      {"warn,kovalix_desktop_lib::tray=debug", level_enum::warn, level_enum::debug},
      {"kovalix_desktop_lib=trace,warn", level_enum::trace, level_enum::warn},
      {"warn,kovalix_desktop_libx=debug", level_enum::warn, level_enum::warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter != nullptr ? c.filter : "(unset)");
    init_logging(c.filter, "never");
    EXPECT_EQ(app_log().level(), c.app);
    EXPECT_EQ(tray_log().level(), c.tray);
  }
  init_logging(nullptr, nullptr);
}

}  // namespace
}  // namespace kova
