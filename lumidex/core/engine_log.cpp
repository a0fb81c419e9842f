/*
 * Forwards engine log events and level checks to the platform logger, translating each engine
 * level to the platform level of the same name.
 */
#include "lumidex/core/engine_log.hpp"

#include "platform/log/logger.hpp"

namespace lumidex::core {
namespace {

platform::log::Level to_platform(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return platform::log::Level::Debug;
    case LogLevel::Info: return platform::log::Level::Info;
    case LogLevel::Warn: return platform::log::Level::Warn;
    case LogLevel::Error: return platform::log::Level::Error;
  }
  // Reached only for a value outside the four enumerators, and such a value is logged as Error.
  return platform::log::Level::Error;
}

}  // namespace

void engine_log(LogLevel level, std::string_view target, std::string_view message) {
  platform::log::event(to_platform(level), target, message);
}

bool engine_log_enabled(LogLevel level, std::string_view target) {
  return platform::log::enabled(to_platform(level), target);
}

}  // namespace lumidex::core
