// Date-times of the engine: signed nanoseconds since the Unix epoch, UTC, with RFC 3339
// parsing and formatting of our own. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumidex::schema {

// An instant as nanoseconds since 1970-01-01T00:00:00Z.
struct DateTime {
  std::int64_t nanos = 0;

  static constexpr DateTime from_timestamp_nanos(std::int64_t ns) { return DateTime{ns}; }
  static constexpr DateTime from_timestamp_secs(std::int64_t s) {
    return DateTime{s * 1'000'000'000};
  }
  constexpr std::int64_t into_timestamp_nanos() const { return nanos; }
  // Truncated toward zero to a whole second.
  constexpr DateTime truncate_to_seconds() const {
    return DateTime{(nanos / 1'000'000'000) * 1'000'000'000};
  }
  auto operator<=>(const DateTime&) const = default;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" (the separator T or t, Z or z;
// a leap second 60 reads as the last nanosecond of its minute) and converts it to UTC.
// None for text that is not such a date-time, and for instants whose UTC year leaves
// -9999..9999 or that a signed 64-bit nanosecond count cannot hold.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "2021-01-01T00:00:00Z", with a fraction of seconds (trailing zeros removed) when the
// instant is not a whole second.
std::string format_rfc3339(DateTime dt);

}  // namespace lumidex::schema
