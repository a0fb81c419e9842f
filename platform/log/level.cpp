/*
 * Maps levels to fixed text through arrays indexed by the enum value, and parses filter level
 * names without regard to letter case.
 */
#include "platform/log/level.hpp"

#include <array>
#include <cctype>

namespace platform::log {

std::string_view level_column(Level level) noexcept {
  static constexpr std::array<std::string_view, 5> kColumns{"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
  return kColumns[static_cast<std::size_t>(level)];
}

std::string_view level_name(Level level) noexcept {
  static constexpr std::array<std::string_view, 5> kNames{"trace", "debug", "info", "warn", "error"};
  return kNames[static_cast<std::size_t>(level)];
}

std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
  // The longest accepted name, "warning", has seven characters. Longer text fails at once, and the
  // lower-cased copy always fits in the eight-byte buffer.
  if (text.size() > 7) return std::nullopt;
  char lower[8] = {};
  for (std::size_t i = 0; i < text.size(); ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  std::string_view t(lower, text.size());
  if (t == "trace") return LevelFilter::Trace;
  if (t == "debug") return LevelFilter::Debug;
  if (t == "info") return LevelFilter::Info;
  // Both spellings give Warn.
  if (t == "warn" || t == "warning") return LevelFilter::Warn;
  if (t == "error") return LevelFilter::Error;
  if (t == "off") return LevelFilter::Off;
  return std::nullopt;
}

}  // namespace platform::log
