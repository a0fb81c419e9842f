// Log levels and their text forms.
//
// Levels order from the most verbose (Trace) to the most severe (Error); `LevelFilter`
// adds Off, which enables nothing. All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// The most verbose level a filter lets through; Off lets nothing through.
enum class LevelFilter : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// True when an event of `level` passes `filter`.
constexpr bool passes(Level level, LevelFilter filter) noexcept {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(filter);
}

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR": the five-character column of a log line.
std::string_view level_column(Level level) noexcept;

// "trace", "debug", "info", "warn", "error".
std::string_view level_name(Level level) noexcept;

// Parses a level name of a filter directive: trace, debug, info, warn (or warning), error,
// off, in any letter case. Empty on anything else.
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

}  // namespace platform::log
