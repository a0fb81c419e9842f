// Timestamp: a point in time as whole seconds and nanoseconds since the Unix epoch, stored
// in the database as one INTEGER of nanoseconds (at most INT64_MAX, never negative).
// Plain value; any thread.
#pragma once

#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <compare>
#include <cstdint>
#include <string>

namespace quillstone::db {

struct Timestamp {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // 0 ..= 999'999'999

  // n must be >= 0; gives secs = n / 1e9, nanos = n % 1e9.
  static tl::expected<Timestamp, std::string> from_nanos(std::int64_t n);
  // The nanosecond count, or an error when it exceeds INT64_MAX.
  tl::expected<std::int64_t, StoreError> to_nanos() const;
  // Debug form: "1.500000000s".
  std::string debug_string() const;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// One reading of the wall clock at full resolution. Fails (InvalidInput) only when the
// clock reads before the Unix epoch or beyond the largest storable instant.
tl::expected<Timestamp, StoreError> current_time();
// Same, as the nanosecond count to bind.
tl::expected<std::int64_t, StoreError> current_time_nanos();

}  // namespace quillstone::db
